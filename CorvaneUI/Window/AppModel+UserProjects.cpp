/*
 * Resolves a dropped key to sessions: the whole list selection if the key is one of several
 * selected, otherwise the one row with that key.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Window/Model/Tabs.h"

namespace corvane {

QList<SessionSummary> AppModel::sessionsForDrop(const SessionKey& key) const {
    const QSet<SessionKey> selection = m_tabs->listSelection();
    if (selection.size() > 1)
        for (const SessionKey& selected : selection)
            if (selected.rawValue() == key.rawValue()) return m_tabs->selectedSessions();
    const QString raw = key.rawValue();
    // The first source that knows the key wins; an unknown key gives an empty list.
    for (const QList<SessionSummary>& rows : {m_browser->rows(), m_projectMembers->rows(), m_openSessions.sessions()})
        for (const SessionSummary& row : rows)
            if (row.key().rawValue() == raw) return {row};
    return {};
}

} // namespace corvane
