// Clicks on tabs and open-session rows that select several tabs, and the selection they make.
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QGuiApplication>

#include <algorithm>

namespace corvane {

// Control is tested first, so Ctrl and Shift together count as a toggle.
AppModel::TabClick AppModel::tabClick(Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ControlModifier) return TabClick::toggle;
    if (modifiers & Qt::ShiftModifier) return TabClick::extend;
    return TabClick::open;
}

AppModel::TabClick AppModel::currentTabClick() {
    return tabClick(QGuiApplication::keyboardModifiers());
}

void AppModel::clickTab(const SessionSummary& summary, TabClick click) {
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    QList<SessionKey> order;
    order.reserve(sessions.size());
    for (const SessionSummary& session : sessions)
        order.append(session.key());

    QSet<SessionKey> selection = m_tabs->tabSelection();
    // Keys whose tabs have closed since are dropped before the click is applied, and the selection
    // is written back just when this changed it.
    for (auto it = selection.begin(); it != selection.end();)
        it = order.contains(*it) ? std::next(it) : selection.erase(it);
    if (selection != m_tabs->tabSelection()) m_tabs->setTabSelection(selection);

    const SessionKey clicked = summary.key();
    const std::optional<SessionSummary> front = m_tabs->openSession();
    switch (click) {
    case TabClick::open:
        m_tabs->clearTabSelection();
        m_tabSelectionAnchor = clicked;
        m_tabs->open(summary, true);
        return;
    case TabClick::toggle:
        // The first Ctrl-click takes the front tab along with the clicked one.
        if (selection.isEmpty() && front && front->key() != clicked && order.contains(front->key()))
            selection.insert(front->key());
        // remove returns false if the key was absent, which makes this a toggle. With A in front
        // and nothing selected, a Ctrl-click on C gives A and C, and a second one leaves A.
        if (!selection.remove(clicked)) selection.insert(clicked);
        m_tabs->setTabSelection(selection);
        m_tabSelectionAnchor = clicked;
        return;
    case TabClick::extend: {
        std::optional<SessionKey> start = m_tabSelectionAnchor;
        // An anchor whose tab has closed gives way to the front tab.
        if (!start || !order.contains(*start)) start = front ? std::optional(front->key()) : std::nullopt;
        const qsizetype from = start ? order.indexOf(*start) : -1;
        const qsizetype to = order.indexOf(clicked);
        // Without a usable start, or if the clicked session is no tab, the clicked one is selected
        // alone and becomes the anchor.
        if (from < 0 || to < 0) {
            m_tabs->setTabSelection(QSet<SessionKey>{clicked});
            m_tabSelectionAnchor = clicked;
            return;
        }
        QSet<SessionKey> range;
        // The range runs either way and replaces the old selection. An anchor at 3 and a click at
        // 1 select 1 to 3. The anchor stays put, so a following Shift-click at 5 selects 3 to 5.
        for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
            range.insert(order[i]);
        m_tabs->setTabSelection(range);
        return;
    }
    }
}

bool AppModel::isTabSelected(const SessionSummary& summary) const {
    return m_tabs->tabSelection().contains(summary.key());
}

// The result follows the order of the tabs, and selected keys without a tab are skipped.
QList<SessionSummary> AppModel::selectedTabs() const {
    const QSet<SessionKey> selection = m_tabs->tabSelection();
    QList<SessionSummary> selected;
    if (selection.isEmpty()) return selected;
    for (const SessionSummary& session : m_openSessions.sessions())
        if (selection.contains(session.key())) selected.append(session);
    return selected;
}

// A tab inside the selection stands for the whole selection; one outside it stands for itself and
// leaves the selection alone.
QList<SessionSummary> AppModel::gridTargets(const SessionSummary& summary) const {
    const QList<SessionSummary> selected = selectedTabs();
    const bool inSelection =
        std::any_of(selected.cbegin(), selected.cend(),
                    [&](const SessionSummary& session) { return session.key() == summary.key(); });
    return inSelection ? selected : QList<SessionSummary>{summary};
}

QList<SessionSummary> AppModel::gridTargetsForMenu() const {
    QList<SessionSummary> selected = selectedTabs();
    if (!selected.isEmpty()) return selected;
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front) return {};
    // The front is looked up among the tabs, so a front session without a tab gives an empty list.
    for (const SessionSummary& session : m_openSessions.sessions())
        if (session.key() == front->key()) return {session};
    return {};
}

} // namespace corvane
