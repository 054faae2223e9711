#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"

#include "CorvaneCore/Platform/HostedLaunch.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/RemoteScripts/HostingScriptParts.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"

#include <QHashFunctions>

namespace corvane {

using RemoteQuoting::singleQuoted;

namespace {

// The answer's first record, when it ended.
std::optional<QStringList> firstProbeRecord(const QByteArray& output) {
    const auto records = RemoteHostingScripts::answer(output);
    if (!records) return std::nullopt;
    return records->first();
}

// Reads /proc/PID/stat's first line into vq_s and leaves the words after the command name as $1...
QString procStatWords(qint32 pid) {
    return QStringLiteral("vq_s=\n"
                          "{ IFS= read -r vq_s </proc/%1/stat; } 2>/dev/null\n")
        .arg(pid);
}

} // namespace

RemoteScript RemoteHostingScripts::panes(const RemoteHeldTmux& server, bool nudgeReaping) {
    const QString prefix = RemoteHostingScripts::tmux(server, false);
    const QString format = singleQuoted(QStringLiteral("#{session_name} ") + HostedLaunch::programPidFormat +
                                        QStringLiteral(" #{pane_dead} #{pane_dead_status} #{pane_dead_signal}"));
    const QString nudge =
        nudgeReaping ? QStringLiteral("if [ -e %1 ]; then\n"
                                      "  vq_n=$(%2 list-sessions -F '#{pid}' 2>/dev/null)\n"
                                      "  vq_n=${vq_n%%[!0-9]*}\n"
                                      "  [ -z \"$vq_n\" ] || kill -s CHLD \"$vq_n\" 2>/dev/null\n"
                                      "fi\n")
                           .arg(singleQuoted(server.socket), prefix)
                     : QString();
    return HostingScriptParts::framed(
        nudge +
        QStringLiteral("if [ ! -e %1 ]; then\n"
                       "  printf 'state\\tno-server\\n'\n"
                       "elif vq_o=$(%2 list-panes -a -F %3 2>/dev/null); then\n"
                       "  printf 'state\\tok\\n'\n"
                       // Split at line feeds alone, so each line stays as it is; empty ones fall away.
                       "  vq_ifs=$IFS\n"
                       "  IFS='\n"
                       "'\n"
                       "  set -f\n"
                       "  vq_a=\n"
                       "  for vq_l in $vq_o; do vq_a=\"${vq_a}pane\t$vq_l\n"
                       "\"; done\n"
                       "  IFS=$vq_ifs\n"
                       "  printf '%s' \"$vq_a\"\n"
                       "else\n"
                       "  vq_e=$(%2 list-panes -a -F %3 2>&1 >/dev/null)\n"
                       "  case $vq_e in\n"
                       "    \"no server running on\"*|\"error connecting to\"*\"(No such file or directory)\"*)\n"
                       "      printf 'state\\tno-server\\n' ;;\n"
                       "    *) printf 'state\\tfailed\\t%s\\n' \"$(printf '%s' \"$vq_e\" | tr '\\t\\n' '  ')\" ;;\n"
                       "  esac\n"
                       "fi\n"
                       "printf 'end\\n'\n")
            .arg(singleQuoted(server.socket), prefix, format));
}

std::optional<QHash<QString, QList<RemotePane>>> RemoteHostingScripts::paneListing(const QByteArray& output) {
    // Read as lines, not records: a listing can hold thousands of panes.
    const QString text = QString::fromUtf8(output);
    const auto lines = HostingScriptParts::endedLines(text);
    if (!lines) return std::nullopt;
    std::optional<QStringView> state;
    QHash<QString, QList<RemotePane>> sessions;
    // Most sessions have one pane: growing the table line by line would hash every name again and again.
    sessions.reserve(lines->size());
    for (const QStringView line : *lines) {
        const qsizetype tab = line.indexOf(u'\t');
        const QStringView word = tab < 0 ? line : line.left(tab);
        if (word == u"state") {
            if (tab < 0) {
                state.reset();
            } else {
                const QStringView rest = line.mid(tab + 1);
                const qsizetype next = rest.indexOf(u'\t');
                state = next < 0 ? rest : rest.left(next);
            }
        } else if (word == u"pane" && tab >= 0) {
            // The fields after the first, joined again with tabs, are the rest of the line.
            const QStringView rest = line.mid(tab + 1);
            const qsizetype space = rest.indexOf(u' ');
            if (space < 0) continue;
            const QString session = rest.left(space).toString();
            if (auto pane = RemotePane::read(session, rest.mid(space + 1))) sessions[session].append(std::move(*pane));
        }
    }
    if (state == u"ok") return sessions;
    if (state == u"no-server") return QHash<QString, QList<RemotePane>>{};
    return std::nullopt;
}

RemoteScript RemoteHostingScripts::processStart(qint32 pid, RemoteSystem system) {
    if (system == RemoteSystem::linux) {
        return HostingScriptParts::framed(procStatWords(pid) + QStringLiteral("if [ -z \"$vq_s\" ]; then\n"
                                                               "  printf 'gone\\n'\n"
                                                               "else\n"
                                                               "  vq_s=${vq_s##*) }\n"
                                                               "  set -- $vq_s\n"
                                                               "  case $1 in\n"
                                                               "    Z|X|x) printf 'gone\\n' ;;\n"
                                                               "    *) printf 'alive\\t%s\\n' \"${20}\" ;;\n"
                                                               "  esac\n"
                                                               "fi\n"
                                                               "printf 'end\\n'\n"));
    }
    return HostingScriptParts::framed(QStringLiteral("vq_s=$(TZ=UTC LC_ALL=C ps -o stat=,lstart= -p %1 2>/dev/null)\n"
                                      "set -- $vq_s\n"
                                      "if [ $# -eq 0 ]; then\n"
                                      "  printf 'gone\\n'\n"
                                      "else\n"
                                      "  case $1 in\n"
                                      "    Z*) printf 'gone\\n' ;;\n"
                                      "    *) printf 'alive\\t%s %s %s %s %s\\n' \"$2\" \"$3\" \"$4\" \"$5\" \"$6\" ;;\n"
                                      "  esac\n"
                                      "fi\n"
                                      "printf 'end\\n'\n")
                           .arg(pid));
}

std::optional<RemoteHostingScripts::ProcessStartAnswer>
RemoteHostingScripts::processStartAnswer(const QByteArray& output) {
    const auto record = firstProbeRecord(output);
    if (!record) return std::nullopt;
    if (record->first() == u"alive") return ProcessStartAnswer::alive(HostingScriptParts::fieldsFrom(*record, 1));
    if (record->first() == u"gone") return ProcessStartAnswer::gone();
    return std::nullopt;
}

size_t RemoteHostingScripts::qHash(const BoundProcess& process, size_t seed) noexcept {
    return qHashMulti(seed, process.pid, process.start);
}

RemoteScript RemoteHostingScripts::foreground(qint32 shellPid, RemoteSystem system) {
    // The groups and the foreground leader's name, in the system's own way; the decisions are shared.
    QString body;
    if (system == RemoteSystem::linux) {
        body = procStatWords(shellPid) + QStringLiteral("[ -n \"$vq_s\" ] || { printf 'gone\\nend\\n'; exit 0; }\n"
                                                        "vq_s=${vq_s##*) }\n"
                                                        "set -- $vq_s\n"
                                                        "vq_g=$3 vq_t=$6\n");
    } else {
        body = QStringLiteral("vq_s=$(ps -o pgid=,tpgid= -p %1 2>/dev/null)\n"
                              "set -- $vq_s\n"
                              "[ $# -gt 0 ] || { printf 'gone\\nend\\n'; exit 0; }\n"
                              "vq_g=$1 vq_t=$2\n")
                   .arg(shellPid);
    }
    body += QStringLiteral("case $vq_t in ''|-*|0|*[!0-9]*) vq_t= ;; esac\n"
                           "if [ -n \"$vq_t\" ] && [ \"$vq_t\" != \"$vq_g\" ]; then\n");
    if (system == RemoteSystem::linux) {
        body += QStringLiteral("  vq_c=\n"
                               "  { IFS= read -r vq_c <\"/proc/$vq_t/comm\"; } 2>/dev/null\n");
    } else {
        body += QStringLiteral("  vq_c=$(ps -o comm= -p \"$vq_t\" 2>/dev/null)\n"
                               "  vq_c=${vq_c##*/}\n");
    }
    body += QStringLiteral("  vq_c=$(printf '%s' \"$vq_c\" | tr '\\t\\n' '  ')\n"
                           "  printf 'front\\t%s\\n' \"${vq_c:-a program}\"\n"
                           "else\n"
                           "  printf 'prompt\\n'\n"
                           "fi\n"
                           "printf 'end\\n'\n");
    return HostingScriptParts::framed(std::move(body));
}

std::optional<QString> RemoteHostingScripts::foregroundAnswer(const QByteArray& output) {
    const auto record = firstProbeRecord(output);
    if (!record || record->first() != u"front") return std::nullopt;
    const QString program = HostingScriptParts::fieldsFrom(*record, 1);
    return program.isEmpty() ? QStringLiteral("a program") : program;
}

RemoteScript RemoteHostingScripts::viewShown(const RemotePersonsTmux& tmux, const QString& session,
                                             const QString& window, const QString& pane, const QString& view,
                                             int seconds) {
    QString server = singleQuoted(tmux.executable) + QStringLiteral(" -u");
    if (tmux.socket) server += QStringLiteral(" -S ") + singleQuoted(*tmux.socket);
    QString body;
    if (tmux.temporaryDirectory)
        body += QStringLiteral("TMUX_TMPDIR=") + singleQuoted(*tmux.temporaryDirectory) + QStringLiteral("\nexport TMUX_TMPDIR\n");
    body += QStringLiteral(
                "vq_target=%2\n"
                "vq_chan=%3\n"
                "if ! %1 has-session -t \"$vq_target\" 2>/dev/null; then\n"
                "  printf 'missing\\n'\n"
                "else\n"
                "  %1 wait-for \"$vq_chan\" </dev/null >/dev/null 2>&1 &\n"
                "  vq_wp=$!\n"
                // The watch ends the wait when the target goes, or at the deadline: only the viewer's signal
                // ends it well.
                "  (\n"
                "    vq_e=$(($(date +%s) + %4))\n"
                "    while sleep 0.05 2>/dev/null || sleep 1; do\n"
                "      if ! %1 has-session -t \"$vq_target\" 2>/dev/null || [ \"$(date +%s)\" -ge \"$vq_e\" ]; then\n"
                "        kill -s KILL \"$vq_wp\" 2>/dev/null\n"
                "        exit 0\n"
                "      fi\n"
                "    done\n"
                "  ) </dev/null >/dev/null 2>&1 &\n"
                "  vq_d=$!\n"
                "  if wait \"$vq_wp\"; then vq_o=shown; else vq_o=gone; fi\n"
                "  kill \"$vq_d\" 2>/dev/null\n"
                "  printf '%s\\n' \"$vq_o\"\n"
                "fi\n"
                "printf 'end\\n'\n")
                .arg(server, singleQuoted(u'=' + session + u':' + window + u'.' + pane), singleQuoted(view),
                     QString::number(seconds));
    return HostingScriptParts::framed(std::move(body));
}

std::optional<RemoteHostingScripts::ViewShown> RemoteHostingScripts::viewShownAnswer(const QByteArray& output) {
    const auto record = firstProbeRecord(output);
    if (!record) return std::nullopt;
    const QString& word = record->first();
    if (word == u"shown") return ViewShown::shown;
    if (word == u"missing") return ViewShown::missing;
    if (word == u"gone") return ViewShown::gone;
    return std::nullopt;
}

} // namespace corvane
