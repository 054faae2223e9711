/*
 * Tells Codex's background service from other processes by two kinds of evidence. `services`
 * judges each pid by its arguments first and falls back to the executable path in the process
 * table for those whose arguments cannot be read; `isService` is the same test for one pid.
 */
#include "CorvaneCore/Launching/CodexService.h"

namespace corvane {

namespace {

QString codexProgramName(const QString& argument) {
    // "/" and an empty string have no parts and are returned unchanged, as `last()` needs a
    // non-empty list.
    const auto parts = argument.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? argument : parts.last();
}

} // namespace

const QSet<QString>& CodexService::programNames() {
    static const QSet<QString> names{QStringLiteral("codex"), QStringLiteral("codex.js")};
    return names;
}

bool CodexService::isService(qint32 pid, const ProcessInspecting& inspector) {
    return services({pid}, inspector).contains(pid);
}

QSet<qint32> CodexService::services(const QSet<qint32>& pids, const ProcessInspecting& inspector) {
    QSet<qint32> found;
    QSet<qint32> unread;
    for (const qint32 pid : pids) {
        const auto arguments = inspector.arguments(pid);
        if (!arguments) {
            unread.insert(pid);
        } else if (isServiceArguments(*arguments)) {
            found.insert(pid);
        }
    }
    // The table is read at most once per call, and not at all when every pid's arguments were
    // readable.
    if (unread.isEmpty()) return found;
    QList<RunningProcess> named;
    try {
        named = inspector.processes({QString(processName)});
    } catch (const std::exception&) {
        return found; // a table that cannot be read adds nothing
    }
    for (const auto& process : named) {
        // The table lists processes nobody asked about, and pids already judged by their arguments
        // must not be judged again.
        if (unread.contains(process.pid) && process.executablePath &&
            isServiceExecutablePath(*process.executablePath))
            found.insert(process.pid);
    }
    return found;
}

bool CodexService::isServiceArguments(const QStringList& arguments) {
    for (qsizetype index = 0; index < std::min<qsizetype>(2, arguments.size()); ++index) {
        // Lets an interpreter come first: in "node /opt/codex.js app-server" index 0 is passed
        // over and index 1 decides. Once a Codex name is found the answer is final, so "codex exec
        // app-server" is not the service.
        if (!programNames().contains(codexProgramName(arguments[index]))) continue;
        return index + 1 < arguments.size() && arguments[index + 1] == serviceArgument;
    }
    return false;
}

bool CodexService::isServiceExecutablePath(const QString& path) {
    return path.split(u'/', Qt::SkipEmptyParts).contains(daemonFolder);
}

} // namespace corvane
