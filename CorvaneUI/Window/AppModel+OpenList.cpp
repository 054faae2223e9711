// The open list as one window sees it: clicks that select several tabs, how far an idle tab fades, the live
// state of a row, sorting by activity and the pointer's hold.
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/SessionRows/SessionDate.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QGuiApplication>

#include <algorithm>

namespace corvane {

// -- tab clicks --

AppModel::TabClick AppModel::tabClick(Qt::KeyboardModifiers modifiers) {
    // Ctrl is tested first, so a click with both Ctrl and Shift held toggles the tab and does not
    // extend a range.
    if (modifiers & Qt::ControlModifier) return TabClick::toggle;
    if (modifiers & Qt::ShiftModifier) return TabClick::extend;
    return TabClick::open;
}

AppModel::TabClick AppModel::currentTabClick() {
    // Reads the keys held at the moment of the call, so ask while the click is being handled; a
    // later call may see keys already released.
    return tabClick(QGuiApplication::keyboardModifiers());
}

void AppModel::clickTab(const SessionSummary& summary, TabClick click) {
    // The open list fixes the tab order that a Shift-click range is measured in, so one copy of it
    // serves the whole click.
    const QList<SessionSummary> sessions = m_openSessions.sessions();
    QList<SessionKey> order;
    order.reserve(sessions.size());
    for (const SessionSummary& session : sessions)
        order.append(session.key());

    QSet<SessionKey> selection = m_tabs->tabSelection();
    // Keys whose tab has left the open list are dropped first, or a toggle would carry them on
    // into the new selection. The loop steps with the iterator that erase returns, because the
    // erased one is no longer valid.
    for (auto it = selection.begin(); it != selection.end();)
        it = order.contains(*it) ? std::next(it) : selection.erase(it);
    if (selection != m_tabs->tabSelection()) m_tabs->setTabSelection(selection);

    const SessionKey clicked = summary.key();
    const std::optional<SessionSummary> front = m_tabs->openSession();
    switch (click) {
    case TabClick::open:
        // A plain click ends any multiple selection and becomes the point from which a later
        // Shift-click measures.
        m_tabs->clearTabSelection();
        m_tabSelectionAnchor = clicked;
        m_tabs->open(summary, true);
        return;
    case TabClick::toggle:
        // The first Ctrl-click takes the front tab along with the clicked one.
        if (selection.isEmpty() && front && front->key() != clicked && order.contains(front->key()))
            selection.insert(front->key());
        // remove() reports whether the key was there, so one call either takes the tab out or
        // shows that it must go in. With A in front and nothing selected, Ctrl-clicking B gives
        // {A, B}; Ctrl-clicking B again leaves {A}.
        if (!selection.remove(clicked)) selection.insert(clicked);
        m_tabs->setTabSelection(selection);
        m_tabSelectionAnchor = clicked;
        return;
    case TabClick::extend: {
        // The range starts at the last plainly clicked or toggled tab. If that tab is no longer
        // listed, the front session stands in, and with no listed start at all the click selects
        // just its own tab.
        std::optional<SessionKey> start = m_tabSelectionAnchor;
        if (!start || !order.contains(*start)) start = front ? std::optional(front->key()) : std::nullopt;
        const qsizetype from = start ? order.indexOf(*start) : -1;
        const qsizetype to = order.indexOf(clicked);
        if (from < 0 || to < 0) {
            m_tabs->setTabSelection(QSet<SessionKey>{clicked});
            m_tabSelectionAnchor = clicked;
            return;
        }
        // The range replaces the old selection and may run either way from the start. The anchor
        // stays put, so the next Shift-click measures from the same tab: with tabs A B C D and
        // anchor B, Shift-clicking D selects B C D, and then Shift-clicking A selects A B.
        QSet<SessionKey> range;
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

QList<SessionSummary> AppModel::selectedTabs() const {
    const QSet<SessionKey> selection = m_tabs->tabSelection();
    QList<SessionSummary> selected;
    if (selection.isEmpty()) return selected;
    // Walking the open list returns the tabs in list order, not click order, and leaves out
    // selected keys that no longer have a tab.
    for (const SessionSummary& session : m_openSessions.sessions())
        if (selection.contains(session.key())) selected.append(session);
    return selected;
}

QList<SessionSummary> AppModel::gridTargets(const SessionSummary& summary) const {
    const QList<SessionSummary> selected = selectedTabs();
    const bool inSelection =
        std::any_of(selected.cbegin(), selected.cend(),
                    [&](const SessionSummary& session) { return session.key() == summary.key(); });
    // A session outside the selection is taken alone, so acting on an unselected tab does not
    // touch the selected ones.
    return inSelection ? selected : QList<SessionSummary>{summary};
}

// Used when no particular tab was clicked: the selected tabs come first, then the front session. A
// front session that is not in the open list gives an empty result, and a listed one is returned
// as its list entry.
QList<SessionSummary> AppModel::gridTargetsForMenu() const {
    QList<SessionSummary> selected = selectedTabs();
    if (!selected.isEmpty()) return selected;
    const std::optional<SessionSummary> front = m_tabs->openSession();
    if (!front) return {};
    for (const SessionSummary& session : m_openSessions.sessions())
        if (session.key() == front->key()) return {session};
    return {};
}

// -- idle fading --

bool AppModel::fadesIdleSessions() const {
    return m_settings && m_settings->fadesIdleOpenSessions();
}

// The latest of the session's own last activity, the time the runner says it was answered, and the
// launch of the process held for it. With activity at 10:00, an answer at 10:20 and a launch at
// 10:05 the result is 10:20. Fading, the idle note and sorting all use this time, so they agree
// with each other.
Date AppModel::lastUse(const SessionSummary& summary) const {
    Date latest = summary.lastActivityAt();
    const SessionRunner* runner = m_runner.data();
    if (!runner) return latest;
    if (const std::optional<Date> answered = runner->answeredAt(summary))
        latest = std::max(latest, *answered);
    if (const std::optional<SessionKey> held = runner->heldKey(summary))
        if (const std::optional<SessionRunner::Running> entry = runner->running(*held))
            latest = std::max(latest, entry->execution.launchedAt);
    return latest;
}

IdleFade AppModel::idleFade(const SessionSummary& summary, Date at) const {
    if (!fadesIdleSessions()) return IdleFade::none;
    const SessionRunner* runner = m_runner.data();
    std::optional<SessionKey> writer;
    if (runner) {
        // A session that is still working, or whose finished turn has not been read, stays at full
        // strength however old its last use is.
        if (runner->isTurnUnderWay(summary) || runner->hasUnreadTurn(summary)) return IdleFade::none;
        writer = runner->runningKey(summary);
    }
    // Another segment of the conversation, or another session its writer writes, in front counts too.
    const bool inFront = m_openSessions.isInVisibleFront([&](const SessionKey& front) {
        if (front == summary.key()) return true;
        const std::optional<SessionSummary> shown = m_tabs->session(front);
        if (!shown) return false;
        // Both sessions must have a conversation ID before their threads are compared, so two
        // sessions without one are not matched here.
        if (shown->conversationID() && summary.conversationID() &&
            shown->activityThread() == summary.activityThread())
            return true;
        // The writer must exist before the comparison. Without that test two sessions that are not
        // running would both give an empty key, compare equal, and keep each other from fading.
        return runner && writer && runner->runningKey(*shown) == writer;
    });
    if (inFront) return IdleFade::none;
    return IdleFade::level(lastUse(summary), at);
}

std::optional<QString> AppModel::idleNote(const SessionSummary& summary, Date at) const {
    // The note depends on the fade itself, so a row gets one exactly when it is faded.
    if (idleFade(summary, at) == IdleFade::none) return std::nullopt;
    return QStringLiteral("Last activity ") + RelativeTime::text(lastUse(summary), at);
}

// -- the live state of a row, sorting and holding --

AppModel::RowLiveState AppModel::liveState(const SessionSummary& summary) const {
    const SessionRunner* runner = m_runner.data();
    if (!runner) return {};
    const std::optional<SessionKey> key = runner->runningKey(summary);
    // A running key may come without an entry. The row then still counts as running, but its
    // activity and unread turn keep their defaults.
    const std::optional<SessionRunner::Running> entry = key ? runner->running(*key) : std::nullopt;
    RowLiveState state{.isRunning = key.has_value()};
    // The state is unknown if the runner says so for the session as a whole. Otherwise the running
    // entry decides, or the session's own record when there is no entry.
    state.isRunningStateUnknown =
        runner->isRunningStateUnknown(summary) ||
        (entry ? runner->isStateUnknown(*entry) : runner->isOwnStateUnknown(summary));
    if (entry) {
        state.activity = entry->activity;
        state.hasUnreadTurn = runner->unreadTurns().contains(entry->execution.id);
    }
    return state;
}

void AppModel::sortOpenSessionsByActivity() {
    // Sorts by the same time that fading measures, so a tab that was just answered or launched
    // counts as recently used even if its stored activity is older.
    m_openSessions.sortNow([this](const SessionSummary& summary) { return lastUse(summary); });
}

void AppModel::pointerOverOpenSessions(bool over, OpenSessions::Rendering rendering) {
    // The hold is named by this window and the rendering, so the call for leaving must pass the
    // same rendering as the call for entering, or it names a different hold.
    m_openSessions.hold(OpenSessions::Hold::pointer(m_windowID, rendering), over);
}

} // namespace corvane
