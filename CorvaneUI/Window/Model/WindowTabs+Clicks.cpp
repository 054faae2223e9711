// Clicks on tabs and open-session rows that select several tabs, and the selection they make.
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QGuiApplication>

#include <algorithm>

namespace corvane {

TabsView::TabClick TabsView::tabClick(Qt::KeyboardModifiers modifiers) {
    // Control is tested first, so Ctrl and Shift together toggle one tab instead of extending a
    // range.
    if (modifiers & Qt::ControlModifier) return TabClick::toggle;
    if (modifiers & Qt::ShiftModifier) return TabClick::extend;
    return TabClick::open;
}

TabsView::TabClick TabsView::currentTabClick() {
    return tabClick(QGuiApplication::keyboardModifiers());
}

void WindowTabs::clickTab(const SessionSummary& summary, TabClick click) {
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    QList<SessionKey> order;
    order.reserve(sessions.size());
    for (const SessionSummary& session : sessions)
        order.append(session.key());

    // The stored selection can still hold keys of tabs that have closed. They are dropped first,
    // so that the toggle below sees an empty selection when no selected tab is left.
    QSet<SessionKey> selection = tabSelection();
    for (auto it = selection.begin(); it != selection.end();)
        it = order.contains(*it) ? std::next(it) : selection.erase(it);
    if (selection != tabSelection()) setTabSelection(selection);

    const SessionKey clicked = summary.key();
    const std::optional<SessionSummary> front = openSession();
    switch (click) {
    case TabClick::open:
        clearTabSelection();
        m_tabSelectionAnchor = clicked;
        open(summary, true);
        return;
    case TabClick::toggle:
        // The first Ctrl-click takes the front tab along with the clicked one.
        if (selection.isEmpty() && front && front->key() != clicked && order.contains(front->key()))
            selection.insert(front->key());
        // remove() reports whether the key was there, which makes this a toggle. With front A and
        // nothing selected, a click on C gives {A, C}; a second click on C gives {A}.
        if (!selection.remove(clicked)) selection.insert(clicked);
        setTabSelection(selection);
        m_tabSelectionAnchor = clicked;
        return;
    case TabClick::extend: {
        std::optional<SessionKey> start = m_tabSelectionAnchor;
        if (!start || !order.contains(*start)) start = front ? std::optional(front->key()) : std::nullopt;
        const qsizetype from = start ? order.indexOf(*start) : -1;
        const qsizetype to = order.indexOf(clicked);
        // Without a starting tab, or with a clicked row that is not among the open sessions, there
        // is no range: the clicked key alone is selected and becomes the anchor.
        if (from < 0 || to < 0) {
            setTabSelection(QSet<SessionKey>{clicked});
            m_tabSelectionAnchor = clicked;
            return;
        }
        QSet<SessionKey> range;
        for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
            range.insert(order[i]);
        // Replaces the earlier selection instead of adding to it. With tabs A to E and anchor B, a
        // click on D selects {B, C, D} and a click on A selects {A, B}.
        setTabSelection(range);
        return;
    }
    }
}

bool WindowTabs::isTabSelected(const SessionSummary& summary) const {
    return tabSelection().contains(summary.key());
}

QList<SessionSummary> WindowTabs::selectedTabs() const {
    const QSet<SessionKey> selection = tabSelection();
    QList<SessionSummary> selected;
    if (selection.isEmpty()) return selected;
    // Walks the open sessions, not the set, so the result comes in tab order and keys without a
    // tab drop out.
    for (const SessionSummary& session : m_openSessions.sessions())
        if (selection.contains(session.key())) selected.append(session);
    return selected;
}

QList<SessionSummary> WindowTabs::gridTargets(const SessionSummary& summary) const {
    const QList<SessionSummary> selected = selectedTabs();
    const bool inSelection =
        std::any_of(selected.cbegin(), selected.cend(),
                    [&](const SessionSummary& session) { return session.key() == summary.key(); });
    // A tab outside the selection is acted on alone, even while others are selected.
    return inSelection ? selected : QList<SessionSummary>{summary};
}

QList<SessionSummary> WindowTabs::gridTargetsForMenu() const {
    QList<SessionSummary> selected = selectedTabs();
    if (!selected.isEmpty()) return selected;
    const std::optional<SessionSummary> front = openSession();
    if (!front) return {};
    // Returns the listed entry, not the front's own record; a front session without a tab gives an
    // empty list.
    for (const SessionSummary& session : m_openSessions.sessions())
        if (session.key() == front->key()) return {session};
    return {};
}

} // namespace corvane
