#include "CorvaneUI/Window/AppModel.h"

#include <QUndoStack>

namespace corvane {

void AppModel::clearTabSelection() {
    // An empty selection stays as it is, so that nothing redraws.
    if (!m_tabSelection.value().isEmpty()) m_tabSelection = QSet<SessionKey>();
}

void AppModel::giveUpFront(const SessionKey& key, const QSet<SessionKey>& avoiding) {
    if (!holds(key)) return;
    QList<SessionKey> order = m_useOrder.value();
    order.removeAll(key);
    m_useOrder = order;
    std::optional<SessionSummary> next;
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    for (const SessionKey& used : order) {
        if (avoiding.contains(used) || isHeldElsewhere(used)) continue;
        const auto entry = std::find_if(sessions.cbegin(), sessions.cend(),
                                        [&](const SessionSummary& session) { return session.key() == used; });
        if (entry == sessions.cend()) continue;
        next = *entry;
        break;
    }
    setOpenSession(next);
    saveWindowState();
}

} // namespace corvane
