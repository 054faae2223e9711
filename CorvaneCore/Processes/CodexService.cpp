#include "CorvaneCore/Processes/CodexService.h"

#include "CorvaneModel/Processes/RunningProcess.h"

namespace corvane {

namespace {

QString programNameOf(const QString& argument) {
    const QStringList parts = argument.split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? argument : parts.last();
}

} // namespace

const QSet<QString>& CodexService::programNames() {
    static const QSet<QString> names{QStringLiteral("codex"), QStringLiteral("codex.js")};
    return names;
}

bool CodexService::isService(const QStringList& arguments) {
    // A script's interpreter may come first: the program is the first or the second word, never later.
    for (qsizetype index = 0; index < std::min<qsizetype>(2, arguments.size()); ++index) {
        if (programNames().contains(programNameOf(arguments.at(index))))
            return index + 1 < arguments.size() && arguments.at(index + 1) == QStringLiteral("app-server");
    }
    return false;
}

bool CodexService::isServiceExecutable(const QString& path) {
    return path.split(u'/', Qt::SkipEmptyParts).contains(QStringLiteral("app-server-daemon"));
}

QSet<qint32> CodexService::services(const QSet<qint32>& pids, const ProcessInspecting& inspector) {
    QSet<qint32> found;
    QSet<qint32> unread;
    for (const qint32 pid : pids) {
        const auto arguments = inspector.arguments(pid);
        if (!arguments) unread.insert(pid);
        else if (isService(*arguments)) found.insert(pid);
    }
    if (unread.isEmpty()) return found;
    QList<RunningProcess> named;
    try {
        named = inspector.processes({QStringLiteral("codex")});
    } catch (const std::exception&) {
        return found;
    }
    for (const RunningProcess& process : named) {
        if (unread.contains(process.pid) && process.executablePath && isServiceExecutable(*process.executablePath))
            found.insert(process.pid);
    }
    return found;
}

bool CodexService::isService(qint32 pid, const ProcessInspecting& inspector) {
    return services({pid}, inspector).contains(pid);
}

} // namespace corvane
