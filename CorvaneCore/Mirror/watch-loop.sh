vq_nl='
'
vq_tab=$(printf '\t')
vq_cr=$(printf '\r')
vq_ifs=" $vq_tab$vq_nl"
IFS=$vq_ifs
vq_fmt='#{pane_id} #{?@vq_program,#{@vq_program},#{pane_pid}} #{pane_dead} #{pane_dead_status} #{pane_dead_signal} #{session_name}'

vq_say() { printf '%s %s\n' "$VQ_MARK" "$1"; }

# A program that may hang there (tmux) is waited for $1 seconds at most, then killed: the call fails with 137. Its
# watchdog looks once a second and ends with the program, so that nothing is left to end.
vq_bounded() {
  vq_bl=$1
  shift
  "$@" </dev/null &
  vq_bj=$!
  { vq_bi=0
    while [ "$vq_bi" -lt "$vq_bl" ]; do
      sleep 1 || exit 0
      kill -0 "$vq_bj" 2>/dev/null || exit 0
      vq_bi=$((vq_bi + 1))
    done
    kill -9 "$vq_bj" 2>/dev/null; } </dev/null >/dev/null 2>&1 &
  wait "$vq_bj"
}

# Digit strings compared as numbers of any length: $1 >= $2.
vq_ge() {
  vq_a=$1; vq_b=$2
  while :; do case $vq_a in 0?*) vq_a=${vq_a#0} ;; *) break ;; esac; done
  while :; do case $vq_b in 0?*) vq_b=${vq_b#0} ;; *) break ;; esac; done
  [ ${#vq_a} -eq ${#vq_b} ] || { [ ${#vq_a} -gt ${#vq_b} ]; return; }
  while [ ${#vq_a} -gt 18 ]; do
    vq_ar=${vq_a#??????????????????}; vq_br=${vq_b#??????????????????}
    vq_ah=${vq_a%"$vq_ar"}; vq_bh=${vq_b%"$vq_br"}
    [ "$vq_ah" = "$vq_bh" ] || { [ "$vq_ah" -gt "$vq_bh" ]; return; }
    vq_a=$vq_ar; vq_b=$vq_br
  done
  [ "$vq_a" -ge "$vq_b" ]
}

# The start of a process as the pace script reads it.
vq_start_of() {
  vq_s=''
  if [ -r "$VQ_PROC/$1/stat" ]; then
    vq_ss=''
    { IFS= read -r vq_ss < "$VQ_PROC/$1/stat"; } 2>/dev/null
    set -f; set -- ${vq_ss##*") "}; set +f
    vq_s=${20-}
  else
    vq_ss=$(TZ=UTC LC_ALL=C ps -o lstart= -p "$1" 2>/dev/null)
    set -f; set -- $vq_ss; set +f
    [ $# -ge 5 ] && vq_s=$1_$2_$3_$4_$5
  fi
}

vq_read_pace() {
  [ -n "$VQ_RUNTIME" ] && [ -e "$VQ_RUNTIME/pace" ] || return 0
  vq_pl=''
  { IFS= read -r vq_pl < "$VQ_RUNTIME/pace"; } 2>/dev/null
  set -f; set -- $vq_pl; set +f
  [ $# = 3 ] || return 0
  case $1 in ''|*[!0-9]*) return 0 ;; esac
  # A tick or a cadence of zero would spin the loop or divide by zero; a cadence is kept to what the shell counts.
  case $2 in ''|*[!0-9.]*|.*|*.|*.*.*) return 0 ;; esac
  case $2 in *[1-9]*) ;; *) return 0 ;; esac
  case $3 in ''|*[!0-9]*|??????????*) return 0 ;; esac
  case $3 in *[1-9]*) ;; *) return 0 ;; esac
  vq_ge "$1" "$VQ_PACE_SINCE" || return 0
  if [ "$2" != "$vq_interval" ] || [ "$3" != "$vq_every" ]; then vq_newpace=1; fi
  vq_pgen=$1; vq_interval=$2; vq_every=$3
}

# The path as the kernel names it, in vq_p; the declared one when it cannot be entered.
vq_physical() {
  vq_p=$1
  if cd -P "$1" 2>/dev/null; then vq_p=$PWD; cd /; fi
}

vq_say_root() {
  vq_physical "$1"
  [ "$vq_p" = "$1" ] || printf '%s resolved %s\t%s\n' "$VQ_MARK" "$1" "$vq_p"
}

vq_escape() {
  case $1 in
    *[][*?\\]*) vq_e=$(printf '%s\n' "$1" | sed 's/[][*?\\]/\\&/g') ;;
    *) vq_e=$1 ;;
  esac
}

vq_roots() {
  vq_root_patterns
  vq_say_root "$VQ_CODEX_SESSIONS"
  if [ "$vq_p" != "$vq_cs" ]; then vq_cs=$vq_p; vq_escape "$vq_cs"; vq_csf=$vq_e; fi
  vq_say_root "$VQ_CODEX_LOCKS"
  if [ "$vq_p" != "$vq_cl" ]; then vq_cl=$vq_p; vq_escape "$vq_cl"; vq_clf=$vq_e; fi
}

# 0: a folder to look in; 1: not there; 2: cannot be told.
vq_look() {
  if [ -d "$1" ]; then
    case $vq_nl$vq_absent in *"$vq_nl$1$vq_nl"*) vq_absent='' ;; esac
    return 0
  fi
  case $vq_nl$vq_absent in *"$vq_nl$1$vq_nl"*) return 1 ;; esac
  [ -e "$1" ] && return 1
  vq_lk=$(LC_ALL=C ls -d "$1/." 2>&1 >/dev/null) && return 0
  case $vq_lk in
    *"No such file or directory"*) vq_absent=$vq_absent$1$vq_nl; return 1 ;;
  esac
  return 2
}

vq_dir() {
  vq_look "$1"
  vq_r=$?
  [ $vq_r = 1 ] && return 1
  if [ $vq_r = 0 ] && [ -r "$1" ] && [ -x "$1" ]; then vq_say "folder $1"; return 0; fi
  vq_say "denied $1"
  return 1
}

vq_small_in() {
  vq_look "$1"
  vq_r=$?
  [ $vq_r = 1 ] && return 0
  if [ $vq_r = 2 ] || [ ! -r "$1" ] || [ ! -x "$1" ]; then vq_say "denied $1"; return 0; fi
  vq_say "folder $1"
  for vq_f in "$1"/*; do
    vq_b=${vq_f##*/}
    case $vq_b in $2) ;; *) continue ;; esac
    [ -f "$vq_f" ] || continue
    if [ ! -r "$vq_f" ]; then vq_say "denied $vq_f"; continue; fi
    vq_c=''
    vq_l=''
    if { while IFS= read -r vq_l || [ -n "$vq_l" ]; do vq_c=$vq_c$vq_l$vq_nl; vq_l=''; done < "$vq_f"; } 2>/dev/null; then
      printf '%s small %s\n%s%s end\n' "$VQ_MARK" "$vq_f" "$vq_c" "$VQ_MARK"
      case $vq_c in
        *'"sessionId":"'*) vq_id=${vq_c#*'"sessionId":"'} ;;
        *'"sessionId": "'*) vq_id=${vq_c#*'"sessionId": "'} ;;
        *) vq_id='' ;;
      esac
      vq_id=${vq_id%%'"'*}
      case $vq_id in ''|*[!a-zA-Z0-9-]*) ;; *) vq_live="$vq_live $vq_id" ;; esac
      vq_n=${vq_b%%.*}
      case $vq_n in ''|*[!0-9]*) ;; *) vq_named="$vq_named $vq_n" ;; esac
    elif [ -e "$vq_f" ]; then
      vq_ok=failed
    fi
  done
}

vq_section_small() {
  vq_say 'section small'
  vq_ok=ok
  vq_live=''
  vq_named=''
  vq_small_patterns
  vq_say "done small $vq_ok"
}

vq_section_pid() {
  vq_say 'section pid'
  vq_ok=ok
  if [ -n "$VQ_RUNTIME" ]; then
    vq_look "$VQ_RUNTIME/launches"
    vq_r=$?
    if [ $vq_r = 2 ]; then
      vq_ok=failed
    elif [ $vq_r = 0 ]; then
      [ -r "$VQ_RUNTIME/launches" ] && [ -x "$VQ_RUNTIME/launches" ] || vq_ok=failed
      for vq_f in "$VQ_RUNTIME"/launches/*/pid; do
        [ -f "$vq_f" ] || continue
        vq_l=''
        { IFS= read -r vq_l < "$vq_f"; } 2>/dev/null
        vq_g=${vq_f%/pid}
        vq_g=${vq_g##*/}
        case $vq_l in
          ''|*[!0-9]*) [ -e "$vq_f" ] && [ ! -r "$vq_f" ] && vq_ok=failed ;;
          *) printf '%s %s\n' "$vq_g" "$vq_l"; vq_named="$vq_named $vq_l" ;;
        esac
      done
    fi
  fi
  vq_say "done pid $vq_ok"
}

# tmux before 3.5 crashes when the focus leaves a dead pane whose program turned focus reporting on, which a
# client's going, a focus report or a new client sets off: each pane listed dead is put in copy mode, so that
# what its clients show stays, and has its modes reset, focus reporting among them. Once for each pane, in one
# tmux call, and only while tmux finds the pane dead as it runs the reset. $1: lines led by the pane's id, pid
# and dead flag.
vq_reset_dead() {
  vq_rold=''
  vq_rnew=''
  vq_rnk=''
  set -f
  IFS=$vq_nl
  for vq_rl in $1; do
    vq_ri=${vq_rl%% *}
    vq_rr=${vq_rl#* }
    vq_rp=${vq_rr%% *}
    vq_rr=${vq_rr#* }
    [ "${vq_rr%% *}" = 1 ] || continue
    case $vq_ri in %|%*[!0-9]*|[!%]*) continue ;; esac
    case $vq_rp in ''|*[!0-9]*) continue ;; esac
    case "$vq_rst " in
      *" $vq_ri:$vq_rp "*) vq_rold="$vq_rold $vq_ri:$vq_rp" ;;
      *) vq_rnew="$vq_rnew $vq_ri"; vq_rnk="$vq_rnk $vq_ri:$vq_rp" ;;
    esac
  done
  IFS=$vq_ifs; set +f
  vq_rst=$vq_rold
  [ -n "$vq_rnew" ] || return 0
  set --
  for vq_ri in $vq_rnew; do
    [ $# -eq 0 ] || set -- "$@" ';'
    set -- "$@" if-shell -F -t "$vq_ri" '#{pane_dead}' "copy-mode -H -t $vq_ri ; send-keys -R -t $vq_ri"
  done
  vq_bounded 5 "$VQ_TMUX" -u -S "$VQ_RUNTIME/tmux.sock" "$@" >/dev/null 2>&1 && vq_rst=$vq_rold$vq_rnk
}

# Between ticks: the dead panes, as soon as tmux lists them; not while tmux hangs, which the pane section asks.
vq_sweep_dead() {
  [ -e "$VQ_RUNTIME/tmux.sock" ] && [ "$vq_tmux_hung" = 0 ] || return 0
  vq_sw=$(vq_bounded 5 "$VQ_TMUX" -u -S "$VQ_RUNTIME/tmux.sock" list-panes -a -F '#{pane_id} #{pane_pid} #{pane_dead}' 2>/dev/null)
  case $? in
    0) ;;
    137) vq_tmux_hung=1; return 0 ;;
    *) return 0 ;;
  esac
  vq_reset_dead "$vq_sw"
}

# The wait between ticks in slices of about half a second while a tmux server may hold panes here, so that the
# dead ones are reset between ticks: vq_slices of vq_slice seconds each, worked out again when the tick changes.
# Shell arithmetic alone, in milliseconds: it runs while WINCH is trapped, where reading a pipe can fail.
vq_slicing() {
  [ "$vq_sliced" = "$vq_interval" ] && return 0
  vq_sliced=$vq_interval
  vq_slices=1
  case $vq_interval in ''|*[!0-9.]*|*.*.*) return 0 ;; esac
  vq_whole=${vq_interval%%.*}
  while :; do case $vq_whole in 0?*) vq_whole=${vq_whole#0} ;; *) break ;; esac; done
  case $vq_whole in ''|0) vq_whole=0 ;; ??????*) return 0 ;; esac
  case $vq_interval in *.*) vq_frac=${vq_interval#*.}000 ;; *) vq_frac=000 ;; esac
  vq_frac=${vq_frac%"${vq_frac#???}"}
  vq_ms=$(( vq_whole * 1000 + 1$vq_frac - 1000 ))
  vq_n=$(( vq_ms / 500 ))
  [ $vq_n -ge 2 ] || return 0
  vq_each=$(( vq_ms / vq_n ))
  vq_r=$(( vq_each % 1000 ))
  case ${#vq_r} in 1) vq_r=00$vq_r ;; 2) vq_r=0$vq_r ;; esac
  vq_slice=$(( vq_each / 1000 )).$vq_r
  vq_slices=$vq_n
}

vq_section_pane() {
  vq_say 'section pane'
  vq_ok=ok
  if [ -n "$VQ_TMUX" ] && [ -n "$VQ_RUNTIME" ]; then
    if [ -e "$VQ_RUNTIME/tmux.sock" ]; then
      vq_pn=$(vq_bounded 5 "$VQ_TMUX" -u -S "$VQ_RUNTIME/tmux.sock" list-panes -a -F "$vq_fmt" 2>/dev/null)
      vq_ps=$?
      if [ $vq_ps = 0 ]; then
        vq_tmux_hung=0
        [ -n "$vq_pn" ] && printf '%s\n' "$vq_pn"
        vq_reset_dead "$vq_pn"
      elif [ $vq_ps = 137 ]; then
        # A tmux that hangs is not asked again in this tick, nor between ticks until it answers.
        vq_tmux_hung=1
        vq_ok=failed
      else
        vq_pe=$(vq_bounded 5 "$VQ_TMUX" -u -S "$VQ_RUNTIME/tmux.sock" list-panes -a -F "$vq_fmt" 2>&1 >/dev/null)
        case $vq_pe in
          "no server running on"*|*"error connecting to"*"(No such file or directory)"*) ;;
          *) vq_ok=failed ;;
        esac
      fi
    else
      # "No server" ends every session there, so only a runtime folder that can be searched may say it.
      vq_look "$VQ_RUNTIME"
      vq_r=$?
      if [ $vq_r = 0 ]; then
        [ -x "$VQ_RUNTIME" ] || vq_ok=failed
      elif [ $vq_r = 2 ]; then
        vq_ok=failed
      fi
    fi
  fi
  vq_say "done pane $vq_ok"
}

vq_alive() {
  if [ "$VQ_OS" = linux ]; then [ -d "$VQ_PROC/$1" ]; else kill -0 "$1" 2>/dev/null; fi
}

# An open file of a Codex process, matched in the kernel's form and said in the declared one.
vq_open_file() {
  vq_of=$2
  case $vq_of in
    "$vq_cs"/*) vq_of=$VQ_CODEX_SESSIONS${vq_of#"$vq_cs"} ;;
    "$vq_cl"/*) vq_of=$VQ_CODEX_LOCKS${vq_of#"$vq_cl"} ;;
  esac
  case $vq_of in
    "$VQ_CODEX_SESSIONS"/*)
      printf '%s %s\n' "$1" "$vq_of"
      case $vq_of in *.jsonl) vq_hot=$vq_hot$vq_of$vq_nl ;; esac
      ;;
    "$VQ_CODEX_LOCKS"/*) printf '%s %s\n' "$1" "$vq_of" ;;
  esac
}

vq_open_files() {
  vq_pids=$*
  if [ "$VQ_OS" = linux ]; then
    set --
    for vq_q in $vq_pids; do
      [ -r "$VQ_PROC/$vq_q/fd" ] && [ -x "$VQ_PROC/$vq_q/fd" ] && set -- "$@" "$VQ_PROC/$vq_q/fd"
    done
    [ $# -gt 0 ] || return 0
    vq_fa=$(find "$@" -mindepth 1 -maxdepth 1 \( -lname "$vq_csf/*" -o -lname "$vq_clf/*" \) -printf '%h %l\n' 2>/dev/null) || return 1
    IFS=$vq_nl; set -f
    for vq_l in $vq_fa; do
      vq_r=${vq_l#"$VQ_PROC"/}
      vq_open_file "${vq_r%%/*}" "${vq_l#*/fd }"
    done
    IFS=$vq_ifs; set +f
  else
    vq_pl=''
    for vq_q in $vq_pids; do vq_pl=${vq_pl:+$vq_pl,}$vq_q; done
    [ -n "$vq_pl" ] || return 0
    vq_fa=$(lsof -Fn -p "$vq_pl" 2>/dev/null) || return 1
    IFS=$vq_nl; set -f
    for vq_l in $vq_fa; do
      case $vq_l in
        p*) vq_q=${vq_l#p} ;;
        n*) vq_open_file "$vq_q" "${vq_l#n}" ;;
      esac
    done
    IFS=$vq_ifs; set +f
  fi
  return 0
}

# Prints every line of the scanner's answer but the first, a control line split at "|" into vq_c1 to vq_c4.
vq_answer_lines() {
  vq_ctl=''
  IFS=$vq_nl; set -f
  for vq_l in $vq_ans; do
    if [ -z "$vq_ctl" ]; then vq_ctl=$vq_l; else printf '%s\n' "$vq_l"; fi
  done
  IFS='|'
  set -- $vq_ctl
  IFS=$vq_ifs; set +f
  vq_c1=${1-}; vq_c2=${2-}; vq_c3=${3-}; vq_c4=${4-}
}

vq_agents_scan() {
  find "$VQ_PROC"/[0-9]*/exe -maxdepth 0 \( -user "$vq_uid" -printf '%h %U %l\n' \) -o -printf '%h %U\n' 2>/dev/null |
    VQ_PROC=$VQ_PROC VQ_NAMED=$vq_named VQ_UID=$vq_uid VQ_SELF=$$ VQ_NUL=$vq_nul VQ_PASSED=$vq_passed "$vq_awk" "$VQ_AGENTS"
}

vq_agents_linux() {
  vq_fds=''
  # mawk gives up on a read error, which a process that ends between the opening of one of its files and the
  # reading gives: the scan is run once more before the section fails.
  vq_ans=$(vq_agents_scan) || vq_ans=$(vq_agents_scan) || return 1
  vq_answer_lines
  vq_own=$vq_c2
  vq_cx=$vq_c3
  vq_passed=$vq_c4
  set --
  for vq_q in $vq_own; do set -- "$@" "$VQ_PROC/$vq_q/cwd"; done
  for vq_q in $vq_cx; do
    if [ -r "$VQ_PROC/$vq_q/fd" ] && [ -x "$VQ_PROC/$vq_q/fd" ]; then
      set -- "$@" "$VQ_PROC/$vq_q/fd"
      vq_codex="$vq_codex $vq_q"
    elif [ -d "$VQ_PROC/$vq_q" ]; then
      # Its locks cannot be told, which is not the same as holding none.
      printf '%s fd unreadable\n' "$vq_q"
    fi
  done
  vq_fdok=1
  [ $# -gt 0 ] || return 0
  vq_fa=$(find "$@" -maxdepth 1 \( -name cwd -printf 'c %h %l\n' \) -o \( \( -lname "$vq_csf/*" -o -lname "$vq_clf/*" \) -printf 'f %h %l\n' \) 2>/dev/null) || vq_fdok=0
  IFS=$vq_nl; set -f
  for vq_l in $vq_fa; do
    case $vq_l in
      'c '*)
        vq_r=${vq_l#c "$VQ_PROC"/}
        vq_w=${vq_r#* }
        [ -n "$vq_w" ] && printf '%s cwd %s\n' "${vq_r%% *}" "$vq_w"
        ;;
      'f '*) vq_fds=$vq_fds${vq_l#f }$vq_nl ;;
    esac
  done
  IFS=$vq_ifs; set +f
  return 0
}

vq_agents_darwin() {
  [ "$vq_refresh" = 1 ] && vq_dknown=''
  vq_ans=$(TZ=UTC LC_ALL=C ps -A -o pid=,ppid=,uid=,lstart=,comm= 2>/dev/null |
    VQ_NAMED=$vq_named VQ_UID=$vq_uid VQ_KNOWN=$vq_dknown "$vq_awk" '
      function names_agent(p) { p = "/" p "/"; return index(p, "/claude/") > 0 || index(p, "/codex/") > 0 }
      BEGIN {
        n = split(ENVIRON["VQ_NAMED"], a, " "); for (i = 1; i <= n; i++) named[a[i]] = 1
        n = split(ENVIRON["VQ_KNOWN"], a, " "); for (i = 1; i <= n; i++) known[a[i]] = 1
        uid = ENVIRON["VQ_UID"]
      }
      {
        if (NF < 9) next
        pid = $1; parent[pid] = $2
        st = $4 " " $5 " " $6 " " $7 " " $8
        line = $0
        for (i = 1; i <= 8; i++) { sub(/^[ \t]*[^ \t]+/, "", line) }
        sub(/^[ \t]+/, "", line)
        base = line; sub(/.*\//, "", base)
        # Processes of other users hold none of the locks or sessions of this one.
        if ($3 == uid && ((pid in named) || names_agent(line) || base == "node")) {
          c[++nc] = pid; owner[pid] = $3; start[pid] = st
          key = pid "@" st "@" line; gsub(/[ |]/, "_", key); keyof[pid] = key
        }
      }
      END {
        need = ""
        for (k = 1; k <= nc; k++) if (!(keyof[c[k]] in known)) need = need (need == "" ? "" : ",") c[k]
        print "need " need
        for (k = 1; k <= nc; k++) {
          pid = c[k]; chain = ""; p = parent[pid]; m = 0
          while (m < 64 && p != "" && p != "0") { chain = chain " " p; m++; if (p == "1" || !(p in parent)) break; p = parent[p] }
          print pid " " parent[pid] " " start[pid] "|" chain "|" owner[pid] "|" keyof[pid]
        }
      }') || return 1
  vq_need=''
  vq_cands=''
  IFS=$vq_nl; set -f
  for vq_l in $vq_ans; do
    case $vq_l in
      'need '*) vq_need=${vq_l#need } ;;
      *) vq_cands=$vq_cands$vq_l$vq_nl ;;
    esac
  done
  IFS=$vq_ifs; set +f
  if [ -z "$vq_cands" ]; then
    vq_dknown=''; vq_dar=''; vq_dls=''
    return 0
  fi
  vq_far=''
  vq_fls=''
  if [ -n "$vq_need" ]; then
    vq_far=$(ps -ww -o pid=,args= -p "$vq_need" 2>/dev/null)
    vq_fls=$(lsof -a -d cwd,txt -Fn -p "$vq_need" 2>/dev/null)
  fi
  vq_ans=$(printf '%s%s fresh-args\n%s\n%s fresh-lsof\n%s\n%s args\n%s\n%s lsof\n%s\n' "$vq_cands" "$VQ_MARK" "$vq_far" \
      "$VQ_MARK" "$vq_fls" "$VQ_MARK" "$vq_dar" "$VQ_MARK" "$vq_dls" |
    VQ_MARK=$VQ_MARK VQ_UID=$vq_uid "$vq_awk" '
      function names_agent(p) { p = "/" p "/"; return index(p, "/claude/") > 0 || index(p, "/codex/") > 0 }
      function names_codex(p) { p = "/" p "/"; return index(p, "/codex/") > 0 }
      BEGIN { mark = ENVIRON["VQ_MARK"]; uid = ENVIRON["VQ_UID"]; part = "cand" }
      $0 == mark " fresh-args" { part = "fargs"; next }
      $0 == mark " fresh-lsof" { part = "flsof"; next }
      $0 == mark " args" { part = "args"; next }
      $0 == mark " lsof" { part = "lsof"; next }
      part == "cand" {
        i = index($0, "|"); head = substr($0, 1, i - 1); rest = substr($0, i + 1)
        split(head, h, " "); pid = h[1]
        order[++nc] = pid; proc[pid] = substr(head, length(pid) + 2)
        i = index(rest, "|"); chain[pid] = substr(rest, 1, i - 1); rest = substr(rest, i + 1)
        i = index(rest, "|"); owner[pid] = substr(rest, 1, i - 1); keyof[pid] = substr(rest, i + 1)
        next
      }
      part == "fargs" || part == "args" {
        line = $0; sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line)
        if (line == "") next
        i = index(line, " "); if (i == 0) { p = line; a = "" } else { p = substr(line, 1, i - 1); a = substr(line, i + 1); sub(/^[ \t]+/, "", a) }
        if (part == "fargs") asked[p] = 1
        else if (p in asked) next
        if (!(p in args)) args[p] = a
        next
      }
      part == "flsof" || part == "lsof" {
        if ($0 ~ /^p/) { p = substr($0, 2); fd = ""; if (part == "flsof") lasked[p] = 1; skip = part == "lsof" && (p in lasked); next }
        if (skip) next
        if ($0 ~ /^f/) { fd = substr($0, 2); next }
        if ($0 ~ /^n/) {
          if (fd == "cwd" && !(p in cwd)) cwd[p] = substr($0, 2)
          if (fd == "txt" && !(p in exe)) exe[p] = substr($0, 2)
        }
        next
      }
      END {
        out = ""; codex = ""; keys = ""
        for (k = 1; k <= nc; k++) {
          pid = order[k]
          if (!(pid in args)) continue
          keys = keys " " keyof[pid]
          a = args[pid]; fw = a; i = index(fw, " "); if (i) fw = substr(fw, 1, i - 1)
          e = (pid in exe) ? exe[pid] : ""
          if (!((e != "" && names_agent(e)) || (fw != "" && names_agent(fw)))) continue
          out = out pid " proc " proc[pid] "\n"
          if (e != "") out = out pid " exe " e "\n"
          if (pid in cwd) out = out pid " cwd " cwd[pid] "\n"
          out = out pid " args " a "\n" pid " chain" chain[pid] "\n"
          if ((e != "" && names_codex(e)) || (fw != "" && names_codex(fw))) codex = codex " " pid
        }
        printf "ctl%s|%s\n%s", codex, keys, out
      }') || return 1
  vq_answer_lines
  vq_codex=${vq_c1#ctl}
  vq_dknown=$vq_c2
  if [ "$vq_refresh" = 1 ]; then
    vq_dar=$vq_far; vq_dls=$vq_fls
  elif [ -n "$vq_need" ]; then
    vq_dar=$vq_far$vq_nl$vq_dar; vq_dls=$vq_fls$vq_nl$vq_dls
  fi
  return 0
}

vq_section_agent() {
  vq_say 'section agent'
  vq_codex=''
  vq_fdok=0
  if [ "$VQ_OS" = linux ]; then vq_agents_linux; else vq_agents_darwin; fi
  if [ $? = 0 ]; then vq_agent_ok=ok; else vq_agent_ok=failed; fi
  vq_say "done agent $vq_agent_ok"
}

vq_section_fd() {
  vq_say 'section fd'
  vq_ok=ok
  vq_hot=''
  if [ "$vq_agent_ok" != ok ]; then
    # Which processes are Codex's is the agent section's to say; an empty answer would drop every held lock.
    vq_ok=failed
  elif [ "$vq_fdok" = 1 ]; then
    IFS=$vq_nl; set -f
    for vq_l in $vq_fds; do
      vq_r=${vq_l#"$VQ_PROC"/}
      vq_open_file "${vq_r%%/*}" "${vq_l#*/fd }"
    done
    IFS=$vq_ifs; set +f
  elif ! vq_open_files $vq_codex; then
    vq_hot=''
    for vq_p in $vq_codex; do
      vq_open_files "$vq_p" || { vq_alive "$vq_p" && vq_ok=failed; }
    done
  fi
  vq_say "done fd $vq_ok"
}

# The transcripts of one live session, carried from the tick that found them and only tested while they hold.
vq_transcript_of() {
  vq_w=$1-x
  IFS=-; set -f
  vq_v=vq_tp
  for vq_w in $vq_w; do vq_v=${vq_v}_$vq_w; done
  IFS=$vq_ifs; set +f
  eval "vq_tv=\${$vq_v-}"
  vq_use=0
  if [ "$vq_refresh" = 0 ] && [ -n "$vq_tv" ]; then
    vq_use=1
    IFS=$vq_nl; set -f
    for vq_f in $vq_tv; do vq_transcript_holds "$vq_f" || vq_use=0; done
    IFS=$vq_ifs; set +f
  fi
  if [ $vq_use = 0 ]; then
    vq_transcript_glob "$1"
    [ -z "$vq_tv" ] && vq_tpnames="$vq_tpnames $vq_v"
    eval "$vq_v=\$vq_tf"
    vq_tv=$vq_tf
  fi
  vq_hot=$vq_hot$vq_tv
}

vq_section_file() {
  vq_say 'section file'
  vq_ok=ok
  if [ "$1" = 1 ]; then
    vq_full_patterns
  else
    if [ -n "$VQ_TRANSCRIPTS" ]; then
      for vq_id in $vq_live; do vq_transcript_of "$vq_id"; done
    fi
    set --
    IFS=$vq_nl; set -f
    for vq_f in $vq_hot; do
      [ -f "$vq_f" ] && [ ! -h "$vq_f" ] && set -- "$@" "$vq_f"
    done
    IFS=$vq_ifs; set +f
    if [ $# -gt 0 ]; then vq_list_files "$@" 2>/dev/null || vq_ok=failed; fi
  fi
  vq_file_ok=$vq_ok
  vq_say "done file $vq_ok"
}

# A watch list's generation and entries in vq_lgen and vq_lent; a list is read whole only when its first line changed.
vq_read_list() {
  vq_lgen=0
  vq_lent=''
  [ -n "$VQ_RUNTIME" ] && [ -e "$VQ_RUNTIME/$1" ] || return 0
  vq_lf=$VQ_RUNTIME/$1
  vq_l=''
  { IFS= read -r vq_l < "$vq_lf"; } 2>/dev/null
  eval "vq_lastgen=\$vq_${1}_gen; vq_lastent=\$vq_${1}_lines"
  if [ -n "$vq_l" ] && [ "$vq_l" = "$vq_lastgen" ]; then
    vq_lgen=$vq_lastgen
    vq_lent=$vq_lastent
    return 0
  fi
  vq_first=1
  vq_g=''
  vq_le=''
  vq_l=''
  { while IFS= read -r vq_l || [ -n "$vq_l" ]; do
      if [ $vq_first = 1 ]; then vq_g=$vq_l; vq_first=0; else vq_le=$vq_le$vq_l$vq_nl; fi
      vq_l=''
    done < "$vq_lf"; } 2>/dev/null || return 1
  case $vq_g in ''|*[!0-9]*) return 1 ;; esac
  vq_lgen=$vq_g
  # A list older than this run is another run's, left behind: nothing in it is watched now.
  vq_ge "$vq_g" "$VQ_LISTS_SINCE" && vq_lent=$vq_le
  eval "vq_${1}_gen=\$vq_lgen; vq_${1}_lines=\$vq_lent"
  return 0
}

vq_sections_watched() {
  vq_read_list dirs
  vq_dok=$?
  vq_dgen=$vq_lgen
  vq_dent=$vq_lent
  vq_read_list files
  vq_fok=$?
  vq_fgen=$vq_lgen
  vq_fent=$vq_lent
  vq_t1=$(( (vq_tick - 1) % vq_every ))
  vq_key="$vq_dok $vq_dgen $vq_fok $vq_fgen"
  if [ "$vq_key" != "$vq_wkey" ]; then
    vq_wkey=$vq_key
    vq_wdirs=''
    vq_wfiles=''
    # The paths to look at, folders then files, one a line: worked out with the lists, not every tick.
    vq_wpaths=''
    vq_wsame=0
    IFS=$vq_nl; set -f
    for vq_l in $vq_dent; do
      case $vq_l in *' '*) ;; *) continue ;; esac
      vq_ev=${vq_l%% *}
      vq_fo=${vq_l#* }
      case $vq_ev in ''|*[!0-9]*|0) continue ;; esac
      case $vq_fo in /*) vq_wdirs=$vq_wdirs$vq_ev' '$vq_fo$vq_nl; vq_wpaths=$vq_wpaths$vq_fo$vq_nl ;; esac
    done
    for vq_l in $vq_fent; do
      case $vq_l in /*) vq_wfiles=$vq_wfiles$vq_l$vq_nl ;; esac
    done
    vq_wpaths=$vq_wpaths$vq_wfiles
    IFS=$vq_ifs; set +f
  fi
  IFS=$vq_nl; set -f
  set -- $vq_wpaths
  IFS=$vq_ifs; set +f
  vq_st=''
  [ $# -gt 0 ] && vq_st=$(exec VQ_STAT_WATCHED 2>/dev/null)
  if [ "$vq_wsame" = 1 ] && [ $vq_t1 != 0 ] && [ "$vq_st" = "$vq_stprev" ]; then
    printf '%s section dir\n%s gen %s\n%s same\n%s done dir ok\n%s section files\n%s gen %s\n%s same\n%s done files ok\n' \
      "$VQ_MARK" "$VQ_MARK" "$vq_dgen" "$VQ_MARK" "$VQ_MARK" "$VQ_MARK" "$VQ_MARK" "$vq_fgen" "$VQ_MARK" "$VQ_MARK"
    return 0
  fi
  vq_stprev=$vq_st
  vq_t5=$(( (vq_tick - 1) % 5 ))
  vq_tbig=$(( (vq_tick - 1) % (5 * vq_every) ))

  # The looks are taken in the order of the paths; a path that could not be looked at has none.
  IFS=$vq_nl; set -f
  set -- $vq_st
  vq_dctl=''
  vq_dlist=''
  vq_dseen=''
  vq_dkeep=''
  vq_dagain_new=''
  vq_pending=0
  for vq_l in $vq_wdirs; do
    vq_ev=${vq_l%% *}
    vq_fo=${vq_l#* }
    case ${1-} in
      "$vq_fo$vq_tab"*) vq_lk=$1; shift ;;
      *)
        vq_look "$vq_fo"
        vq_r=$?
        if [ $vq_r = 0 ]; then
          vq_lk="$vq_fo$vq_tab?"
        elif [ $vq_r = 1 ]; then
          vq_dctl=$vq_dctl"dirmissing $vq_fo"$vq_nl; continue
        else
          vq_dctl=$vq_dctl"denied $vq_fo"$vq_nl; continue
        fi
        ;;
    esac
    case $vq_nl$vq_dprev in *"$vq_nl$vq_lk$vq_nl"*) vq_ch=0 ;; *) vq_ch=1 ;; esac
    case $vq_nl$vq_dagain in *"$vq_nl$vq_fo$vq_nl"*) vq_ag=1 ;; *) vq_ag=0 ;; esac
    vq_due=0
    vq_li=0
    if [ "$vq_ev" = 1 ]; then
      vq_due=1
      if [ $vq_ch = 1 ] || [ $vq_ag = 1 ] || [ $vq_t1 = 0 ]; then vq_li=1; fi
    elif [ $vq_t5 = 0 ]; then
      vq_due=1
      if [ $vq_ch = 1 ] || [ $vq_tbig = 0 ]; then vq_li=1; fi
    fi
    if [ $vq_due = 1 ] && [ $vq_li = 1 ]; then
      if [ -r "$vq_fo" ] && [ -x "$vq_fo" ]; then
        vq_dctl=$vq_dctl"dirlist $vq_fo"$vq_nl
        vq_dlist=$vq_dlist$vq_fo$vq_nl
        vq_dseen=$vq_dseen$vq_lk$vq_nl
        # Folder times follow a coarse clock: a change just after this listing may leave the time as it is.
        [ $vq_ch = 1 ] && [ "$vq_ev" = 1 ] && vq_dagain_new=$vq_dagain_new$vq_fo$vq_nl
      else
        vq_dctl=$vq_dctl"denied $vq_fo"$vq_nl
        vq_dkeep=$vq_dkeep$vq_lk$vq_nl
      fi
    else
      vq_dctl=$vq_dctl"dirkeep $vq_fo"$vq_nl
      if [ $vq_ch = 0 ]; then vq_dkeep=$vq_dkeep$vq_lk$vq_nl; else vq_pending=1; fi
    fi
  done
  vq_fctl=''
  vq_frec=''
  vq_fbad=0
  for vq_fi in $vq_wfiles; do
    case ${1-} in
      "$vq_fi$vq_tab"*) vq_fctl=$vq_fctl"filelist $vq_fi"$vq_nl; vq_frec=$vq_frec$1$vq_nl; shift; continue ;;
    esac
    if [ -e "$vq_fi" ] || [ -h "$vq_fi" ]; then
      vq_fctl=$vq_fctl"filelist $vq_fi"$vq_nl
      vq_fbad=1
      continue
    fi
    vq_pf=${vq_fi%/*}
    [ -n "$vq_pf" ] || vq_pf=/
    vq_look "$vq_pf"
    vq_r=$?
    if { [ $vq_r = 0 ] && [ -x "$vq_pf" ]; } || [ $vq_r = 1 ]; then
      vq_fctl=$vq_fctl"filegone $vq_fi"$vq_nl
    else
      vq_fctl=$vq_fctl"denied $vq_fi"$vq_nl
    fi
  done
  IFS=$vq_ifs; set +f

  vq_say 'section dir'
  vq_dv=ok
  if [ $vq_dok != 0 ]; then
    vq_dv=failed
  else
    vq_say "gen $vq_dgen"
    IFS=$vq_nl; set -f
    for vq_l in $vq_dctl; do vq_say "$vq_l"; done
    set --
    for vq_l in $vq_dlist; do set -- "$@" "$vq_l"; done
    IFS=$vq_ifs; set +f
    vq_lok=1
    if [ $# -gt 0 ]; then vq_list_dirs "$@" 2>/dev/null || { vq_lok=0; vq_dv=failed; }; fi
    # A folder whose listing failed has no remembered look, so it counts as changed at the next tick.
    vq_dprev=$vq_dkeep
    [ $vq_lok = 1 ] && vq_dprev=$vq_dprev$vq_dseen
    vq_dagain=$vq_dagain_new
  fi
  vq_say "done dir $vq_dv"

  vq_say 'section files'
  vq_fv=ok
  if [ $vq_fok != 0 ]; then
    vq_fv=failed
  else
    vq_say "gen $vq_fgen"
    IFS=$vq_nl; set -f
    for vq_l in $vq_fctl; do vq_say "$vq_l"; done
    IFS=$vq_ifs; set +f
    [ -n "$vq_frec" ] && printf '%s' "$vq_frec"
    [ $vq_fbad = 1 ] && vq_fv=failed
  fi
  vq_say "done files $vq_fv"
  vq_wsame=0
  if [ $vq_dv = ok ] && [ $vq_fv = ok ] && [ $vq_pending = 0 ] && [ -z "$vq_dagain" ]; then vq_wsame=1; fi
}

vq_main() {
  vq_uid=$(id -u)
  vq_nul=0
  if [ "$VQ_OS" = linux ]; then
    [ "$(printf 'a\000b\000' | "$vq_awk" 'BEGIN { RS = "\0" } END { print NR }' 2>/dev/null)" = 2 ] && vq_nul=1
  fi
  vq_tick=0
  vq_seen_full=0
  vq_absent=''
  vq_interval=$VQ_INTERVAL
  vq_every=$VQ_FULL_EVERY
  vq_pgen=0
  vq_newpace=0
  vq_refresh=1
  vq_passed=''
  vq_dknown=''
  vq_dar=''
  vq_dls=''
  vq_tpnames=''
  vq_cs=''
  vq_cl=''
  vq_csf=''
  vq_clf=''
  vq_dirs_gen=''
  vq_dirs_lines=''
  vq_files_gen=''
  vq_files_lines=''
  vq_wkey=''
  vq_wdirs=''
  vq_wfiles=''
  vq_wpaths=''
  vq_stprev=''
  vq_dprev=''
  vq_dagain=''
  vq_wsame=0
  vq_rst=''
  vq_tmux_hung=0
  vq_sliced=''
  vq_slices=1
  vq_slice=$vq_interval
  vq_self=''
  vq_selfstart=''
  if [ "$VQ_ONCE" != 1 ]; then
    # The loop runs in a subshell, whose $$ is the script's: its own pid is its child's parent.
    vq_self=$(exec /bin/sh -c 'printf "%s" "$PPID"')
    vq_start_of "$vq_self"
    vq_selfstart=$vq_s
  fi
  cd / 2>/dev/null
  while :; do
    vq_tick=$((vq_tick + 1))
    vq_read_pace
    vq_full=0
    if [ "$VQ_ONCE" != 1 ]; then
      if [ $vq_seen_full = 0 ] || [ $vq_newpace = 1 ] || [ $(( (vq_tick - 1) % vq_every )) = 0 ]; then vq_full=1; fi
    fi
    vq_newpace=0
    if [ $vq_full = 1 ] || [ $(( (vq_tick - 1) % 5 )) = 0 ]; then
      vq_passed=''
      for vq_v in $vq_tpnames; do unset "$vq_v"; done
      vq_tpnames=''
      vq_refresh=1
    else
      vq_refresh=0
    fi
    vq_say "begin $vq_full"
    if [ "$VQ_ONCE" != 1 ]; then
      [ $vq_tick = 1 ] && vq_say "loop $vq_self $vq_selfstart"
      vq_say "pace $vq_pgen $vq_interval"
    fi
    vq_roots
    vq_section_small
    vq_section_pid
    vq_section_pane
    vq_section_agent
    vq_section_fd
    vq_section_file $vq_full
    [ "$VQ_ONCE" = 1 ] || vq_sections_watched
    vq_say tick
    [ $vq_full = 1 ] && [ "$vq_file_ok" = ok ] && vq_seen_full=1
    [ "$VQ_ONCE" = 1 ] && return 0
    # WINCH is trapped only here: trapped during a tick it made dash's read from a pipe fail part-way.
    # The shell runs a trap between commands, so a WINCH just before the wait would be lost to it: the trap
    # ends the sleeper itself once there is one, and one that came while it was being started is looked at.
    vq_woken=0
    vq_sleeper=''
    trap 'vq_woken=1; [ -z "$vq_sleeper" ] || kill "$vq_sleeper" 2>/dev/null' WINCH
    vq_read_pace
    vq_sn=1
    if [ -n "$VQ_TMUX" ] && [ -n "$VQ_RUNTIME" ] && [ -e "$VQ_RUNTIME/tmux.sock" ]; then
      vq_slicing
      vq_sn=$vq_slices
    fi
    vq_si=0
    while [ $vq_woken = 0 ]; do
      if [ "$vq_sn" = 1 ]; then vq_sz=$vq_interval; else vq_sz=$vq_slice; fi
      sleep "$vq_sz" >/dev/null 2>&1 </dev/null &
      vq_sleeper=$!
      [ $vq_woken = 0 ] || kill "$vq_sleeper" 2>/dev/null
      wait "$vq_sleeper"
      vq_sleeper=''
      vq_si=$((vq_si + 1))
      [ $vq_si -lt "$vq_sn" ] && [ $vq_woken = 0 ] || break
      vq_sweep_dead
    done
    vq_sleeper=''
    trap - WINCH
    vq_woken=0
  done
}
