/*
 * Composes the sh programs that check, stop and clean up after sessions on another computer, and
 * turns their printed output back into values. The script builders collect shell text in a body
 * that prints `end` last and pass it to HostingScriptParts::framed; nothing here runs a script.
 * `stop` first defines vq_drun from `deadPaneResetFunction`, sends the clients away with it, and
 * then leaves the text of `ladder` running in the background. `clear` combines the same reset
 * function with the text of `sweepLines`. Function definitions have to precede the lines that call
 * them, so the order in which a body is put together matters.
 */
#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/RemoteScripts/HostingScriptParts.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"

#include <QHashFunctions>

#include <algorithm>

namespace corvane {

using RemoteQuoting::singleQuoted;

namespace {

// The first record's first field, of an answer that ended.
std::optional<QString> firstWord(const QByteArray& output) {
    const auto records = RemoteHostingScripts::answer(output);
    if (!records) return std::nullopt;
    // Relies on an answer holding at least one record with at least one field; neither is checked
    // here.
    return records->first().first();
}

QString groupElseProcess(const QString& signal) {
    return HostingScriptParts::groupElseProcessLine(signal);
}

} // namespace

// A given pid wins and the file is then not read at all. Otherwise vq_p starts empty and stays so
// when the file cannot be opened, so the `case` below has a defined value to judge.
RemoteScript RemoteHostingScripts::alive(std::optional<qint32> pid, const QString& pidFile) {
    QString body = QStringLiteral("vq_p=") + (pid ? QString::number(*pid) : QStringLiteral("''")) + u'\n';
    if (!pid) {
        // The braces matter: the shell itself reports a file it cannot open, and only a
        // redirection around the whole group silences that message. The status of `read` is
        // ignored, so a last line without a line feed still counts.
        body += QStringLiteral("{ IFS= read -r vq_p <") + singleQuoted(pidFile) + QStringLiteral("; } 2>/dev/null\n");
    }
    body += HostingScriptParts::zombieFunctions();
    // `arg` works on this literal alone, before it is appended, so a `%1` inside the pid file's
    // path stays as it is. Signal 0 delivers nothing and only tests whether the process could be
    // signalled; a zombie passes that test, hence the second check with vq_zp.
    body += QStringLiteral("case $vq_p in\n"
                           "  %1) printf 'gone\\n' ;;\n"
                           "  *) if kill -s 0 \"$vq_p\" 2>/dev/null && ! vq_zp \"$vq_p\"; then printf 'alive\\n'; else printf 'gone\\n'; fi ;;\n"
                           "esac\n"
                           "printf 'end\\n'\n")
                .arg(QLatin1String(HostingScriptParts::notAPid));
    return HostingScriptParts::framed(std::move(body));
}

// A word other than the two known ones counts as no answer, whereas `stopAnswer` reads every word
// but "stopping" as false.
std::optional<bool> RemoteHostingScripts::aliveAnswer(const QByteArray& output) {
    const auto word = firstWord(output);
    if (!word) return std::nullopt;
    if (*word == u"alive") return true;
    if (*word == u"gone") return false;
    return std::nullopt;
}

// In kill mode the role, the grace and $2 play no part. HUP is ignored first in both modes, so
// that the ladder outlives a hang-up that reaches it as well.
QString RemoteHostingScripts::ladder(ExecutionRole role, StopMode mode, int graceSeconds) {
    if (mode == StopMode::kill) return QStringLiteral("trap '' HUP; ") + groupElseProcess(QStringLiteral("KILL"));
    QStringList lines{QStringLiteral("trap '' HUP")};
    // The last character of each definition is cut because `join` puts a line feed between the
    // entries.
    lines << HostingScriptParts::startIdentityFunction().chopped(1) << HostingScriptParts::groupSignalFunction().chopped(1)
          << HostingScriptParts::zombieFunctions().chopped(1);
    // Without $2 the identity is read once, before the first signal, and later checks compare
    // against it. Take vq_st as A. If the pid now shows A, both vq_same and vq_ours hold. If it
    // shows nothing, the leader has gone but its group may live on, so only vq_ours holds and only
    // the group can be signalled. If it shows B, the pid belongs to another process and both fail.
    // An empty vq_st makes vq_same fail, so an unknown identity never passes as a match.
    lines << QStringLiteral("vq_st=$2; [ -n \"$vq_st\" ] || vq_st=$(vq_start \"$1\")")
          << QStringLiteral("vq_same() { [ -n \"$vq_st\" ] && [ \"$(vq_start \"$1\")\" = \"$vq_st\" ]; }")
          << QStringLiteral("vq_ours() { vq_n=$(vq_start \"$1\"); [ -z \"$vq_n\" ] || [ \"$vq_n\" = \"$vq_st\" ]; }")
          << QStringLiteral("vq_sig() {\n"
                            "  if vq_ours \"$1\" && vq_kg \"$2\" \"$1\"; then return 0; fi\n"
                            "  vq_same \"$1\" && kill -s \"$2\" \"$1\" 2>/dev/null\n"
                            "}")
          // A zombie has ended, though it answers a signal until its parent reaps it.
          << QStringLiteral("vq_alive() {\n"
                            "  vq_zk=\n"
                            "  if vq_ours \"$1\" && vq_kg 0 \"$1\"; then vq_zg \"$1\" || return 0; fi\n"
                            "  vq_same \"$1\" && kill -s 0 \"$1\" 2>/dev/null && ! vq_zp \"$1\"\n"
                            "}")
          // A start identity given by the caller guards the first hang-up too: the pid may already be another's.
          << QStringLiteral("if [ -n \"$2\" ]; then vq_sig \"$1\" HUP; else vq_kg HUP \"$1\" || kill -s HUP \"$1\" 2>/dev/null; fi || exit 0");
    // With a grace of 3 a shell gets HUP, then KILL after 3 seconds; other roles get HUP, TERM
    // after 3 and KILL after 6. An interactive shell ignores TERM, so that step would only
    // lengthen its stop.
    QStringList steps;
    if (role != ExecutionRole::shell) steps << QStringLiteral("TERM");
    steps << QStringLiteral("KILL");
    for (const QString& signal : steps) {
        // The check comes after the sleep and right before the signal, so a program that ended
        // within its grace ends the ladder with no harder signal sent.
        lines << QStringLiteral("sleep ") + QString::number(graceSeconds) << QStringLiteral("vq_alive \"$1\" || exit 0")
              << QStringLiteral("vq_sig \"$1\" ") + signal;
    }
    return lines.join(u'\n');
}

std::optional<bool> RemoteHostingScripts::stopAnswer(const QByteArray& output) {
    const auto word = firstWord(output);
    if (!word) return std::nullopt;
    return *word == u"stopping";
}

// Builds one tmux command line in the positional parameters, back to front. With WHICH "dead" and
// the panes "1 %4" and "0 %7", the words are dead1, which is taken, and dead0, which is skipped;
// the call becomes `if-shell ... %4 ... ; COMMAND`. A failed listing empties the pane list and
// makes the result 1, yet COMMAND still runs. The function works in the caller's shell, so IFS and
// the -f option are saved and put back. `QString::arg` replaces only a percent sign followed by a
// digit, so `%%` reaches the shell unchanged.
QString RemoteHostingScripts::deadPaneResetFunction(const QString& tmux) {
    // Each reset is put in front of what is there already, so that the command given comes last; the pane ids
    // are tmux's own ("%" and digits), and one that is not is passed over.
    return QStringLiteral(
               "vq_drun() {\n"
               "  vq_drw=$1 vq_drs=$2 vq_drt=$3 vq_drx=0\n"
               "  shift 3\n"
               "  if [ \"$vq_drs\" = -a ]; then\n"
               "    vq_drl=$(%1 list-panes -a -F '#{pane_dead} #{pane_id}' 2>/dev/null) || vq_drx=1\n"
               "  else\n"
               "    vq_drl=$(%1 list-panes -s -t \"$vq_drt\" -F '#{pane_dead} #{pane_id}' 2>/dev/null) || vq_drx=1\n"
               "  fi\n"
               "  [ $vq_drx = 0 ] || vq_drl=\n"
               "  vq_drf=$-\n"
               "  set -f\n"
               "  vq_dri=$IFS\n"
               "  IFS='\n"
               "'\n"
               "  for vq_drp in $vq_drl; do\n"
               "    vq_drd=${vq_drp%% *}\n"
               "    vq_drp=${vq_drp#* }\n"
               "    case $vq_drw$vq_drd in every?|dead1) ;; *) continue ;; esac\n"
               "    case $vq_drp in %|%*[!0-9]*|[!%]*) continue ;; esac\n"
               "    vq_drc=\"copy-mode -H -t $vq_drp ; send-keys -R -t $vq_drp\"\n"
               "    if [ $# -gt 0 ]; then\n"
               "      set -- if-shell -F -t \"$vq_drp\" '#{pane_dead}' \"$vq_drc\" ';' \"$@\"\n"
               "    else\n"
               "      set -- if-shell -F -t \"$vq_drp\" '#{pane_dead}' \"$vq_drc\"\n"
               "    fi\n"
               "  done\n"
               "  IFS=$vq_dri\n"
               "  case $vq_drf in *f*) ;; *) set +f ;; esac\n"
               "  [ $# -eq 0 ] || %1 \"$@\" >/dev/null 2>&1 || vq_drx=1\n"
               "  return $vq_drx\n"
               "}\n")
        .arg(tmux);
}

RemoteScript RemoteHostingScripts::stop(const RemoteHeldTmux& server, const QString& session, qint32 pid,
                                        ExecutionRole role, StopMode mode, int graceSeconds, int clientWaitSeconds) {
    const QString tmux = RemoteHostingScripts::tmux(server, false);
    // The leading `=` makes tmux match the session name exactly; without it a name that is merely
    // a prefix of another could hit the wrong session.
    const QString target = singleQuoted(u'=' + session);
    const QString number = QString::number(pid);
    QString body = deadPaneResetFunction(tmux);
    // For pid 412 grep looks for the whole line "412 0". A dead pane gives "412 1" and another
    // process "4120 0", and neither matches. A failed listing leaves vq_now empty and so also
    // answers not-running. The wait loop naps 20 times for 0.01 seconds, then 0.1 at a time, or a
    // full second where `sleep` takes no fractions. All values go into one `arg` call, which never
    // searches inserted text again, so a session name containing `%1` does no harm.
    body += QStringLiteral("vq_now=$(%1 list-panes -s -t %2 -F '%5 #{pane_dead}' 2>/dev/null)\n"
                           "if ! printf '%s\\n' \"$vq_now\" | grep -qxF %3; then\n"
                           "  vq_drun dead -s %2\n"
                           "  printf 'not-running\\nend\\n'\n"
                           "  exit 0\n"
                           "fi\n"
                           // One tmux call: a pane that ended since the look is reset before its clients go.
                           "vq_drun every -s %2 detach-client -s %2\n"
                           // A client leaves its session only once it has answered the detach.
                           "vq_until=$(($(date +%s) + %4))\n"
                           "vq_naps=0\n"
                           "while vq_c=$(%1 list-clients -t %2 -F x 2>/dev/null) && [ -n \"$vq_c\" ]; do\n"
                           "  if [ \"$(date +%s)\" -ge \"$vq_until\" ]; then\n"
                           "    vq_drun every -s %2 kill-session -t %2\n"
                           "    break\n"
                           "  fi\n"
                           "  vq_naps=$((vq_naps + 1))\n"
                           "  if [ $vq_naps -le 20 ]; then sleep 0.01 2>/dev/null || sleep 1; else sleep 0.1 2>/dev/null || sleep 1; fi\n"
                           "done\n")
                .arg(tmux, target, singleQuoted(number + QStringLiteral(" 0")), QString::number(clientWaitSeconds),
                     HostedLaunch::programPidFormat);
    // The word after the script becomes $0, so the pid arrives as $1 and $2 stays unset. An
    // ignored HUP stays ignored across exec. With its streams turned to /dev/null the background
    // job does not hold the output open, so the answer can be read to its end without waiting
    // through the graces.
    body += QStringLiteral("( trap '' HUP; exec /bin/sh -c ") + singleQuoted(ladder(role, mode, graceSeconds)) +
            QStringLiteral(" corvane-stop ") + singleQuoted(number) + QStringLiteral(" ) </dev/null >/dev/null 2>&1 &\n");
    body += QStringLiteral("printf 'stopping\\nend\\n'\n");
    return HostingScriptParts::framed(std::move(body));
}

RemoteScript RemoteHostingScripts::resetDeadPanes(const RemoteHeldTmux& server, const QStringList& sessions) {
    const QString tmux = RemoteHostingScripts::tmux(server, false);
    QString body = deadPaneResetFunction(tmux);
    for (const QString& session : sessions) {
        const QString target = singleQuoted(u'=' + session);
        // The error text decides between the two failures: a missing session or server prints
        // "gone", while any other error prints nothing for that session. A session without dead
        // panes still prints "reset", because vq_drun returns 0 when there was nothing to do.
        body += QStringLiteral("if vq_e=$(%1 has-session -t %2 2>&1); then\n"
                               "  if vq_drun dead -s %2; then printf 'reset\\t%s\\n' %3; fi\n"
                               "else\n"
                               "  case $vq_e in\n"
                               "    \"can't find\"*|\"no server running on\"*|\"error connecting to\"*\"(No such file or directory)\"*)\n"
                               "      printf 'gone\\t%s\\n' %3 ;;\n"
                               "  esac\n"
                               "fi\n")
                    .arg(tmux, target, singleQuoted(session));
    }
    body += QStringLiteral("printf 'end\\n'\n");
    return HostingScriptParts::framed(std::move(body));
}

std::optional<QSet<QString>> RemoteHostingScripts::resetAnswer(const QByteArray& output) {
    const auto records = RemoteHostingScripts::answer(output);
    if (!records) return std::nullopt;
    QSet<QString> reached;
    // The closing "end" record has a single field and is passed over by the size check.
    for (const QStringList& record : *records)
        if (record.size() >= 2 && (record.first() == u"reset" || record.first() == u"gone"))
            reached.insert(HostingScriptParts::fieldsFrom(record, 1));
    return reached;
}

// Presence is hashed beside each value because an absent pid and a pid of 0 are unequal, and
// `value_or` alone would give them the same hash. The fields are the ones the defaulted equality
// compares, so equal clearings hash alike.
size_t RemoteHostingScripts::qHash(const Clearing& clearing, size_t seed) noexcept {
    return qHashMulti(seed, clearing.session.value_or(QString()), clearing.session.has_value(),
                      clearing.pid.value_or(0), clearing.pid.has_value(), clearing.endsSession, clearing.launchFolder);
}

RemoteScript RemoteHostingScripts::clear(const QList<Clearing>& clearings, const std::optional<RemoteHeldTmux>& server,
                                         const std::optional<Sweep>& sweeping) {
    QString body;
    // The reset function is needed only under the condition that gives `kill` a command below; the
    // two tests have to stay in step, or vq_drun would be called undefined.
    if (server && std::any_of(clearings.cbegin(), clearings.cend(), [](const Clearing& clearing) {
            return clearing.session && clearing.endsSession;
        }))
        body += deadPaneResetFunction(RemoteHostingScripts::tmux(*server, false));
    for (const Clearing& clearing : clearings) {
        const QString removal = QStringLiteral("rm -rf -- ") + singleQuoted(clearing.launchFolder);
        // With no session or no server there is nothing to ask tmux, so the folder goes even when
        // a pid was given.
        if (!clearing.session || !server) {
            body += removal + u'\n';
            continue;
        }
        const QString prefix = RemoteHostingScripts::tmux(*server, false);
        const QString target = singleQuoted(u'=' + *clearing.session);
        // Ends in a semicolon, not `&&`, so the folder is deleted even when the session had
        // already gone.
        const QString kill = clearing.endsSession
                                 ? QStringLiteral("vq_drun dead -s ") + target + QStringLiteral(" kill-session -t ") + target +
                                       QStringLiteral("; ")
                                 : QString();
        if (!clearing.pid) {
            body += kill + removal + u'\n';
            continue;
        }
        // A listing that succeeds keeps the folder only if the pane with this pid still runs. When
        // it fails, a second call captures just the error text: stderr goes to the substitution
        // first, and stdout is then thrown away. Only messages that mean no session or no server
        // allow the deletion. Any other text keeps the folder, as does an empty one from a second
        // call that succeeds after all.
        body += QStringLiteral(
                    "if vq_o=$(%1 list-panes -s -t %2 -F '%7 #{pane_dead}' 2>/dev/null); then\n"
                    "  if printf '%s\\n' \"$vq_o\" | grep -qxF %3; then vq_keep=yes; else vq_keep=no; fi\n"
                    "else\n"
                    "  vq_e=$(%1 list-panes -s -t %2 -F '#{pane_pid}' 2>&1 >/dev/null)\n"
                    "  case $vq_e in\n"
                    "    \"can't find\"*|\"no server running on\"*) vq_keep=no ;;\n"
                    "    \"error connecting to\"*\"(No such file or directory)\"*) vq_keep=no ;;\n"
                    "    *) vq_keep=yes ;;\n"
                    "  esac\n"
                    "fi\n"
                    "if [ \"$vq_keep\" = yes ]; then printf 'kept\\t%s\\n' %4; else %5%6; fi\n")
                    .arg(prefix, target, singleQuoted(QString::number(*clearing.pid) + QStringLiteral(" 0")),
                         singleQuoted(*clearing.session), kill, removal, HostedLaunch::programPidFormat);
    }
    // Runs after the clearings, so folders they deleted are not in the swept count.
    if (sweeping) body += sweepLines(sweeping->runtimeFolder, sweeping->owned) + u'\n';
    body += QStringLiteral("printf 'end\\n'\n");
    return HostingScriptParts::framed(std::move(body));
}

QString RemoteHostingScripts::sweepLines(const QString& runtimeFolder, const QSet<ExecutionID>& owned) {
    QStringList names;
    for (const ExecutionID& id : owned) names << id.description();
    // A QSet has no fixed order; sorting makes the same set give the same script.
    std::sort(names.begin(), names.end());
    // Spaces at both ends let the pattern `*" $vq_b "*` match whole names only: in " a b " both a
    // and b are found as entire words. An empty set gives just two spaces, which no folder name of
    // the UUID shape can match.
    const QString ownedWord = singleQuoted(u' ' + names.join(u' ') + u' ');
    const QString launches = singleQuoted(runtimeFolder + QStringLiteral("/launches"));
    // Eight, four, four, four and twelve characters: a UUID's shape.
    const QString uuidShape = QStringList{QString(8, u'?'), QString(4, u'?'), QString(4, u'?'), QString(4, u'?'),
                                          QString(12, u'?')}
                                  .join(u'-');
    // The shape test takes any characters in the groups, not only hex digits. A folder goes when
    // it has no pid file, or when the file's first line is no pid or names a process that is a
    // zombie or cannot be signalled. The inner `-d` test also covers an empty launches folder,
    // where the unmatched `*` stays literal. Only a deletion that succeeded is counted.
    return HostingScriptParts::zombieFunctions() +
           QStringLiteral("vq_n=0\n"
                          "if [ -d %1 ]; then\n"
                          "  for vq_d in %1/*; do\n"
                          "    [ -d \"$vq_d\" ] || continue\n"
                          "    vq_b=${vq_d##*/}\n"
                          "    case $vq_b in %4) ;; *) continue ;; esac\n"
                          "    case %2 in *\" $vq_b \"*) continue ;; esac\n"
                          "    if [ -f \"$vq_d/pid\" ]; then\n"
                          "      vq_q=\n"
                          "      { IFS= read -r vq_q <\"$vq_d/pid\"; } 2>/dev/null\n"
                          "      case $vq_q in %3) ;; *) kill -s 0 \"$vq_q\" 2>/dev/null && ! vq_zp \"$vq_q\" && continue ;; esac\n"
                          "    fi\n"
                          "    rm -rf -- \"$vq_d\" && vq_n=$((vq_n + 1))\n"
                          "  done\n"
                          "fi\n"
                          "printf 'swept\\t%s\\n' \"$vq_n\"")
        .arg(launches, ownedWord, QLatin1String(HostingScriptParts::notAPid), uuidShape);
}

} // namespace corvane
