/*
 * Builds one POSIX sh script that asks a remote computer in a single run what it is and what it
 * offers, and turns the printed output back into a report. make writes the settings of the run and
 * a cleanup function, then appends the fixed text, which reads the settings as VQ_ variables. That
 * text settles identity and runtime folder first, then runs its probes as stages of one pipeline
 * that print tab-separated records in a fixed order. report must be called on the object whose
 * script ran, or on a copy, because it searches for the marks that make put into that object.
 */
#include "CorvaneCore/Machines/ConnectScript.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"

#include <QHashFunctions>

namespace corvane {

namespace {

// The fixed part of the script, after its settings and its cleanup function. It runs under any POSIX sh:
// dash, bash 3.2 in POSIX mode and BusyBox's sh. No `case` stands inside a command substitution (bash 3.2
// takes a pattern's ")" for the substitution's end). Most of its time goes to starting programs, so after the
// identity its parts run side by side, few programs run one after another in any of them, and builtins stand
// in for programs where they answer the same. The tab and the carriage return are written as themselves
// rather than asked of printf, which would take a subshell. The probes run in the C locale, which spares each
// program loading the user's; the captures, tmux and Codex keep the user's environment as it is.
const char* const connectText =
    "vq_tab='\t'\nvq_cr='\r'\n"
    R"SH(vq_nl='
'
# A record, printed, or kept in vq_out while vq_buf is set: a stage that must wait for the one before it keeps its
# records until then and prints them with one write.
vq_rec() {
  if [ -n "$vq_buf" ]; then vq_out=$vq_out$1$vq_tab$2$vq_nl; else printf '%s\t%s\n' "$1" "$2"; fi
}
vq_buf=
vq_out=
vq_b64() { base64 | tr -d '\n'; }
vq_text() {
  case $2 in
    *"$vq_tab"*|*"$vq_nl"*|*"$vq_cr"*|b64:*) vq_rec "$1" "b64:$(printf '%s' "$2" | vq_b64)" ;;
    *) vq_rec "$1" "$2" ;;
  esac
}
vq_always_b64() { vq_rec "$1" "b64:$(printf '%s' "$2" | vq_b64)"; }
# Prints the records kept in vq_out on descriptor 6, this output, once standard input, the pipe from the stage
# before, comes to its end; so the stages print in their order and none passes on another's records.
vq_flush() {
  while IFS= read -r vq_l; do :; done
  printf '%s' "$vq_out" >&6
  vq_out=
}
vq_first() { vq_line=${1%%"$vq_nl"*}; }
# $1 without the line feeds that end it, in vq_line.
vq_chomp() {
  vq_line=$1
  while :; do
    case $vq_line in
      *"$vq_nl") vq_line=${vq_line%"$vq_nl"} ;;
      *) break ;;
    esac
  done
}
# The text of $1 up to the first closing mark, less its final line feeds, in vq_line; $1 after that mark and the
# line feed that follows it, in vq_after_mark. The closing mark is a token that no answer holds.
vq_cut() {
  vq_chomp "${1%%"$VQ_CLOSE"*}"
  vq_after_mark=${1#*"$VQ_CLOSE"}
  vq_after_mark=${vq_after_mark#"$vq_nl"}
}
# Copies standard input to standard output without starting a program: for the few lines of a short stage.
vq_pass() {
  while IFS= read -r vq_pl; do printf '%s\n' "$vq_pl"; done
  if [ -n "$vq_pl" ]; then printf '%s' "$vq_pl"; fi
}
vq_watch() {
  ( trap 'kill "$vq_sleeper" 2>/dev/null; exit 0' TERM
    sleep "$1" &
    vq_sleeper=$!
    wait "$vq_sleeper"
    shift
    kill -9 "$@" 2>/dev/null ) </dev/null >/dev/null 2>&1 3<&- 4<&- 5<&- 8<&- 9<&- &
  vq_dog=$!
}
vq_unwatch() { kill "$vq_dog" 2>/dev/null; wait "$vq_dog" 2>/dev/null; }
vq_bounded() {
  vq_limit=$1
  vq_into=$2
  shift 2
  "$@" </dev/null >"$vq_into" 2>/dev/null 3<&- 8<&- 9<&- &
  vq_job=$!
  vq_watch "$vq_limit" "$vq_job"
  wait "$vq_job"
  vq_status=$?
  vq_unwatch
  return "$vq_status"
}
# A program that is asked a question (its version, its sessions) runs under a watchdog too: one that never answers
# costs the script $1 seconds and answers nothing, with the status of a program killed (137).
vq_timed() {
  vq_tl=$1
  shift
  "$@" </dev/null 3<&- 4<&- 5<&- 7<&- 8<&- 9<&- &
  vq_tj=$!
  vq_watch "$vq_tl" "$vq_tj"
  wait "$vq_tj" 2>/dev/null
  vq_ts=$?
  vq_unwatch
  return "$vq_ts"
}
# The same for a program that reads the pipe on descriptor 4, which the caller opens.
vq_timed_reading() {
  vq_tl=$1
  shift
  "$@" <&4 3<&- 4<&- 5<&- 7<&- 8<&- 9<&- &
  vq_tj=$!
  vq_watch "$vq_tl" "$vq_tj"
  wait "$vq_tj" 2>/dev/null
  vq_ts=$?
  vq_unwatch
  return "$vq_ts"
}
# What the awk $1 answers a program that splits a line, in vq_awka: ok, unanswered (within 5 s), silent or wrong.
vq_awk_answer() {
  vq_aa=$(vq_timed 5 "$1" 'BEGIN { n = split("vq a", p, " "); print p[2] "-" n }' 2>/dev/null)
  vq_as=$?
  if [ "$vq_aa" = a-2 ]; then vq_awka=ok
  elif [ "$vq_as" = 137 ]; then vq_awka=unanswered
  elif [ -z "$vq_aa" ]; then vq_awka=silent
  else vq_awka=wrong
  fi
}
vq_decoder() {
  vq_decode=
  for vq_o in -d -D --decode; do
    if [ "$(printf 'YQ==\n' | base64 "$vq_o" 2>/dev/null)" = a ]; then vq_decode=$vq_o; break; fi
  done
}
vq_mark() { printf '%s\n' "$VQ_CLOSE"; }
# The next answer of those in vq_found, each followed by a line with the closing mark, in vq_line.
vq_next() {
  vq_cut "$vq_found"
  vq_found=$vq_after_mark
}

case ${XDG_CACHE_HOME-} in
  /*) vq_cache=$XDG_CACHE_HOME ;;
  *) vq_cache="$HOME/.cache" ;;
esac
vq_rt="$vq_cache/corvane/$VQ_INSTALL"
# The effective user id, which "id -u" prints, is read from the kernel's status of this shell where there is one.
vq_uid=
if [ -r /proc/self/status ]; then
  while read -r vq_k vq_real vq_effective vq_rest; do
    if [ "$vq_k" = Uid: ]; then vq_uid=$vq_effective; break; fi
  done </proc/self/status 2>/dev/null
  case $vq_uid in
    ''|*[!0-9]*) vq_uid= ;;
  esac
fi
# Each answer followed by a line with the closing mark: the system's name, the user id unless it is known, where
# the programs that the parts name are on this PATH and what find answers. One find answers whether it is GNU's
# ("x" for "/"), where the namespace link points, the name of its own user, which spares "id -un", and, when the
# runtime folder is there already, its mode and owner (read only when the identity matches), which spares ls;
# another find answers nothing and leaves those to the programs that ask each on its own. Where the uname that
# this PATH finds first is the system's own, Linux's kernel answers for it in /proc, as it answers uname itself.
vq_list_rt=
case $vq_rt in
  /*) if [ "$VQ_MODE" != look ] && [ -d "$vq_rt" ] && [ ! -h "$vq_rt" ]; then vq_list_rt=1; fi ;;
esac
vq_found=$(
  LC_ALL=C
  export LC_ALL
  vq_uname=1
  if [ -r /proc/sys/kernel/ostype ]; then
    case :$PATH: in
      *::*) ;;
      *)
        vq_ifs=$IFS
        IFS=:
        set -f
        for vq_d in $PATH; do
          if [ -e "$vq_d/uname" ] || [ -h "$vq_d/uname" ]; then
            case $vq_d in
              /bin|/usr/bin) if [ -f "$vq_d/uname" ] && [ -x "$vq_d/uname" ]; then vq_uname=; fi ;;
            esac
            break
          fi
        done
        set +f
        IFS=$vq_ifs ;;
    esac
  fi
  if [ -n "$vq_uname" ] || ! IFS= read -r vq_l </proc/sys/kernel/ostype 2>/dev/null; then
    uname -s 2>/dev/null </dev/null
  else
    printf '%s\n' "$vq_l"
  fi
  printf '%s\n' "$VQ_CLOSE"
  if [ -z "$vq_uid" ]; then id -u 2>/dev/null </dev/null; fi
  printf '%s\n' "$VQ_CLOSE"
  for vq_n in find awk env sed rm tmux mawk; do
    command -v "$vq_n" 2>/dev/null
    printf '%s\n' "$VQ_CLOSE"
  done
  set -- /
  if [ -h /proc/self/ns/pid ]; then set -- "$@" /proc/self/ns/pid; fi
  if [ -d /proc/self/ ]; then set -- "$@" /proc/self/; fi
  if [ -n "$vq_list_rt" ]; then set -- "$@" "$vq_rt"; fi
  exec find "$@" -maxdepth 0 \( -path / -printf 'x\n' -o -path /proc/self/ns/pid -printf 'x%l\n' \
    -o -path /proc/self/ -printf 'u%u\n' -o -printf '%M x %U\n' \) 2>/dev/null </dev/null)
vq_next
vq_os=$vq_line
vq_next
if [ -z "$vq_uid" ]; then vq_uid=$vq_line; fi
vq_next
vq_find=$vq_line
vq_next
vq_awk_path=$vq_line
vq_next
vq_env_path=$vq_line
vq_next
vq_sed_path=$vq_line
vq_next
vq_rm_path=$vq_line
vq_next
vq_tmux_here=$vq_line
vq_next
# mawk, where there is one, pairs up tmux's answers: it starts in a fraction of gawk's time.
vq_pairer=awk
case $vq_line in
  /*) vq_pairer=$vq_line ;;
esac
vq_finds=$vq_found
# The runtime folder's mode and owner, the last line of GNU find's answer, fields 1 and 3 as in "ls -ldn"; the
# user's name, the line after "u", which find gives as a number where "id -un" would fail.
vq_listing=
vq_user=
case $vq_finds in
  x"$vq_nl"*)
    if [ -n "$vq_find" ] && [ ! -h "$vq_find" ]; then
      vq_listing=${vq_finds##*"$vq_nl"}
      case $vq_listing in
        x*|u*) vq_listing= ;;
      esac
      case $vq_finds in
        *"$vq_nl"u*)
          vq_user=${vq_finds#*"$vq_nl"u}
          vq_user=${vq_user%%"$vq_nl"*}
          case $vq_user in
            *[!0-9]*) ;;
            *) vq_user= ;;
          esac ;;
      esac
    fi ;;
esac
case $vq_os in
  Linux) vq_os=linux ;;
  Darwin) vq_os=darwin ;;
esac
vq_mid=
if [ "$vq_os" = linux ]; then
  for vq_f in /etc/machine-id /var/lib/dbus/machine-id; do
    if [ -r "$vq_f" ]; then
      IFS= read -r vq_mid <"$vq_f" 2>/dev/null
      if [ -n "$vq_mid" ]; then break; fi
    fi
  done
elif [ "$vq_os" = darwin ]; then
  vq_mid=$(ioreg -rd1 -c IOPlatformExpertDevice 2>/dev/null | vq_timed_reading 5 awk -F'"' '/IOPlatformUUID/ { print $4; exit }' 4<&0)
fi
vq_identity=
if [ -n "$vq_mid" ] && { [ "$vq_os" = linux ] || [ "$vq_os" = darwin ]; }; then vq_identity="$vq_os:$vq_mid:uid:$vq_uid"; fi
vq_text os "$vq_os"
vq_text identity "$vq_identity"
if [ "$VQ_MODE" = connect ] && [ "$vq_identity" != "$VQ_EXPECT" ]; then
  vq_rec end ok
  exit 0
fi

# The runtime folder's state, settled before the parts start.
vq_runtime_state() {
  vq_state=ok
  if [ "$VQ_MODE" = look ]; then vq_state=look-only
  # A folder that is there already needs no mkdir, and one of mode 0700 no chmod.
  elif [ ! -d "$vq_rt" ] && ! (umask 077 && mkdir -p -- "$vq_rt") 2>/dev/null; then vq_state=not-created
  elif [ -h "$vq_rt" ]; then vq_state=a-link
  elif [ ! -d "$vq_rt" ]; then vq_state=not-a-folder
  else
    # Listed again when it was not there before.
    if [ -z "$vq_listing" ]; then vq_listing=$(ls -ldn -- "$vq_rt" 2>/dev/null); fi
    set -f
    # shellcheck disable=SC2086
    set -- $vq_listing
    set +f
    if [ "${3-}" != "$vq_uid" ]; then vq_state=not-owned
    elif [ "${1-}" != drwx------ ] && ! chmod 700 -- "$vq_rt" 2>/dev/null; then vq_state=not-private
    fi
  fi
}
vq_runtime_state
vq_sock="$vq_rt/tmux.sock"
# The sessions of the tmux here are asked first of all, by the pipeline's first stage, into a file opened for reading
# on descriptor 3 before it is written, so that its name can go as early as the captures' names; where it cannot be
# opened they are asked after the lookups.
vq_spec=
vq_fa=
if [ "$vq_state" = ok ] && [ -n "$vq_tmux_here" ]; then
  vq_spec=$vq_tmux_here
  vq_fa="$vq_rt/connect-ahead.$$"
  if { command exec 7>"$vq_fa" 3<"$vq_fa"; } 2>/dev/null; then :; else
    exec 3<&- 7>&-
    vq_fa=
  fi
fi
vq_fmt="#{session_name}$vq_tab#{?@vq_program,#{@vq_program},#{pane_pid}}$vq_tab#{pane_dead}$vq_tab#{pane_dead_status}$vq_tab#{pane_dead_signal}$vq_tab#{session_created}"

# os-name, userland, pid-namespace, boot-time, clock-ticks, now. GNU find answers for the namespace link too, so
# readlink runs only where find cannot. Its programs run one after another in one subshell: the parts run side by
# side already, and more programs started at once contend for the same pages and locks, which costs more than it
# saves.
vq_system() {
  vq_name=
  if [ "$vq_os" = darwin ]; then
    vq_name="$(sw_vers -productName 2>/dev/null) $(sw_vers -productVersion 2>/dev/null)"
  elif [ "$vq_os" = linux ] && [ -r /etc/os-release ]; then
    while IFS= read -r vq_l || [ -n "$vq_l" ]; do
      case $vq_l in
        PRETTY_NAME=*) vq_name=${vq_l#PRETTY_NAME=}; break ;;
      esac
      vq_l=
    done </etc/os-release
    vq_name=${vq_name#\"}
    vq_name=${vq_name%\"}
  fi
  vq_text os-name "$vq_name"

  vq_userland=bsd
  vq_findlink=
  if [ -n "$vq_find" ] && [ -h "$vq_find" ]; then vq_findlink=$(readlink "$vq_find" 2>/dev/null); fi
  vq_askfind=1
  case $vq_findlink in
    *busybox*) vq_userland=busybox; vq_askfind= ;;
  esac
  # The awk probe's answers, and the user's name unless find gave it, are asked here too and read by vq_user_awk.
  vq_found=$(
    if [ "$vq_os" = linux ]; then sed -n 's/^btime //p' /proc/stat 2>/dev/null; fi
    vq_mark
    if [ "$vq_os" = linux ]; then getconf CLK_TCK 2>/dev/null; fi
    vq_mark
    date +%s
    vq_mark
    if [ "$vq_pairer" != awk ]; then
      vq_timed 5 "$vq_pairer" -W version 2>&1 || [ "$?" != 137 ] || printf 'vq-unanswered\n'
    fi
    vq_mark
    if [ -z "$vq_user" ]; then
      vq_timed 5 awk --version 2>&1 || [ "$?" != 137 ] || printf 'vq-unanswered\n'
      vq_mark
      exec id -un 2>/dev/null </dev/null
    fi
    vq_timed 5 awk --version 2>&1 || [ "$?" != 137 ] || printf 'vq-unanswered\n')
  vq_next
  vq_first "$vq_line"
  vq_boot=$vq_line
  vq_next
  vq_ticks=$vq_line
  vq_next
  vq_now=$vq_line
  # find printed "x" for "/", then "x" and the link's target for the namespace link.
  vq_ns=
  vq_asklink=1
  if [ -n "$vq_askfind" ]; then
    case $vq_finds in
      x|x"$vq_nl"*)
        vq_userland=gnu
        vq_first "${vq_finds#x"$vq_nl"}"
        case $vq_line in
          x*) vq_ns=${vq_line#x} ;;
        esac
        vq_asklink= ;;
    esac
  fi
  vq_rec userland "$vq_userland"

  if [ "$vq_os" = linux ]; then
    if [ -n "$vq_asklink" ]; then vq_ns=$(readlink /proc/self/ns/pid 2>/dev/null); fi
    vq_text pid-namespace "$vq_ns"
    vq_text boot-time "$vq_boot"
    vq_text clock-ticks "$vq_ticks"
  fi
  vq_text now "$vq_now"
  vq_next
  vq_first "$vq_line"
  vq_mawkv=$vq_line
}

# home, shell, user and the awk probe, from what vq_system asked; "-W version" is asked only when "--version" did
# not decide.
vq_user_awk() {
  vq_text home "$HOME"
  vq_text shell "${SHELL-}"
  if [ -z "$vq_user" ]; then
    vq_next
    vq_user=$vq_found
  else
    vq_line=$vq_found
  fi
  vq_text user "$vq_user"

  vq_first "$vq_line"
  vq_awkv=$vq_line
  # An awk whose version is one of those known is taken at its word; another is asked to run a program.
  vq_awka=ok
  case $vq_awkv in
    *"GNU Awk"*) vq_awk=gawk ;;
    *"awk version"*) vq_awk=bsd ;;
    vq-unanswered) vq_awk=unknown; vq_awkv=; vq_awka=unanswered ;;
    *)
      vq_first "$(vq_timed 5 awk -W version 2>&1)"
      vq_awkv=$vq_line
      case $vq_awkv in
        *mawk*) vq_awk=mawk ;;
        *BusyBox*) vq_awk=busybox ;;
        *) vq_awk=unknown; vq_awk_answer awk ;;
      esac ;;
  esac
  if [ -z "$vq_awk_path" ]; then vq_awka=missing; fi
  vq_rec awk "$vq_awk"
  vq_text awk-path "$vq_awk_path"
  vq_text awk-version "$vq_awkv"
  vq_rec awk-answer "$vq_awka"
  if [ "$vq_pairer" != awk ]; then
    case $vq_mawkv in
      *mawk*) vq_awka=ok ;;
      vq-unanswered) vq_mawkv=; vq_awka=unanswered ;;
      *) vq_awk_answer "$vq_pairer" ;;
    esac
    vq_text mawk-path "$vq_pairer"
    vq_text mawk-version "$vq_mawkv"
    vq_rec mawk-answer "$vq_awka"
  fi
}

# stat, the wrapper tools, the file tools and what sed keeps of the ssh server's configuration, in two groups side
# by side, the long version answers in the one whose answers no stage passes on. One realpath answers for "/" and
# for a missing path where it can (a plain one is asked for "/" where it cannot); the shell's read drops the NULs
# that end its answers, which tells them from line feeds all the same; a head that takes "-z" reads two lines as
# one record; the decoding options after "-d" are tried only when it fails.
vq_tools() {
  vq_found=$(
    { sha256sum </dev/null 2>/dev/null
      vq_mark
      realpath -m -z -- / /corvane-nowhere/x 2>/dev/null </dev/null
      vq_mark
      head -z -n 1 2>/dev/null <<VQ_HEAD
a
b
VQ_HEAD
      vq_mark
      base64 -d 2>/dev/null <<VQ_DECODE
YQ==
VQ_DECODE
    } |
      { mv --version 2>/dev/null </dev/null
        vq_mark
        cp --version 2>/dev/null </dev/null
        vq_mark
        if stat -c %i / >/dev/null 2>&1; then echo gnu
        elif stat -f %i / >/dev/null 2>&1; then echo bsd
        else echo unknown; fi
        vq_mark
        vq_sshd_lines "$VQ_SSHD" 0 </dev/null
        vq_mark
        vq_pass; })
  vq_next
  vq_mvv=$vq_line
  vq_next
  vq_cpv=$vq_line
  vq_next
  vq_rec stat "$vq_line"
  vq_next
  vq_sshd_found=$vq_line
  vq_text tool-env "$vq_env_path"
  vq_text tool-sed "$vq_sed_path"
  vq_text tool-rm "$vq_rm_path"

  vq_empty=e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
  vq_digest=
  vq_next
  vq_d=$vq_line
  if [ "${vq_d%%[[:blank:]]*}" = "$vq_empty" ]; then vq_digest=sha256sum
  else
    vq_d=$(openssl dgst -sha256 </dev/null 2>/dev/null)
    vq_d=${vq_d%"$vq_nl"}
    if [ "${vq_d##*[[:blank:]]}" = "$vq_empty" ]; then vq_digest=openssl
    else
      vq_d=$(shasum -a 256 </dev/null 2>/dev/null)
      if [ "${vq_d%%[[:blank:]]*}" = "$vq_empty" ]; then vq_digest=shasum; fi
    fi
  fi
  vq_rec file-digest "$vq_digest"
  vq_next
  vq_realm=$vq_line
  vq_next
  vq_headz=$vq_line
  vq_resolve=
  if [ "$vq_realm" = //corvane-nowhere/x ] || [ "$(realpath -- / 2>/dev/null)" = / ]; then vq_resolve=realpath
  elif [ "$(readlink -f -- / 2>/dev/null)" = / ]; then vq_resolve=readlink
  fi
  vq_rec file-resolve "$vq_resolve"
  if [ "$vq_realm" = //corvane-nowhere/x ]; then
    vq_rec file-realpath-m yes
  else
    vq_rec file-realpath-m no
  fi
  if [ "$vq_found" = a ]; then vq_decode=-d; else vq_decoder; fi
  vq_rec file-base64 "$vq_decode"
  case $vq_cpv in
    *"GNU coreutils"*) vq_rec file-cp gnu ;;
    *uutils*) vq_rec file-cp uutils ;;
    *) vq_rec file-cp other ;;
  esac
  case $vq_mvv in
    *"GNU coreutils"*|*uutils*) vq_rec file-mv-t yes ;;
    *) vq_rec file-mv-t no ;;
  esac
  if [ "$vq_headz" = "a${vq_nl}b" ]; then
    vq_rec file-head-z yes
  else
    vq_rec file-head-z no
  fi
}

# What sed keeps of the ssh server's configuration file $1, read at the include depth $2: "s" and the first word
# after each MaxSessions, "m" for each Match and "i" and the words after each Include.
vq_sshd_lines() {
  if [ "$2" -ge 8 ] || [ ! -f "$1" ] || [ ! -r "$1" ]; then return 0; fi
  sed -e 's/#.*//' -e 's/=/ /g' -e '/^[[:blank:]]*[Mm][Aa][Xx][Ss][Ee][Ss][Ss][Ii][Oo][Nn][Ss][[:blank:]]/{' \
    -e 's/^[[:blank:]]*[^[:blank:]]*[[:blank:]]*//' -e 's/[[:blank:]].*//' -e '/^$/d' -e 's/^/s /' -e b -e '}' \
    -e '/^[[:blank:]]*[Mm][Aa][Tt][Cc][Hh][[:blank:]]/{' -e 's/.*/m/' -e b -e '}' \
    -e '/^[[:blank:]]*[Mm][Aa][Tt][Cc][Hh]$/{' -e 's/.*/m/' -e b -e '}' \
    -e '/^[[:blank:]]*[Ii][Nn][Cc][Ll][Uu][Dd][Ee][[:blank:]]/{' -e 's/^[[:blank:]]*[^[:blank:]]*/i/' -e b -e '}' \
    -e d "$1" 2>/dev/null
}
# The lines of vq_sshd_lines on standard input, read at the include depth $1: the first MaxSessions outside a Match
# in vq_g, the least inside one in vq_c; each included file is read in the Include's place.
vq_sshd_reduce() {
  while read -r vq_e vq_v; do
    case $vq_e in
      m) vq_in=1; continue ;;
      i) vq_sshd_include "$vq_v" "$1"; continue ;;
    esac
    case $vq_v in
      ''|*[!0-9]*) continue ;;
    esac
    if [ "$vq_in" = 0 ]; then
      if [ -z "$vq_g" ]; then vq_g=$vq_v; fi
    elif [ -z "$vq_c" ] || [ "$vq_v" -lt "$vq_c" ]; then
      vq_c=$vq_v
    fi
  done
}
# The files that the Include words $1 name, relative to the configuration's folder, each read at the depth $2 + 1.
vq_sshd_include() {
  set -f
  for vq_w in $1; do
    case $vq_w in
      /*) vq_p=$vq_w ;;
      *) vq_p="$vq_sshd_dir/$vq_w" ;;
    esac
    set +f
    vq_ifs=$IFS
    IFS=$vq_nl
    for vq_f in $vq_p; do
      IFS=$vq_ifs
      # Fed by a here-document rather than a pipe, so that the reduction runs in this shell.
      if [ -f "$vq_f" ]; then
        vq_sshd_reduce $(($2 + 1)) <<VQ_SSHD_READ
$(vq_sshd_lines "$vq_f" $(($2 + 1)))
VQ_SSHD_READ
      fi
    done
    IFS=$vq_ifs
    set -f
  done
  set +f
}
# The ssh server's session limit, from the lines that vq_tools asked of its configuration file.
vq_sessions() {
  vq_sshd_dir=${VQ_SSHD%/*}
  if [ -z "$vq_sshd_dir" ]; then vq_sshd_dir=/; fi
  vq_g=
  vq_c=
  vq_in=0
  vq_sshd_reduce 0 <<VQ_SSHD_READ
$vq_sshd_found
VQ_SSHD_READ
  vq_r=$vq_g
  if [ -z "$vq_r" ] && [ -n "$vq_c" ]; then vq_r=10; fi
  if [ -n "$vq_c" ] && [ "$vq_c" -lt "$vq_r" ]; then vq_r=$vq_c; fi
  vq_rec max-sessions "$vq_r"
}

# logind's hold on a login's processes; its two questions are asked side by side.
vq_logind() {
  if [ "$vq_os" = linux ] && command -v loginctl >/dev/null 2>&1; then
    vq_line=
    vq_after_mark=
    # loginctl asks logind over the system bus; without one it has no answer.
    if [ -n "${DBUS_SYSTEM_BUS_ADDRESS-}" ] || [ -S /run/dbus/system_bus_socket ] ||
      [ -S /var/run/dbus/system_bus_socket ]; then
      if [ -z "$vq_user" ]; then vq_user=$(id -un 2>/dev/null </dev/null); fi
      vq_cut "$(loginctl show-user "$vq_user" -p Linger 2>/dev/null </dev/null |
        { loginctl show-session -p KillUserProcesses 2>/dev/null </dev/null; printf '%s\n' "$VQ_CLOSE"; vq_pass; })"
    fi
    vq_first "$vq_line"
    vq_kup=${vq_line#KillUserProcesses=}
    vq_first "$vq_after_mark"
    vq_linger=${vq_line#Linger=}
    vq_text logind-kill-user-processes "$vq_kup"
    vq_text logind-linger "$vq_linger"
    if [ "$vq_kup" = yes ]; then
      if systemd-run --user --scope true </dev/null >/dev/null 2>&1; then vq_rec systemd-run yes; else vq_rec systemd-run no; fi
    else
      vq_rec systemd-run skipped
    fi
  fi
}

)SH"
    R"SH(
# The records from the runtime folder to the end, kept until standard input, the pipe from the probes, comes to
# its end. It runs in the pipeline's last stage itself, so that the captures start as soon as the stage does.
vq_rest() {
  vq_buf=1
  vq_text runtime "$vq_rt"
  vq_rec runtime-state "$vq_state"
  # The captures run while the folder is cleaned; their records come after the cleaning's.
  vq_sh=${SHELL:-/bin/sh}
  vq_jobs=
  vq_early=
  vq_gone=
  if [ "$vq_state" = ok ]; then
    vq_fi="$vq_rt/connect-ilc.$$"
    vq_fl="$vq_rt/connect-lc.$$"
    # The capture files are opened here, for the captures to write and for reading on descriptors 4 and 5 (their
    # encoding) and 8 and 9 (their search path); so their names can go while the captures run. When that cannot
    # be done the captures write them by name, as ever.
    if { command exec 6>"$vq_fi" 7>"$vq_fl" 4<"$vq_fi" 5<"$vq_fl" 8<"$vq_fi" 9<"$vq_fl"; } 2>/dev/null; then
      vq_early=1
      "$vq_sh" -ilc "$VQ_CAPTURE" </dev/null >&6 2>/dev/null 3<&- 4<&- 5<&- 6>&- 7>&- 8<&- 9<&- &
      vq_p1=$!
      "$vq_sh" -lc "$VQ_CAPTURE" </dev/null >&7 2>/dev/null 3<&- 4<&- 5<&- 6>&- 7>&- 8<&- 9<&- &
      vq_p2=$!
      exec 6>&- 7>&-
    else
      exec 4<&- 5<&- 6>&- 7>&- 8<&- 9<&-
      "$vq_sh" -ilc "$VQ_CAPTURE" </dev/null >"$vq_fi" 2>/dev/null 3<&- &
      vq_p1=$!
      "$vq_sh" -lc "$VQ_CAPTURE" </dev/null >"$vq_fl" 2>/dev/null 3<&- &
      vq_p2=$!
    fi
    vq_watch 5 "$vq_p1" "$vq_p2"
  fi

  vq_hex32=
  vq_i=0
  while [ "$vq_i" -lt 32 ]; do vq_hex32="$vq_hex32[0-9a-f]"; vq_i=$((vq_i + 1)); done
  if [ "$vq_state" = ok ]; then
    # find runs, in the background and waited for at the end, only when a file of those names is there.
    for vq_f in "$vq_rt"/fetch.*.part "$vq_rt"/.dirs.*.part "$vq_rt"/.files.*.part; do
      if [ -e "$vq_f" ] || [ -h "$vq_f" ]; then
        find "$vq_rt/." ! -name . -prune -type f \( -name 'fetch.*.part' -o \
          \( \( -name ".dirs.$vq_hex32.part" -o -name ".files.$vq_hex32.part" \) -mmin +1 \) \) \
          -exec rm -f {} + </dev/null >/dev/null 2>&1 3<&- 4<&- 5<&- 8<&- 9<&- &
        vq_jobs=$!
        break
      fi
    done
    # The case of names is tried on a file the shell makes itself, named after this run's closing mark, which no
    # other run shares; the folder is this user's own and private by now.
    vq_case="$vq_rt/case.${VQ_CLOSE##*_}"
    if true 2>/dev/null >"${vq_case}a"; then
      if [ -e "${vq_case}A" ]; then vq_rec file-case-sensitive no; else vq_rec file-case-sensitive yes; fi
      vq_gone=$vq_case
      if [ -n "$vq_early" ]; then set -- "$vq_fi" "$vq_fl"; else set --; fi
      if [ -n "$vq_fa" ]; then set -- "$@" "$vq_fa"; fi
      rm -f -- "${vq_case}a" "$@" </dev/null >/dev/null 2>&1 3<&- 4<&- 5<&- 8<&- 9<&- &
      vq_jobs="$vq_jobs $!"
    fi
  fi
  vq_removed=0
  vq_unstage_one() {
    case ${1##*/} in
      .corvane-save-*.part) ;;
      *) return 0 ;;
    esac
    if [ ! -e "$1" ] && [ ! -h "$1" ]; then return 0; fi
    if [ -n "$(find "$1" -prune -mmin +1 2>/dev/null)" ]; then
      if rm -rf -- "$1" 2>/dev/null; then vq_removed=$((vq_removed + 1)); fi
    else
      vq_young=1
    fi
  }
  vq_unstage() {
    vq_young=0
    vq_unstage_one "$1"
    vq_real=$(realpath -- "$2" 2>/dev/null && printf x)
    if [ -n "$vq_real" ]; then
      vq_real=${vq_real%x}
      vq_real=${vq_real%"$vq_nl"}
      vq_realdir=${vq_real%/*}
      if [ -z "$vq_realdir" ]; then vq_realdir=/; fi
      vq_stagedir=${1%/*}
      if [ -z "$vq_stagedir" ]; then vq_stagedir=/; fi
      if [ "$vq_realdir" != "$vq_stagedir" ]; then vq_unstage_one "${vq_realdir%/}/${1##*/}"; fi
    fi
    if [ "$vq_young" = 1 ]; then vq_always_b64 file-staging-kept "$1"; fi
  }
  if [ "$VQ_MODE" != look ]; then
    vq_unstage_all
    vq_rec file-staging-removed "$vq_removed"
  fi

  # What the terminal database and the tmux asked ahead answer, asked while the captures and tmux's listing run,
  # and printed after the lookups.
  if LC_ALL=C infocmp tmux-256color >/dev/null 2>&1 </dev/null 3<&- 4<&- 5<&- 8<&- 9<&-; then vq_terminfo=yes
  else vq_terminfo=no; fi
  if [ -n "$vq_fa" ]; then
    vq_spec_version=$(vq_timed 5 "$vq_spec" -V 2>/dev/null)
    vq_vs=$?
  fi
  vq_chosen=
  vq_cpath=
  vq_codex_home=
  if [ "$vq_state" = ok ]; then
    wait "$vq_p1"
    vq_s1=$?
    wait "$vq_p2"
    vq_s2=$?
    # The watchdog is waited for once the records are out.
    kill "$vq_dog" 2>/dev/null
    if [ -z "$vq_early" ] || [ -z "$vq_gone" ]; then
      if [ -z "$vq_early" ]; then
        { command exec 4<"$vq_fi" 8<"$vq_fi"; } 2>/dev/null || exec 4</dev/null 8</dev/null
        { command exec 5<"$vq_fl" 9<"$vq_fl"; } 2>/dev/null || exec 5</dev/null 9</dev/null
      fi
      if [ -n "$vq_fa" ] && [ -z "$vq_gone" ]; then set -- "$vq_fa"; else set --; fi
      rm -f -- "$vq_fi" "$vq_fl" "$@" </dev/null >/dev/null 2>&1 3<&- 4<&- 5<&- 8<&- 9<&- &
      vq_jobs="$vq_jobs $!"
    fi
  else
    vq_c1=$("$vq_sh" -ilc "$VQ_CAPTURE" </dev/null 2>/dev/null 3<&- | vq_b64)
    vq_s1=-
    vq_c2=$("$vq_sh" -lc "$VQ_CAPTURE" </dev/null 2>/dev/null 3<&- | vq_b64)
    vq_s2=-
    vq_decoder
    if vq_lines_of "$vq_c1" "$vq_s1" && vq_envvar PATH; then vq_chosen=1
    elif vq_lines_of "$vq_c2" "$vq_s2" && vq_envvar PATH; then vq_chosen=1
    fi
    vq_chosen_path
  fi
  # The two captures are encoded side by side while the lookups and tmux answer, each stage printing on
  # descriptor 6, this output, once the pipe from the stage before it comes to its end; the first prints the
  # records kept so far with its own, once the probes have printed theirs. So the records keep their order and no
  # program passes them on.
  { { LC_ALL=C; export LC_ALL; vq_capture env-ilc "$vq_s1" "$vq_c1" 4 >&6 6>&-; } 3<&- 5<&- 8<&- 9<&- |
    { LC_ALL=C; export LC_ALL; vq_out=; vq_capture env-lc "$vq_s2" "$vq_c2" 5 >&6 6>&-; } 3<&- 4<&- 8<&- 9<&- |
    { vq_buf=; vq_after 4<&- 5<&- 6>&-; }; } 6>&1
  vq_buf=
  vq_rec end ok
  if [ "$vq_state" = ok ]; then
    exec 3<&- 4<&- 5<&- 8<&- 9<&-
    # shellcheck disable=SC2086
    wait "$vq_dog" $vq_jobs 2>/dev/null
  fi
  return 0
}

# The records kept in vq_out and those of the capture $1 with the status $2: its encoding $3, or, with the runtime
# folder ready, that of its file open on the descriptor $4; printed once standard input comes to its end.
vq_capture() {
  vq_c=$3
  if [ "$vq_state" = ok ]; then
    vq_unwrap "$(base64 <&"$4" 2>/dev/null)"
    vq_c=$vq_line
  fi
  while IFS= read -r vq_l; do :; done
  printf '%s%s-status\t%s\n%s\tb64:%s\n' "$vq_out" "$1" "$2" "$1" "$vq_c"
}
# $1, an encoding broken into lines, as one line in vq_line.
vq_unwrap() {
  vq_ifs=$IFS
  IFS=$vq_nl
  set -f
  # shellcheck disable=SC2086
  set -- $1
  set +f
  IFS=
  vq_line="$*"
  IFS=$vq_ifs
}

# A capture as lines, its NULs turned into line feeds, in vq_lines: of its file open on the descriptor $1
# (vq_lines_in) or of its encoding (vq_lines_of); either fails unless the capture's status is 0 or -.
vq_lines_in() {
  case $2 in
    0|-) ;;
    *) return 1 ;;
  esac
  vq_lines=$(LC_ALL=C tr '\000' '\n' <&"$1" 2>/dev/null)
}
vq_lines_of() {
  case $2 in
    0|-) ;;
    *) return 1 ;;
  esac
  if [ -z "$vq_decode" ]; then return 1; fi
  vq_lines=$(printf '%s' "$1" | base64 "$vq_decode" 2>/dev/null | tr '\000' '\n')
}
# The variable $1 of the capture in vq_lines, in vq_value: after the first line that ends with the opening mark,
# the first line that begins with its name and "=", up to the first line that is the closing mark; fails when
# the closing mark never came.
vq_envvar() {
  vq_value=
  vq_started=
  vq_got=
  vq_ifs=$IFS
  IFS=$vq_nl
  set -f
  # shellcheck disable=SC2086
  set -- "$1=" $vq_lines
  set +f
  IFS=$vq_ifs
  vq_want=$1
  shift
  for vq_l in "$@"; do
    if [ -z "$vq_started" ]; then
      case $vq_l in
        *"$VQ_OPEN") vq_started=1 ;;
      esac
      continue
    fi
    case $vq_l in
      "$VQ_CLOSE") return 0 ;;
    esac
    if [ -z "$vq_got" ]; then
      case $vq_l in
        "$vq_want"*) vq_value=${vq_l#"$vq_want"}; vq_got=1 ;;
      esac
    fi
  done
  return 1
}
# The search path of the chosen capture, and its CODEX_HOME when Codex is to be asked.
vq_chosen_path() {
  if [ -n "$vq_chosen" ]; then
    vq_cpath=$vq_value
    if [ "$VQ_ASK_CODEX" = 1 ] && vq_envvar CODEX_HOME; then vq_codex_home=$vq_value; fi
  fi
}

# The records from the program lookups to the Codex answer.
vq_after() {
  if [ "$vq_state" = ok ]; then
    if vq_lines_in 8 "$vq_s1" && vq_envvar PATH; then vq_chosen=1
    elif vq_lines_in 9 "$vq_s2" && vq_envvar PATH; then vq_chosen=1
    fi
    exec 8<&- 9<&-
    vq_chosen_path
  fi
  # The four lookups in one subshell, each answer followed by a line with the closing mark.
  vq_found=$(
    if [ -n "$vq_cpath" ]; then PATH=$vq_cpath; fi
    for vq_n in tmux claude codex git; do
      command -v "$vq_n" 2>/dev/null
      printf '%s\n' "$VQ_CLOSE"
    done)
  # The captures' records are out when the pipe ends.
  while IFS= read -r vq_l; do :; done
  exec </dev/null
  vq_next
  vq_tmux=$vq_line
  vq_text path-tmux "$vq_tmux"
  vq_next
  vq_text path-claude "$vq_line"
  vq_next
  vq_codex_found=$vq_line
  vq_text path-codex "$vq_codex_found"
  vq_next
  vq_text path-git "$vq_line"
  vq_codex=$VQ_CODEX
  if [ -z "$vq_codex" ]; then vq_codex=$vq_codex_found; fi
  vq_asking=
  if [ "$VQ_ASK_CODEX" = 1 ] && [ -n "$vq_codex" ]; then vq_asking=1; fi
  # The terminfo record, then the tmux records asked ahead, kept when this tmux is the one they asked; when they
  # are the last, cat takes this subshell's place.
  vq_rec terminfo-tmux-256color "$vq_terminfo"
  if [ -z "$vq_tmux" ]; then
    vq_rec hosted-state no-tmux
  elif [ -n "$vq_fa" ] && [ "$vq_tmux" = "$vq_spec" ] && [ "$vq_vs" != 137 ]; then
    vq_text tmux-version "$vq_spec_version"
    if [ -z "$vq_asking" ]; then exec cat <&3; fi
    cat <&3
  else
    # A tmux that did not say its version is not asked again; what it held, asked ahead, is not believed.
    vq_version=
    if [ -z "$vq_fa" ] || [ "$vq_tmux" != "$vq_spec" ]; then
      vq_version=$(vq_timed 5 "$vq_tmux" -V 2>/dev/null)
      vq_vs=$?
    fi
    vq_text tmux-version "$vq_version"
    if [ "$vq_vs" = 137 ]; then
      vq_rec hosted-state failed
      vq_rec hosted-error "tmux did not answer within 5 s"
    elif [ "$VQ_MODE" = look ]; then
      vq_rec hosted-state skipped
    else
      vq_held "$vq_tmux" :
    fi
  fi
  if [ -n "$vq_asking" ]; then
    vq_codex_run() {
      if [ -n "$vq_cpath" ]; then PATH=$vq_cpath; export PATH; fi
      if [ -n "$vq_codex_home" ]; then CODEX_HOME=$vq_codex_home; export CODEX_HOME; fi
      exec "$vq_codex" app-server daemon version
    }
    if [ "$vq_state" = ok ]; then
      vq_answer="$vq_rt/connect-codex.$$"
      vq_bounded 5 "$vq_answer" vq_codex_run
      vq_rec codex-app-server-status "$?"
      printf 'codex-app-server\tb64:%s\n' "$(vq_b64 <"$vq_answer" 2>/dev/null)"
      rm -f -- "$vq_answer"
    else
      vq_rec codex-app-server-status -
      printf 'codex-app-server\tb64:%s\n' "$( (vq_codex_run) </dev/null 2>/dev/null | vq_b64)"
    fi
  fi
}
# The sessions that the tmux named by $1 holds on the runtime folder's socket: the records of the command $2, the
# hosted state, then one hosted record per pane of a "vq-" session. One question to tmux lists the panes and,
# through a format loop over the sessions, the environment of each "vq-" session whose name is plain, after a line
# with the opening mark and the session's name; awk pairs them up and encodes both values, started once $2 has
# printed, while tmux answers. When that question fails, or a session's environment is missing from its answer,
# or awk answers anything but its records (an awk that hangs is ended after 5 s), the panes are listed again and
# each session is asked on its own.
# Whether $1 holds only the pairing's records: the hosted state, then hosted records of two encodings each.
vq_paired_only() {
  vq_hifs=$IFS
  IFS=$vq_nl
  set -f
  # shellcheck disable=SC2086
  set -- $1
  set +f
  IFS=$vq_hifs
  if [ "${1-}" != "hosted-state${vq_tab}ok" ]; then return 1; fi
  shift
  for vq_hl in "$@"; do
    vq_hr=${vq_hl#"hosted${vq_tab}b64:"}
    vq_ha=${vq_hr%%"$vq_tab"*}
    vq_hb=${vq_hr#*"$vq_tab"}
    vq_hc=${vq_hb#b64:}
    if [ "$vq_hr" = "$vq_hl" ] || [ "$vq_hb" = "$vq_hr" ] || [ "$vq_hc" = "$vq_hb" ]; then return 1; fi
    case $vq_ha$vq_hc in
      *[!A-Za-z0-9+/=]*) return 1 ;;
    esac
  done
  return 0
}
vq_held() {
  "$2"
  if [ "$vq_state" != ok ] || [ ! -S "$vq_sock" ]; then
    vq_rec hosted-state no-server
    return 0
  fi
  vq_loop="#{S:#{?#{m/r:^vq-[0-9A-Za-z_-]+\$,#{session_name}},display-message -p '$VQ_OPEN #{session_name}' ; show-environment -t '=#{session_name}' ; ,}}"
  # tmux's answer streams into awk, followed by a line with the closing mark and tmux's exit status.
  if vq_paired=$({ vq_timed 5 "$1" -u -S "$vq_sock" list-panes -a -F "$vq_fmt" ';' run-shell -C "$vq_loop" 2>/dev/null
    printf '\n%s %s\n' "$VQ_CLOSE" "$?"; } | { LC_ALL=C; export LC_ALL; vq_timed_reading 5 "$vq_pairer" -v o="$VQ_OPEN" -v c="$VQ_CLOSE" '
      BEGIN {
        a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        for (i = 0; i < 64; i++) d[i] = substr(a, i + 1, 1)
        for (i = 1; i < 256; i++) b[sprintf("%c", i)] = i
      }
      function enc(s,   r, n, i, x, y, z) {
        r = ""
        n = length(s)
        for (i = 1; i + 2 <= n; i += 3) {
          x = b[substr(s, i, 1)]; y = b[substr(s, i + 1, 1)]; z = b[substr(s, i + 2, 1)]
          r = r d[int(x / 4)] d[(x % 4) * 16 + int(y / 16)] d[(y % 16) * 4 + int(z / 64)] d[z % 64]
        }
        if (n - i == 1) {
          x = b[substr(s, i, 1)]; y = b[substr(s, i + 1, 1)]
          r = r d[int(x / 4)] d[(x % 4) * 16 + int(y / 16)] d[(y % 16) * 4] "="
        } else if (n - i == 0) {
          x = b[substr(s, i, 1)]
          r = r d[int(x / 4)] d[(x % 4) * 16] "=="
        }
        return r
      }
      index($0, c " ") == 1 { st = substr($0, length(c) + 2); next }
      !e && index($0, o " ") != 1 { if (substr($0, 1, 3) == "vq-") p[np++] = $0; next }
      index($0, o " ") == 1 { e = 1; k = substr($0, length(o) + 2); seen[k] = 1; next }
      /^CORVANE_/ { if (k in m) m[k] = m[k] "\n" $0; else m[k] = $0 }
      END {
        if (st != "0") exit 1
        for (i = 0; i < np; i++) { s = p[i]; sub(/\t.*/, "", s); if (!(s in seen)) exit 1 }
        print "hosted-state\tok"
        for (i = 0; i < np; i++) { s = p[i]; sub(/\t.*/, "", s); printf "hosted\tb64:%s\tb64:%s\n", enc(p[i]), enc(m[s]) }
      }' 4<&0; }) && vq_paired_only "$vq_paired"; then
    printf '%s\n' "$vq_paired"
    return 0
  fi
  vq_panes=$(vq_timed 5 "$1" -u -S "$vq_sock" list-panes -a -F "$vq_fmt" 2>/dev/null)
  vq_ps=$?
  if [ "$vq_ps" = 0 ]; then
    vq_rec hosted-state ok
    printf '%s\n' "$vq_panes" | while IFS= read -r vq_line; do
      case $vq_line in
        vq-*) ;;
        *) continue ;;
      esac
      vq_meta=$(vq_timed 5 "$1" -u -S "$vq_sock" show-environment -t "=${vq_line%%"$vq_tab"*}" 2>/dev/null | grep '^CORVANE_')
      printf 'hosted\tb64:%s\tb64:%s\n' "$(printf '%s' "$vq_line" | vq_b64)" "$(printf '%s' "$vq_meta" | vq_b64)"
    done
  elif [ "$vq_ps" = 137 ]; then
    vq_rec hosted-state failed
    vq_rec hosted-error "tmux did not answer within 5 s"
  else
    vq_error=$(vq_timed 5 "$1" -u -S "$vq_sock" list-panes -a -F "$vq_fmt" 2>&1 >/dev/null)
    case $vq_error in
      "no server running on"*|"error connecting to"*"(No such file or directory)"*) vq_rec hosted-state no-server ;;
      *) vq_rec hosted-state failed; vq_text hosted-error "$vq_error" ;;
    esac
  fi
}

# The parts run side by side, stages of a pipeline, each keeping its records until the stage before it has printed
# them and ended, then printing its own on this output (descriptor 6 for the probes); so they come in their order
# and no program passes them on. The first stage, which prints nothing, asks tmux ahead; the records come out once
# it has ended, so the last stage finds its answers whole. The probes run in the C locale; the rest keeps the user's.
{ { if [ -n "$vq_fa" ]; then vq_buf=; vq_held "$vq_spec" : >&7 7>&-; fi; } </dev/null 3<&- 6>&- |
  { LC_ALL=C; export LC_ALL; vq_buf=1; vq_system </dev/null; vq_user_awk </dev/null; vq_flush; } 3<&- 7>&- |
  { LC_ALL=C; export LC_ALL; vq_buf=1; vq_tools </dev/null; vq_sessions </dev/null; vq_logind </dev/null; vq_flush; } \
    3<&- 7>&- |
  { vq_rest; } 6>&- 7>&-; } 6>&1
)SH";

// Tells whether text is made of exactly length characters from 0-9 and a-f. It guards the two
// values that end up in remote paths: the install ID with 12 digits and the middle of a staging
// name with 32. Nothing is trimmed or folded to lower case, so "ABCDEF012345" fails for 12
// although it is valid hex.
bool isLowerHexDigits(QStringView text, qsizetype length) {
    // The size counts UTF-16 units. Each character accepted below is one unit, so a text that
    // passes has as many digits as units. This also turns away an empty text for both lengths in
    // use, which the loop alone would let through.
    if (text.size() != length) return false;
    for (const QChar c : text) {
        // The ranges are compared by hand so that only ASCII passes. QChar's own digit test also
        // accepts digits of other scripts, which would then reach a remote file name as multi-byte
        // characters.
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
    }
    // Reached only when the length matched and no character fell outside the two ranges.
    return true;
}

// Both paths absolute, no NUL, and the staging name the saves make, so that the cleanup never names anything else.
bool isNameable(const RemoteStagingFile& file) {
    if (!file.path.startsWith(u'/') || !file.target.startsWith(u'/')) return false;
    // A shell word cannot carry a NUL and a path ends at one, so the remote side would act on
    // another name than the one examined here.
    if (file.path.contains(QChar(u'\0')) || file.target.contains(QChar(u'\0'))) return false;
    // Only the last component is judged; the folder before it may have any name. The first test
    // guarantees a slash, so lastIndexOf never returns -1 here. For "/srv/a/x.part" the last slash
    // is at 6 and the name starts at 7; a path that ends in a slash gives an empty name, which the
    // prefix test refuses. The view points into file.path and is used only while file is alive.
    const QStringView name = QStringView(file.path).mid(file.path.lastIndexOf(u'/') + 1);
    // Prefix and suffix have to agree with the pattern .corvane-save-*.part in the script's
    // vq_unstage_one, which tests the name once more before it removes anything. If only one of
    // the two places changed, every entry would be passed over without a message, either here or
    // there.
    const QString prefix = QStringLiteral(".corvane-save-");
    const QString suffix = QStringLiteral(".part");
    // Both tests have to pass before the digits are cut out. No end of the prefix is a beginning
    // of the suffix, so the two cannot overlap and a name that passes has at least 19 characters.
    // The length computed next is therefore never negative, which mid would take as "up to the
    // end".
    if (!name.startsWith(prefix) || !name.endsWith(suffix)) return false;
    // The prefix has 14 characters and the suffix 5, so an accepted name has 51: 51 - 14 - 5 = 32
    // digits in the middle. ".corvane-save-.part" leaves 0 digits and is refused. This is stricter
    // than the script's own pattern, which accepts anything between prefix and suffix.
    return isLowerHexDigits(name.mid(prefix.size(), name.size() - prefix.size() - suffix.size()), 32);
}

} // namespace

// Keeps the refused ID and a ready message, for example "ABC is not 12 lowercase hex characters".
// The message is built from m_installID and not from the parameter, which has been moved from by
// then. Members are initialised in the order of their declaration, so m_installID has to stay
// declared before m_what.
ConnectScript::Refusal::Refusal(QString installID)
    : m_installID(std::move(installID))
    , m_what((m_installID + QStringLiteral(" is not 12 lowercase hex characters")).toUtf8()) {}

// Puts the script together and keeps its marks beside it; nothing runs here. Without
// codexExecutable the script uses the codex it finds on the captured search path. Relative Include
// words in sshdConfig are looked up in that file's own folder. The session limit reported from it
// is the smaller of the general value and the least one inside a Match, with 10 standing in for a
// missing general value: 20 and 4 give 4, while none and 30 give 10. With no value at all the
// record stays empty.
ConnectScript ConnectScript::make(const QString& installID, const std::optional<QString>& codexExecutable,
                                  bool asksCodexAppServer, const Reach& reach,
                                  const QList<RemoteStagingFile>& stagingFiles, const QString& sshdConfig) {
    using RemoteQuoting::singleQuoted;
    // Checked before anything is built, because the ID becomes the last component of the runtime
    // folder, <cache>/corvane/<ID>, which the script creates, sets to mode 0700 and deletes files
    // in. Twelve hex digits can hold neither a slash nor "..", so the folder stays directly below
    // corvane. This is the one argument that make refuses with an exception; a staging entry that
    // does not fit is only left out.
    if (!isLowerHexDigits(installID, 12)) throw Refusal(installID);
    // The fields are filled in the order in which the text needs them: the marks first, then the
    // capture command that contains them, then the settings that contain both.
    ConnectScript made;
    // Login shells may print anything before the command they were given runs, so vq_envvar skips
    // all lines up to the first one that ends with this mark. It compares the end and not the
    // whole line, since a greeting without a line feed leaves "Hello> " in front of the mark. The
    // mark also goes into a tmux format, where a comma, a quote or a closing brace would end the
    // branch early, so the token must stay free of them.
    made.environmentOpening = RemoteToken::make(QStringLiteral("CORVANE_ENVIRONMENT_"));
    // Ends the captured environment. env -0 closes each variable with a NUL, which the script
    // turns into a line feed: "PATH=/bin", NUL, mark becomes two lines, and the mark stands alone
    // on the second. If it never comes, the capture was cut short, vq_envvar fails and the next
    // capture is tried. The script also uses this mark to separate the answers it gathers in
    // vq_found, and names a test file after what follows the mark's last underscore, so the token
    // has to be fit for a file name.
    made.environmentClosing = RemoteToken::make(QStringLiteral("CORVANE_ENVIRONMENT_END_"));
    // The marks are tokens, which the terminal quoting never refuses.
    const QString capture = RemoteQuoting::terminalCommandLine(
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
         QStringLiteral("echo ") + made.environmentOpening + QStringLiteral("; /usr/bin/env -0; echo ") +
             made.environmentClosing});
    // The mode for a reach that is neither LookOnly nor Connect. The script then goes on whatever
    // identity it finds, creates the runtime folder if it is not there, cleans up staging files
    // and lists the tmux sessions it hosts.
    QString mode = QStringLiteral("any");
    // Stays empty in the modes "any" and "look". The script compares VQ_EXPECT only when VQ_MODE
    // is "connect", so the empty value is never taken for an identity there.
    QString expected;
    // In this mode the script leaves the runtime folder alone: its state is reported as look-only,
    // no staging file is touched and tmux is not asked for its sessions. The two environment
    // captures then go through pipes instead of files in that folder, and their status is printed
    // as "-" because a pipe does not hand it on.
    if (std::holds_alternative<LookOnly>(reach)) mode = QStringLiteral("look");
    // get_if gives null for the other alternatives, so mode and expected change together or not at
    // all. The pointer leads into reach, which the caller keeps alive during the call.
    if (const auto* connect = std::get_if<Connect>(&reach)) {
        // The script stops early in this mode when it has reached another computer or another
        // user. It then prints only os, identity and "end ok" and exits with 0, before it has
        // created or removed anything, so a mismatch arrives as a short but complete report and
        // not as a failed command.
        mode = QStringLiteral("connect");
        // Compared as one whole string with what the script puts together, such as "linux:<machine
        // id>:uid:1000". The same computer under user id 1001 is therefore a mismatch too, and a
        // change to the format in the script makes every identity stored in the old form differ.
        expected = connect->expecting;
    }
    // These assignments have to precede the fixed text, which reads them at its top level,
    // VQ_INSTALL for instance in the path of the runtime folder. Values from outside pass through
    // singleQuoted, as the sh that reads the body would otherwise split them at spaces and expand
    // a "$". VQ_CAPTURE is quoted twice, first for the user's own shell, which receives it after
    // -ilc or -lc, then for this assignment. VQ_ASK_CODEX needs no quotes, being 1 or 0. Renaming
    // a variable here means renaming it in the text as well.
    QStringList lines{
        QStringLiteral("VQ_MODE=") + singleQuoted(mode),
        QStringLiteral("VQ_EXPECT=") + singleQuoted(expected),
        QStringLiteral("VQ_INSTALL=") + singleQuoted(installID),
        QStringLiteral("VQ_OPEN=") + singleQuoted(made.environmentOpening),
        QStringLiteral("VQ_CLOSE=") + singleQuoted(made.environmentClosing),
        QStringLiteral("VQ_CAPTURE=") + singleQuoted(capture),
        QStringLiteral("VQ_CODEX=") + singleQuoted(codexExecutable.value_or(QString())),
        QStringLiteral("VQ_ASK_CODEX=") + (asksCodexAppServer ? u'1' : u'0'),
        QStringLiteral("VQ_SSHD=") + singleQuoted(sshdConfig),
    };
    // The body starts with ":" because sh does not accept a function without a command. With no
    // file to clean the result is just the header, the ":" and the closing brace, and the fixed
    // text can call the function in any case. vq_unstage is not defined yet at this point, which
    // does no harm: sh looks a command up when it runs, and the text defines it before the call.
    lines << QStringLiteral("vq_unstage_all() {") << QStringLiteral("  :");
    // The calls keep the order of the list, and duplicates are not filtered. A file named twice is
    // removed and counted once, since the second call finds nothing left. One that is too young to
    // remove is reported as kept by each of its calls.
    for (const auto& file : stagingFiles) {
        // An entry that does not pass is dropped here and appears in no record of the report; the
        // entries after it are still handled. Refusing the whole script instead would let one odd
        // entry prevent the connection.
        if (isNameable(file)) {
            // The script removes the file only when find's -mmin +1 matches it, so that a save
            // still being written is spared and reported as kept. The target is passed for the
            // case that it is a link: if /home/u/notes leads to /data/notes, a file of the same
            // staging name is looked for in /data as well as in the folder of the path.
            lines << QStringLiteral("  vq_unstage ") + singleQuoted(file.path) + u' ' + singleQuoted(file.target);
        }
    }
    // Closes vq_unstage_all. It has to come after the loop, on a line of its own, since sh takes
    // "}" for the end of the function only where a command could begin.
    lines << QStringLiteral("}");
    // The line feed between the joined lines and the fixed text keeps "}" apart from the
    // assignment that the text opens with; run together, the two would not parse. fromUtf8 reads
    // the text up to its terminating NUL, so the text itself must not hold one; where it needs the
    // byte, it writes the escape \000 for tr. The body does not print the start mark, so whatever
    // runs the RemoteScript has to put it out before the body's own output.
    made.script = RemoteScript{.startMark = RemoteToken::make(QStringLiteral("CORVANE_")),
                               .body = lines.join(u'\n') + u'\n' + QString::fromUtf8(connectText)};
    // Script and marks leave together. Calling make again with the same arguments asks for new
    // tokens, so a second object is no substitute for reading the output of the first one's
    // script.
    return made;
}

// Takes everything the remote command printed, cuts out what the script said and has it parsed.
// The number of records varies: a run that stopped at an identity mismatch holds only os, identity
// and end, and other records depend on the system, the mode and whether Codex was asked. Both ways
// out of the script print "end ok" as the last record, so output that breaks off has none. Nothing
// in the object changes, so the same output can be read more than once.
RemoteConnectReport ConnectScript::report(const QByteArray& output) const {
    // Only what the script printed is read: a line a login shell prints after it is no record of the report.
    const std::optional<QByteArray> answer = RemoteScript::output(output, script.startMark);
    // Without the start mark there is no point at which the script's answer could begin, as when a
    // login prints its greeting and ends before the script starts. This gets a kind of its own, so
    // a caller can tell it from a report that began. The check also has to come before *answer,
    // which may only be read when the optional holds a value.
    if (!answer) throw RemoteConnectReport::ParseError(RemoteConnectReport::ParseError::Kind::noStartMark);
    // The mark and a line feed are put back in front, so that the parser gets text whose first
    // line is the mark, with all that the login printed earlier gone. The environment marks go
    // along because the env-ilc and env-lc records carry whole captures in base64, including
    // whatever the login files printed around the variables; only these two marks show where the
    // variables begin and end.
    return RemoteConnectReport::read(script.startMark.toUtf8() + '\n' + *answer, script.startMark, environmentOpening,
                                     environmentClosing);
}

// Lets a script be a key in Qt's hash containers. Objects that compare equal must hash equal, so a
// field that the comparison ignores must not be mixed in here; leaving a compared field out would
// only cost more collisions.
size_t qHash(const ConnectScript& script, size_t seed) noexcept {
    // qHashMulti chains the fields in the order given, starting from the seed, so exchanging the
    // two marks normally gives another value. It calls qHash for each argument, so the type of the
    // script field needs an overload of its own, and being inside a noexcept function none of them
    // may let an exception out.
    return qHashMulti(seed, script.script, script.environmentOpening, script.environmentClosing);
}

} // namespace corvane
