/*
 * Judges processes by their argument vectors first and consults the process table only for pids
 * whose arguments could not be read. The single-pid question goes through the same lookup as the
 * set, so the two agree.
 */
#include "CorvaneCore/Processes/CodexService.h"

namespace corvane {

namespace {

QString codexProgramName(const QString& argument) {
    // Skipping empty parts makes "/opt/codex/" give "codex"; an argument of slashes alone comes
    // back whole.
    const QStringList parts = argument.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? argument : parts.last();
}

} // namespace

const QSet<QString>& CodexService::programNames() {
    static const QSet<QString> names{QStringLiteral("codex"), QStringLiteral("codex.js")};
    return names;
}

bool CodexService::isService(const QStringList& arguments) {
    // "codex app-server" matches at index 0, "node /opt/codex.js app-server" at index 1. The first
    // Codex name decides: "codex codex app-server" is false.
    for (qsizetype index = 0; index < std::min<qsizetype>(2, arguments.size()); ++index) {
        if (!programNames().contains(codexProgramName(arguments[index]))) continue;
        return index + 1 < arguments.size() && arguments[index + 1] == QLatin1String("app-server");
    }
    return false;
}

bool CodexService::isServiceExecutable(const QString& executablePath) {
    // Compares whole path components, so a folder named "app-server-daemon-old" does not match.
    return executablePath.split(u'/', Qt::SkipEmptyParts).contains(QLatin1String("app-server-daemon"));
}

QSet<qint32> CodexService::services(const QSet<qint32>& pids, const ProcessInspecting& inspector) {
    QSet<qint32> found;
    QSet<qint32> unreadable;
    for (const qint32 pid : pids) {
        const std::optional<QStringList> arguments = inspector.arguments(pid);
        if (!arguments)
            unreadable.insert(pid);
        else if (isService(*arguments))
            found.insert(pid);
    }
    // One table read serves all unreadable pids, and none is made without them.
    if (unreadable.isEmpty()) return found;
    try {
        for (const RunningProcess& process : inspector.processes({QStringLiteral("codex")}))
            if (unreadable.contains(process.pid) && process.executablePath &&
                isServiceExecutable(*process.executablePath))
                found.insert(process.pid);
    } catch (const std::exception&) {
        // Without the table, the unreadable ones are not known to be the service.
    }
    return found;
}

bool CodexService::isService(qint32 pid, const ProcessInspecting& inspector) {
    return !services({pid}, inspector).isEmpty();
}

} // namespace corvane
