/*
 * Names archive changes for menus and the undo stack, picks out a group's archived sessions, and
 * runs the timer that takes the undo bar away.
 */
#include "CorvaneUI/Window/Model/SessionEdits.h"

#include <QPointer>

namespace corvane {

QString SessionEdits::GroupArchive::actionName() const {
    // A group's name wins over the count of its keys.
    if (groupName) return (archived ? QStringLiteral("Archive ") : QStringLiteral("Unarchive ")) + *groupName;
    return bulkTitle(archived ? QStringLiteral("Archive") : QStringLiteral("Unarchive"), keys.size());
}

QString SessionEdits::bulkTitle(const QString& verb, qsizetype count) {
    return verb + u' ' + QString::number(count) + u' ' +
           (count == 1 ? QStringLiteral("Session") : QStringLiteral("Sessions"));
}

QList<SessionSummary> SessionEdits::archivedSessions(const ProjectGroup& group) {
    QList<SessionSummary> archived;
    for (const SessionSummary& session : group.sessions)
        if (session.isArchived()) archived.append(session);
    return archived;
}

void SessionEdits::show(const GroupArchive& change) {
    // Without this the earlier wait would take away the newer bar: with changes at 0 and 6
    // seconds, the bar goes at 16, not at 10.
    if (m_undoBarExpiry) m_undoBarExpiry->cancel();
    m_reversibleGroupArchive = change;
    m_undoBarExpiry = std::make_shared<CancellationSource>();
    // Holds the model weakly: a closed window is not kept for its bar.
    [](QPointer<SessionEdits> self, WallClock& clock, CancellationToken cancelled) -> QCoro::Task<> {
        auto waiting = clock.sleep(undoBarDuration, cancelled);
        const bool waited = co_await std::move(waiting);
        // The token is tested as well, for a cancel that lands after the sleep has ended.
        if (!waited || cancelled.isCancelled() || !self) co_return;
        self->m_reversibleGroupArchive = std::nullopt;
    }(QPointer<SessionEdits>(this), m_clock, m_undoBarExpiry->token());
}

} // namespace corvane
