#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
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
    return records->first().first();
}

QString groupElseProcess(const QString& signal) {
    return HostingScriptParts::groupElseProcessLine(signal);
}

} // namespace

RemoteScript RemoteHostingScripts::alive(std::optional<qint32> pid, const QString& pidFile) {
    QString body = QStringLiteral("vq_p=") + (pid ? QString::number(*pid) : QStringLiteral("''")) + u'\n';
    if (!pid) {
        body += QStringLiteral("{ IFS= read -r vq_p <") + singleQuoted(pidFile) + QStringLiteral("; } 2>/dev/null\n");
    }
    body += HostingScriptParts::zombieFunctions();
    body += QStringLiteral("case $vq_p in\n"
                           "  %1) printf 'gone\\n' ;;\n"
                           "  *) if kill -s 0 \"$vq_p\" 2>/dev/null && ! vq_zp \"$vq_p\"; then printf 'alive\\n'; else printf 'gone\\n'; fi ;;\n"
                           "esac\n"
                           "printf 'end\\n'\n")
                .arg(QLatin1String(HostingScriptParts::notAPid));
    return HostingScriptParts::framed(std::move(body));
}

std::optional<bool> RemoteHostingScripts::aliveAnswer(const QByteArray& output) {
    const auto word = firstWord(output);
    if (!word) return std::nullopt;
    if (*word == u"alive") return true;
    if (*word == u"gone") return false;
    return std::nullopt;
}

QString RemoteHostingScripts::ladder(ExecutionRole role, StopMode mode, int graceSeconds) {
    if (mode == StopMode::kill) return QStringLiteral("trap '' HUP; ") + groupElseProcess(QStringLiteral("KILL"));
    QStringList lines{QStringLiteral("trap '' HUP")};
    lines << HostingScriptParts::startIdentityFunction().chopped(1) << HostingScriptParts::groupSignalFunction().chopped(1)
          << HostingScriptParts::zombieFunctions().chopped(1);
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
    QStringList steps;
    if (role != ExecutionRole::shell) steps << QStringLiteral("TERM");
    steps << QStringLiteral("KILL");
    for (const QString& signal : steps) {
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

size_t RemoteHostingScripts::qHash(const Clearing& clearing, size_t seed) noexcept {
    return qHashMulti(seed, clearing.session.value_or(QString()), clearing.session.has_value(),
                      clearing.pid.value_or(0), clearing.pid.has_value(), clearing.endsSession, clearing.launchFolder);
}

RemoteScript RemoteHostingScripts::clear(const QList<Clearing>& clearings, const std::optional<RemoteHeldTmux>& server,
                                         const std::optional<Sweep>& sweeping) {
    QString body;
    for (const Clearing& clearing : clearings) {
        const QString removal = QStringLiteral("rm -rf -- ") + singleQuoted(clearing.launchFolder);
        if (!clearing.session || !server) {
            body += removal + u'\n';
            continue;
        }
        const QString prefix = RemoteHostingScripts::tmux(*server, false);
        const QString target = singleQuoted(u'=' + *clearing.session);
        const QString kill = clearing.endsSession
                                 ? prefix + QStringLiteral(" kill-session -t ") + target + QStringLiteral(" >/dev/null 2>&1; ")
                                 : QString();
        if (!clearing.pid) {
            body += kill + removal + u'\n';
            continue;
        }
        body += QStringLiteral(
                    "if vq_o=$(%1 list-panes -s -t %2 -F '#{pane_pid} #{pane_dead}' 2>/dev/null); then\n"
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
                         singleQuoted(*clearing.session), kill, removal);
    }
    if (sweeping) body += sweepLines(sweeping->runtimeFolder, sweeping->owned) + u'\n';
    body += QStringLiteral("printf 'end\\n'\n");
    return HostingScriptParts::framed(std::move(body));
}

QString RemoteHostingScripts::sweepLines(const QString& runtimeFolder, const QSet<ExecutionID>& owned) {
    QStringList names;
    for (const ExecutionID& id : owned) names << id.description();
    std::sort(names.begin(), names.end());
    const QString ownedWord = singleQuoted(u' ' + names.join(u' ') + u' ');
    const QString launches = singleQuoted(runtimeFolder + QStringLiteral("/launches"));
    // Eight, four, four, four and twelve characters: a UUID's shape.
    const QString uuidShape = QStringList{QString(8, u'?'), QString(4, u'?'), QString(4, u'?'), QString(4, u'?'),
                                          QString(12, u'?')}
                                  .join(u'-');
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
