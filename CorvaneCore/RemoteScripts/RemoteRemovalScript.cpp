/*
 * Builds one shell script that serves a look, a stop or a delete on another computer, and parses
 * what it prints. removal strings the parts together: the optional identity check, the runtime
 * folder in vq_rt, the shared functions, the body of one step, then the report and an end line.
 * The parts talk through shell variables, so their order matters: the shared functions derive the
 * socket from vq_rt and end by running vq_read, which sets the vq_server and vq_panes that every
 * step starts from. removalAnswer turns the tab-separated lines back into a RemovalAnswer, so a
 * change to a printed line needs its counterpart there.
 */
#include "CorvaneCore/RemoteScripts/RemoteRemovalScript.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Platform/SessionMetadata.h"
#include "CorvaneCore/RemoteScripts/HostingScriptParts.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"
#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"

#include <QHashFunctions>

namespace corvane {

using RemoteQuoting::singleQuoted;

namespace {

// Ends the run before anything else happens unless the computer and account compose to the given
// identity, such as "linux:<machine id>:uid:1000". On another system, or where no machine id can
// be read, vq_id stays empty and does not match such an identity, so doubt counts as another
// machine.
QString identityCheck(const QString& identity) {
    // The mismatch branch prints its own end line, because its exit skips the one removal puts at
    // the bottom. The exit status is 0 there: the mismatch is an answer, not a failure of the run.
    return QStringLiteral(
               "vq_os=$(uname -s 2>/dev/null)\n"
               "case $vq_os in Linux) vq_os=linux ;; Darwin) vq_os=darwin ;; esac\n"
               "vq_uid=$(id -u 2>/dev/null)\n"
               "vq_id=\n"
               "vq_mid=\n"
               "if [ \"$vq_os\" = linux ]; then\n"
               "  { IFS= read -r vq_mid </etc/machine-id; } 2>/dev/null\n"
               "  [ -n \"$vq_mid\" ] || { IFS= read -r vq_mid </var/lib/dbus/machine-id; } 2>/dev/null\n"
               "  [ -z \"$vq_mid\" ] || vq_id=\"linux:$vq_mid:uid:$vq_uid\"\n"
               "elif [ \"$vq_os\" = darwin ]; then\n"
               "  vq_mid=$(ioreg -rd1 -c IOPlatformExpertDevice 2>/dev/null | awk -F'\"' '/IOPlatformUUID/ { print $4; exit }')\n"
               "  [ -z \"$vq_mid\" ] || vq_id=\"darwin:$vq_mid:uid:$vq_uid\"\n"
               "fi\n"
               "if [ \"$vq_id\" != %1 ]; then printf 'machine\\tother\\nend\\n'; exit 0; fi\n")
        .arg(singleQuoted(identity));
}

// Sets vq_rt, from which the socket, the launches folder and the deletion all follow. The text is
// single-quoted in both cases, so the shell expands nothing inside it; a "~" in a given path stays
// a plain character.
QString runtimeFolder(const RemoteHostingScripts::RuntimeFolder& folder) {
    if (folder.kind == RemoteHostingScripts::RuntimeFolder::Kind::path) return QStringLiteral("vq_rt=") + singleQuoted(folder.text) + u'\n';
    // An XDG_CACHE_HOME that is unset or relative is passed over for $HOME/.cache. With
    // HOME=/home/u, no XDG_CACHE_HOME and the text "abc", vq_rt becomes
    // /home/u/.cache/corvane/abc.
    return QStringLiteral("vq_cache=$XDG_CACHE_HOME\n"
                          "case $vq_cache in /*) ;; *) vq_cache=$HOME/.cache ;; esac\n"
                          "vq_rt=$vq_cache/corvane/") +
           singleQuoted(folder.text) + u'\n';
}

// The definitions every step shares. vq_live asks each live pane's session for its whole environment once and
// keeps the rows it would print, so a report after it asks tmux nothing more.
QString sharedDefinitions(const QStringList& tmux) {
    // The order is the order of trial in vq_read: the given executables first, then the one on the
    // PATH, then the usual places. The first that lists the panes or reports that no server runs
    // becomes vq_tm, which later tmux calls use.
    QStringList candidates;
    for (const QString& executable : tmux) candidates << singleQuoted(executable);
    // These are quoted for the shell to expand there, unlike the given ones. With no tmux on the
    // PATH the first expands to an empty word, which vq_read skips.
    candidates << QStringLiteral("\"$(command -v tmux 2>/dev/null)\"") << QStringLiteral("/usr/bin/tmux")
               << QStringLiteral("/usr/local/bin/tmux") << QStringLiteral("/opt/homebrew/bin/tmux")
               << QStringLiteral("\"$HOME/.local/bin/tmux\"");
    // The three values go in with one arg call, so a "%1" inside an executable's path is not
    // replaced in turn. A per cent sign followed by a digit is a placeholder anywhere in this
    // text, so a shell expansion that strips a leading digit pattern cannot be written plainly.
    // vq_read also empties vq_counted, which makes the next vq_live count afresh; without a new
    // vq_read, vq_live repeats its earlier result. A pane line "412 0 my proj" splits into pid
    // 412, dead flag 0 and session "my proj", which is why lists are split at line feeds only.
    return HostingScriptParts::zombieFunctions() +
           QStringLiteral(
               "vq_sock=$vq_rt/tmux.sock\n"
               "vq_tm=\n"
               "vq_until=\n"
               "vq_nl='\n"
               "'\n"
               "vq_tab=$(printf '\\t')\n"
               "vq_flat() {\n"
               "  case $1 in\n"
               "    *\"$vq_nl\"*|*\"$vq_tab\"*) printf '%s' \"$1\" | tr '\\t\\n' '  ' ;;\n"
               "    *) printf '%s' \"$1\" ;;\n"
               "  esac\n"
               "}\n"
               "vq_end_in() {\n"
               "  vq_e=$(($(date +%s) + $1))\n"
               "  if [ -n \"$vq_until\" ] && [ \"$vq_until\" -lt \"$vq_e\" ]; then vq_e=$vq_until; fi\n"
               "}\n"
               "vq_pause() { sleep 0.1 2>/dev/null || sleep 1; }\n"
               // A wait's first looks come quickly, for what ends at once; later ones are spaced out.
               "vq_naps=0\n"
               "vq_nap() {\n"
               "  vq_naps=$((vq_naps + 1))\n"
               "  if [ \"$vq_naps\" -le 10 ]; then sleep 0.01 2>/dev/null || sleep 1; else vq_pause; fi\n"
               "}\n"
               "vq_read() {\n"
               "  vq_server=none vq_panes= vq_why= vq_rows= vq_counted=\n"
               "  [ -e \"$vq_sock\" ] || [ -L \"$vq_sock\" ] || return 0\n"
               "  vq_server=unreadable\n"
               "  for vq_cand in %1; do\n"
               "    [ -n \"$vq_cand\" ] && [ -x \"$vq_cand\" ] || continue\n"
               // One client gives the panes or why there are none: a line that is no pane's is passed over.
               "    if vq_o=$(\"$vq_cand\" -u -S \"$vq_sock\" list-panes -a -F '%3 #{pane_dead} #{session_name}' 2>&1); then\n"
               "      vq_tm=$vq_cand vq_server=listed vq_panes=$vq_o\n"
               "      return 0\n"
               "    fi\n"
               "    case $vq_o in\n"
               "      \"no server running on\"*|\"error connecting to\"*\"(No such file or directory)\"*)\n"
               "        vq_tm=$vq_cand vq_server=none\n"
               "        return 0 ;;\n"
               "    esac\n"
               "    [ -z \"$vq_o\" ] || vq_why=$vq_o\n"
               "  done\n"
               "  [ -n \"$vq_why\" ] || vq_why='no tmux there could read it'\n"
               "}\n"
               // One tmux client asks every live pane's session for its environment, a marker line after
               // each; should one session have gone meanwhile, each is asked on its own.
               "vq_env_of() {\n"
               "  vq_role= vq_key=\n"
               "  for vq_var in $1; do\n"
               "    case $vq_var in\n"
               "      CORVANE_ROLE=*) vq_role=${vq_var#CORVANE_ROLE=} ;;\n"
               "      CORVANE_SESSION_KEY=*) vq_key=${vq_var#CORVANE_SESSION_KEY=} ;;\n"
               "    esac\n"
               "  done\n"
               "}\n"
               "vq_row() {\n"
               "  if [ \"$vq_role\" = shell ]; then vq_shells=\"$vq_shells $vq_pp\"; else vq_agents=\"$vq_agents $vq_pp\"; fi\n"
               "  case $vq_role$vq_ss$vq_key in\n"
               "    *\"$vq_tab\"*) vq_role=$(vq_flat \"$vq_role\") vq_ss=$(vq_flat \"$vq_ss\") vq_key=$(vq_flat \"$vq_key\") ;;\n"
               "  esac\n"
               "  vq_rows=\"${vq_rows}pane$vq_tab$vq_pp$vq_tab$vq_role$vq_tab$vq_ss$vq_tab$vq_key$vq_nl\"\n"
               "}\n"
               "vq_target() {\n"
               // tmux reads a final \";\" of a word as the end of its command.
               "  case $1 in *';') vq_tg=\"=${1%;}\\\\;\" ;; *) vq_tg=\"=$1\" ;; esac\n"
               "}\n"
               "vq_live() {\n"
               "  vq_print=$1\n"
               "  if [ -z \"$vq_counted\" ]; then\n"
               "    vq_agents= vq_shells= vq_count=0 vq_rows=\n"
               "    if [ \"$vq_server\" = listed ]; then\n"
               "      vq_flags=$-\n"
               "      set -f\n"
               "      vq_ifs=$IFS\n"
               "      IFS=$vq_nl\n"
               "      vq_mark=vq-next-$$\n"
               "      vq_want=\n"
               "      set --\n"
               "      for vq_line in $vq_panes; do\n"
               "        vq_pp=${vq_line%% *}\n"
               "        vq_rest=${vq_line#* }\n"
               "        vq_dead=${vq_rest%% *}\n"
               "        vq_ss=${vq_rest#* }\n"
               "        case $vq_pp in ''|*[!0-9]*) continue ;; esac\n"
               "        [ \"$vq_dead\" = 0 ] || continue\n"
               "        vq_count=$((vq_count + 1))\n"
               "        vq_want=\"$vq_want$vq_pp $vq_ss$vq_nl\"\n"
               "        vq_target \"$vq_ss\"\n"
               "        [ $# -eq 0 ] || set -- \"$@\" ';'\n"
               "        set -- \"$@\" show-environment -t \"$vq_tg\" ';' display-message -p -t \"$vq_tg\" \"$vq_mark\"\n"
               "      done\n"
               "      if [ $# -gt 0 ] && vq_envs=$(\"$vq_tm\" -u -S \"$vq_sock\" \"$@\" 2>/dev/null); then\n"
               "        vq_role= vq_key=\n"
               "        for vq_var in $vq_envs; do\n"
               "          case $vq_var in\n"
               "            \"$vq_mark\")\n"
               "              vq_line=${vq_want%%\"$vq_nl\"*}\n"
               "              vq_want=${vq_want#*\"$vq_nl\"}\n"
               "              vq_pp=${vq_line%% *} vq_ss=${vq_line#* }\n"
               "              vq_row\n"
               "              vq_role= vq_key= ;;\n"
               "            CORVANE_ROLE=*) vq_role=${vq_var#CORVANE_ROLE=} ;;\n"
               "            CORVANE_SESSION_KEY=*) vq_key=${vq_var#CORVANE_SESSION_KEY=} ;;\n"
               "          esac\n"
               "        done\n"
               "      else\n"
               "        for vq_line in $vq_want; do\n"
               "          vq_pp=${vq_line%% *} vq_ss=${vq_line#* }\n"
               "          vq_target \"$vq_ss\"\n"
               "          vq_env_of \"$(\"$vq_tm\" -u -S \"$vq_sock\" show-environment -t \"$vq_tg\" 2>/dev/null)\"\n"
               "          vq_row\n"
               "        done\n"
               "      fi\n"
               "      IFS=$vq_ifs\n"
               "      case $vq_flags in *f*) ;; *) set +f ;; esac\n"
               "    fi\n"
               "    vq_counted=yes\n"
               "  fi\n"
               "  [ \"$vq_print\" != print ] || printf '%s' \"$vq_rows\"\n"
               "}\n"
               "vq_bound() {\n"
               "  vq_bcount=0\n"
               "  [ -d \"$vq_rt/launches\" ] || return 0\n"
               "  for vq_bd in \"$vq_rt/launches\"/*; do\n"
               "    [ -f \"$vq_bd/pid\" ] || continue\n"
               "    vq_bp=\n"
               "    { IFS= read -r vq_bp <\"$vq_bd/pid\"; } 2>/dev/null\n"
               "    case $vq_bp in %2) continue ;; esac\n"
               // A launch's process that ended unreaped holds nothing there any more.
               "    kill -s 0 \"$vq_bp\" 2>/dev/null && ! vq_zp \"$vq_bp\" || continue\n"
               "    vq_bcount=$((vq_bcount + 1))\n"
               "    [ \"$1\" != print ] || printf 'bound\\t%s\\t%s\\n' \"$(vq_flat \"${vq_bd##*/}\")\" \"$vq_bp\"\n"
               "  done\n"
               "}\n"
               "vq_report() {\n"
               "  if [ \"$vq_server\" = unreadable ]; then\n"
               "    printf 'server\\tunreadable\\t%s\\n' \"$(vq_flat \"$vq_why\")\"\n"
               "  else\n"
               "    printf 'server\\t%s\\n' \"$vq_server\"\n"
               "  fi\n"
               "  vq_live print\n"
               "  vq_bound print\n"
               "}\n"
               "vq_letgo() {\n"
               "  \"$vq_tm\" -u -S \"$vq_sock\" kill-server >/dev/null 2>&1\n"
               "  vq_end_in 3\n"
               "  vq_naps=0\n"
               "  while :; do\n"
               "    vq_read\n"
               "    [ \"$vq_server\" != none ] || break\n"
               "    [ \"$(date +%s)\" -lt \"$vq_e\" ] || break\n"
               "    vq_nap\n"
               "  done\n"
               "}\n"
               "vq_read\n")
        .arg(candidates.join(u' '), QLatin1String(HostingScriptParts::notAPid), HostedLaunch::programPidFormat);
}

// Finds what runs in front of each shell, both the live shell panes and the given shells that have
// connections of their own. The front lines come out before the report's server line, which the
// parser allows since it takes records in any order.
QString lookStep(const QList<qint32>& boundShells, const QString& procRoot) {
    QStringList ids;
    for (const qint32 pid : boundShells) ids << QString::number(pid);
    // The process name in a stat line may hold spaces and brackets, so everything up to the last
    // ") " is cut before splitting. "412 (my sh) S 1 412 412 34816 530" leaves group 412 as the
    // third word and the terminal's foreground group 530 as the sixth. They differ, so the name of
    // process 530 is reported for shell 412. Equal groups mean the shell itself is in front, and
    // -1 means it has no terminal; neither gives a line. Where the stat file cannot be read, ps
    // supplies the same two groups.
    return QStringLiteral(
               "vq_proc=%1\n"
               "vq_front() {\n"
               "  for vq_fp in $1; do\n"
               "    case $vq_fp in ''|0|1|*[!0-9]*) continue ;; esac\n"
               "    if [ -r \"$vq_proc/$vq_fp/stat\" ]; then\n"
               "      vq_fs=\n"
               "      { IFS= read -r vq_fs <\"$vq_proc/$vq_fp/stat\"; } 2>/dev/null\n"
               "      vq_fs=${vq_fs##*) }\n"
               "      set -- $vq_fs\n"
               "      vq_fg=$3 vq_ft=$6\n"
               "    else\n"
               "      set -- $(ps -o pgid=,tpgid= -p \"$vq_fp\" 2>/dev/null)\n"
               "      vq_fg=$1 vq_ft=$2\n"
               "    fi\n"
               "    case $vq_ft in ''|-*|0|*[!0-9]*) continue ;; esac\n"
               "    [ \"$vq_ft\" != \"$vq_fg\" ] || continue\n"
               "    vq_fc=\n"
               "    if [ -r \"$vq_proc/$vq_ft/comm\" ]; then\n"
               "      { IFS= read -r vq_fc <\"$vq_proc/$vq_ft/comm\"; } 2>/dev/null\n"
               "    else\n"
               "      vq_fc=$(ps -o comm= -p \"$vq_ft\" 2>/dev/null)\n"
               "      vq_fc=${vq_fc##*/}\n"
               "    fi\n"
               "    vq_fc=$(vq_flat \"$vq_fc\")\n"
               "    printf 'front\\t%s\\t%s\\n' \"$vq_fp\" \"${vq_fc:-a program}\"\n"
               "  done\n"
               "}\n"
               "vq_live\n"
               "vq_shells=\"$vq_shells \"%2\n"
               "vq_front \"$vq_shells\"\n")
        .arg(singleQuoted(procRoot), singleQuoted(ids.join(u' ')));
}

// A start identity as the probe reports it, in the form vq_start prints: a Mac's five words joined by "_".
QString items(const QList<RemoteHostingScripts::BoundProcess>& processes) {
    // Spaces separate the items in the shell's lists, so none may remain inside a start identity.
    // Process 412 started at "88231" becomes 412=88231, and a Mac's "Mon Jan 1 10:00:00 2024"
    // becomes Mon_Jan_1_10:00:00_2024 after the equals sign. The joined form has to equal what
    // vq_startv reads there, or the process is taken for another one and gets no signal.
    QStringList words;
    for (const auto& process : processes) {
        words << QString::number(process.pid) + u'=' +
                     process.start.split(u' ', Qt::SkipEmptyParts).join(u'_');
    }
    return singleQuoted(words.join(u' '));
}

// Ends the given processes and the live shell panes, and with agentsToo the live agent panes as
// well. Live panes are dated before the first signal, so each later round can tell whether a pid
// still names the same process: an item 412=88231 whose start now reads 90417 gets nothing. When
// the present start comes back empty, the group is still signalled, so that children which
// outlived their leader are reached, but the pid alone is not.
QString stopStep(const RemoteHostingScripts::RemovalStep& step) {
    // vq_until bounds the waits together: with a grace of 5 it is 3 * 5 + 3 = 18 seconds ahead,
    // three seconds for clients to leave and five for each of three rounds. An interactive shell
    // such as bash ignores TERM, which is why shells get KILL in the second round. The set +f near
    // the end must come before the report, because vq_bound finds the launches by a glob and would
    // otherwise list none. The vq_read after it drops the count taken before the signals, so the
    // report tells what is left.
    return HostingScriptParts::startIdentityFunction() + HostingScriptParts::groupSignalFunction() +
           RemoteHostingScripts::deadPaneResetFunction(QStringLiteral("\"$vq_tm\" -u -S \"$vq_sock\"")) +
           QStringLiteral(
               "vq_until=$(($(date +%s) + %1))\n"
               // Items are "pid=start identity"; globbing stays off while lists are split.
               "set -f\n"
               "vq_dated() {\n"
               "  vq_dl=\n"
               "  for vq_di in $1; do\n"
               "    case $vq_di in 0|1|*[!0-9]*) continue ;; esac\n"
               "    vq_startv \"$vq_di\"\n"
               "    vq_dl=\"$vq_dl $vq_di=$vq_sv\"\n"
               "  done\n"
               "}\n"
               "vq_proved() {\n"
               "  case $1 in *=*) ;; *) return 1 ;; esac\n"
               "  vq_g=${1%%=*} vq_w=${1#*=}\n"
               "  case $vq_g in ''|0|1|*[!0-9]*) return 1 ;; esac\n"
               "  vq_startv \"$vq_g\"\n"
               "  vq_n=$vq_sv\n"
               "}\n"
               "vq_sig() {\n"
               "  vq_sn=$1\n"
               "  for vq_i in $2; do\n"
               "    vq_proved \"$vq_i\" || continue\n"
               "    if [ -z \"$vq_n\" ] || [ \"$vq_n\" = \"$vq_w\" ]; then\n"
               "      vq_kg \"$vq_sn\" \"$vq_g\" && continue\n"
               "    fi\n"
               "    if [ -n \"$vq_w\" ] && [ \"$vq_n\" = \"$vq_w\" ]; then kill -s \"$vq_sn\" \"$vq_g\" 2>/dev/null; fi\n"
               "  done\n"
               "}\n"
               // Panes that died stay zombies until tmux reaps them: those have ended. tmux reaps at once, so
               // the whole process table is read only for a group still there at a later look.
               // A group found all zombies stays so: its zombies may wait for a parent that never reaps.
               "vq_ended=' '\n"
               "vq_alive() {\n"
               "  vq_zk=\n"
               "  for vq_i in $1; do\n"
               "    vq_proved \"$vq_i\" || continue\n"
               "    if [ -z \"$vq_n\" ] || [ \"$vq_n\" = \"$vq_w\" ]; then\n"
               "      case $vq_ended in\n"
               "        *\" $vq_g \"*) ;;\n"
               "        *)\n"
               "          if vq_kg 0 \"$vq_g\"; then\n"
               "            [ \"$vq_naps\" -gt 0 ] || return 0\n"
               "            vq_zg \"$vq_g\" || return 0\n"
               "            vq_ended=\"$vq_ended$vq_g \"\n"
               "          fi ;;\n"
               "      esac\n"
               "    fi\n"
               "    if [ -n \"$vq_w\" ] && [ \"$vq_n\" = \"$vq_w\" ] && kill -s 0 \"$vq_g\" 2>/dev/null; then\n"
               "      vq_zp \"$vq_g\" || return 0\n"
               "    fi\n"
               "  done\n"
               "  return 1\n"
               "}\n"
               // The clients of the sessions whose panes are to be stopped leave them while those panes still
               // run: a client that leaves a dead pane which turned focus reporting on crashes tmux before 3.5.
               // A session whose clients do not go is killed, its panes still running.
               "vq_leave() {\n"
               "  [ \"$vq_server\" = listed ] || return 0\n"
               "  vq_lvs=\n"
               "  vq_lvf=$-\n"
               "  set -f\n"
               "  vq_lvi=$IFS\n"
               "  IFS=$vq_nl\n"
               "  for vq_line in $vq_panes; do\n"
               "    vq_pp=${vq_line%% *}\n"
               "    vq_rest=${vq_line#* }\n"
               "    vq_ss=${vq_rest#* }\n"
               "    case $vq_pp in ''|*[!0-9]*) continue ;; esac\n"
               "    case \" $1 \" in *\" $vq_pp=\"*) ;; *) continue ;; esac\n"
               "    vq_target \"$vq_ss\"\n"
               "    case $vq_nl$vq_lvs in *\"$vq_nl$vq_tg$vq_nl\"*) continue ;; esac\n"
               "    vq_drun every -s \"$vq_tg\" detach-client -s \"$vq_tg\"\n"
               "    vq_lvs=$vq_lvs$vq_tg$vq_nl\n"
               "  done\n"
               "  vq_end_in 3\n"
               "  vq_naps=0\n"
               "  for vq_tg in $vq_lvs; do\n"
               "    while vq_c=$(\"$vq_tm\" -u -S \"$vq_sock\" list-clients -t \"$vq_tg\" -F x 2>/dev/null) && [ -n \"$vq_c\" ]; do\n"
               "      if [ \"$(date +%s)\" -ge \"$vq_e\" ]; then\n"
               "        vq_drun every -s \"$vq_tg\" kill-session -t \"$vq_tg\"\n"
               "        break\n"
               "      fi\n"
               "      vq_nap\n"
               "    done\n"
               "  done\n"
               "  IFS=$vq_lvi\n"
               "  case $vq_lvf in *f*) ;; *) set +f ;; esac\n"
               "}\n"
               // True once everything given has ended; false when the grace ran out first.
               "vq_wait() {\n"
               "  vq_end_in %2\n"
               "  vq_naps=0\n"
               "  while vq_alive \"$1\"; do\n"
               "    [ \"$(date +%s)\" -lt \"$vq_e\" ] || return 1\n"
               "    vq_nap\n"
               "  done\n"
               "}\n"
               "vq_live\n"
               "%3"
               "vq_dated \"$vq_agents\"\n"
               "vq_agents=\"$vq_dl \"%4\n"
               "vq_dated \"$vq_shells\"\n"
               "vq_shells=\"$vq_dl \"%5\n"
               "vq_all=\"$vq_agents $vq_shells\"\n"
               // Dead panes first, those of sessions left running too, whose viewers end after the removal.
               "[ \"$vq_server\" != listed ] || vq_drun dead -a -\n"
               "vq_leave \"$vq_all\"\n"
               "vq_sig HUP \"$vq_all\"\n"
               "if ! vq_wait \"$vq_all\"; then\n"
               "  vq_sig TERM \"$vq_agents\"\n"
               "  vq_sig KILL \"$vq_shells\"\n"
               "  if ! vq_wait \"$vq_all\"; then\n"
               "    vq_sig KILL \"$vq_all\"\n"
               "    vq_wait \"$vq_all\"\n"
               "  fi\n"
               "fi\n"
               "set +f\n"
               "vq_read\n"
               "vq_live\n"
               "if [ \"$vq_server\" = listed ] && [ \"$vq_count\" -eq 0 ]; then vq_letgo; fi\n")
               .arg(QString::number(3 * step.graceSeconds + 3), QString::number(step.graceSeconds),
                    step.agentsToo ? QString() : QStringLiteral("vq_agents=''\n"), items(step.agents), items(step.shells));
}

// Deletes vq_rt only when the server is known to be gone and no bound launch lives. An unreadable
// server, or one that outlasts the wait in vq_letgo, leaves the folder with its socket in place.
QString deleteStep() {
    // vq_live has to run first, since it sets the count that decides on ending the server;
    // vq_letgo then reads the server again, and the test below uses that fresh state. rmdir
    // removes the parent only when it is empty, so a corvane folder that still holds another
    // installation's folder stays.
    return QStringLiteral("vq_live\n"
                          "if [ \"$vq_server\" = listed ] && [ \"$vq_count\" -eq 0 ]; then vq_letgo; fi\n"
                          "vq_bound\n"
                          "if [ \"$vq_server\" = none ] && [ \"$vq_bcount\" -eq 0 ]; then\n"
                          "  rm -rf -- \"$vq_rt\"\n"
                          "  rmdir -- \"${vq_rt%/*}\" 2>/dev/null\n"
                          "fi\n");
}

// Gives nothing both for a field that is absent and for one that is no 32-bit number, so callers
// can drop the one record and go on with the rest.
std::optional<qint32> pidField(const QStringList& record, qsizetype at) {
    return at < record.size() ? HostingScriptParts::int32(record[at]) : std::nullopt;
}

} // namespace

// Keeps the order of the answer. Panes whose role was missing or unknown are among them, because
// removalAnswer reads those as agents.
QList<RemoteHostingScripts::RemovalAnswer::Pane> RemoteHostingScripts::RemovalAnswer::agents() const {
    QList<Pane> result;
    for (const Pane& pane : panes)
        if (pane.role == ExecutionRole::agent) result << pane;
    return result;
}

// Mixes in the fields that the defaulted equality compares, so equal answers hash alike. The order
// of panes, launches and fronts counts in both.
size_t RemoteHostingScripts::qHash(const RemovalAnswer& answer, size_t seed) noexcept {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, answer.isAnotherMachine);
    seed = combine(seed, int(answer.server.kind));
    seed = combine(seed, answer.server.why);
    // has_value goes in beside the key's text, so that an absent key and an empty one, which
    // compare as different, also feed the hash differently.
    for (const auto& pane : answer.panes)
        seed = qHashMulti(seed, pane.pid, int(pane.role), pane.session, pane.key.value_or(QString()), pane.key.has_value());
    for (const auto& bound : answer.bound) seed = qHashMulti(seed, bound.execution, bound.pid);
    for (const auto& front : answer.fronts) seed = qHashMulti(seed, front.shell, front.program);
    return combine(seed, answer.deleted);
}

// The order of assembly is fixed by what each part reads. The step's body calls functions defined
// before it, and the report uses the state the step leaves behind.
RemoteScript RemoteHostingScripts::removal(const RemovalStep& step, const RuntimeFolder& folder,
                                           const std::optional<QString>& identity, const QStringList& tmux,
                                           const QString& procRoot) {
    QString body;
    // This has to stand before every other part: the lines after it already query tmux, and the
    // later ones may signal processes or delete files.
    if (identity) body += identityCheck(*identity);
    body += runtimeFolder(folder) + sharedDefinitions(tmux);
    switch (step.kind) {
    case RemovalStep::Kind::look: body += lookStep(step.boundShells, procRoot); break;
    case RemovalStep::Kind::stop: body += stopStep(step); break;
    case RemovalStep::Kind::remove: body += deleteStep(); break;
    }
    body += QStringLiteral("vq_report\n");
    // The folder itself is tested rather than the outcome of rm, so a deletion that was held back
    // and one that failed both print "kept". The -L test catches a symbolic link whose target is
    // gone, which -e alone would miss.
    if (step.kind == RemovalStep::Kind::remove) {
        body += QStringLiteral("if [ -e \"$vq_rt\" ] || [ -L \"$vq_rt\" ]; then printf 'kept\\n'; else printf 'deleted\\n'; fi\n");
    }
    // Printed last, so output that breaks off early lacks it.
    body += QStringLiteral("printf 'end\\n'\n");
    return HostingScriptParts::framed(std::move(body));
}

// Reads the records by their first word and passes over words it does not know, such as "kept",
// which leaves deleted false. In an answer from another machine the server keeps its default kind,
// none, although nobody looked for one; isAnotherMachine has to be consulted before the server.
std::optional<RemoteHostingScripts::RemovalAnswer> RemoteHostingScripts::removalAnswer(const QByteArray& output) {
    const auto records = RemoteHostingScripts::answer(output);
    if (!records) return std::nullopt;
    RemovalAnswer answer;
    for (const QStringList& record : *records) {
        const QString& word = record.first();
        if (word == u"machine") {
            answer.isAnotherMachine = record.size() > 1 && record[1] == u"other";
        } else if (word == u"server") {
            // Only the two exact words count as knowledge of the server. A bare "server" line or
            // an unknown state becomes unreadable, so it cannot pass for "none". From "unreadable"
            // on, the fields after the state are the reason.
            const QString state = record.value(1);
            if (record.size() > 1 && state == u"none") answer.server = RemovalAnswer::Server::none();
            else if (record.size() > 1 && state == u"listed") answer.server = RemovalAnswer::Server::listed();
            else answer.server = RemovalAnswer::Server::unreadable(HostingScriptParts::fieldsFrom(record, 2));
        } else if (word == u"pane" && record.size() >= 4) {
            // A pane line such as "pane, 412, shell, proj, key", with tabs between, needs only its
            // first four fields; the key may be missing. A pid that does not parse costs this line
            // alone.
            const auto pid = pidField(record, 1);
            if (!pid) continue;
            // The same default as in vq_row, which puts every pane whose role is not "shell" among
            // the agents, so the answer and the stop step sort panes alike.
            const ExecutionRole role = fromRaw<ExecutionRole>(record[2]).value_or(ExecutionRole::agent);
            // The key was written encoded, so that a line feed in it could not pose as another line.
            const QString key = SessionMetadata::decoded(HostingScriptParts::fieldsFrom(record, 4));
            // A session without a key prints an empty last field, which becomes an absent key here
            // rather than an empty one.
            answer.panes << RemovalAnswer::Pane{*pid, role, record[3],
                                                key.isEmpty() ? std::nullopt : std::optional<QString>(key)};
        } else if (word == u"bound" && record.size() == 3) {
            // The exact count of three holds because vq_flat has turned tabs in the folder's name
            // into spaces before printing.
            const auto pid = pidField(record, 2);
            if (!pid) continue;
            answer.bound << RemovalAnswer::Bound{record[1], *pid};
        } else if (word == u"front" && record.size() >= 3) {
            const auto pid = pidField(record, 1);
            if (!pid) continue;
            const QString program = HostingScriptParts::fieldsFrom(record, 2);
            // The script already prints "a program" when it could not learn the name, for instance
            // because the process ended between the two reads; an empty field gets the same words
            // here.
            answer.fronts << RemovalAnswer::Front{*pid, program.isEmpty() ? QStringLiteral("a program") : program};
        } else if (word == u"deleted") {
            answer.deleted = true;
        }
    }
    return answer;
}

} // namespace corvane
