/*
 * Words the source of a clipboard copy by looking for the execution among the running sessions
 * first and then among the shells that belong to them.
 */
#include "CorvaneUI/Window/Model/RunningSessions.h"

#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"

namespace corvane {

namespace {

QString copyQuoted(const QString& name) {
    return QStringLiteral("“") + name + QStringLiteral("”");
}

} // namespace

QString RunningSessions::programCopySource(const ExecutionID& execution) const {
    const SessionRunner* runner = this->runner();
    if (!runner) return QStringLiteral("A session");
    const QHash<SessionKey, SessionRunner::Running>& running = runner->running();
    // The hash is keyed by session, so finding an execution id takes a walk through its entries.
    for (const SessionRunner::Running& entry : running)
        if (entry.execution.id == execution) return copyQuoted(entry.displayName);
    if (const std::optional<SessionKey> owner = runner->shells().owner(execution)) {
        const auto beside = running.constFind(*owner);
        // A shell can have an owner that is no longer running, and then there is no name to quote.
        if (beside == running.cend()) return QStringLiteral("A terminal");
        return QStringLiteral("A terminal beside ") + copyQuoted(beside->displayName);
    }
    return QStringLiteral("A session");
}

} // namespace corvane
