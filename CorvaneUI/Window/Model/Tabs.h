#pragma once

#include "CorvaneUI/Window/Model/TabsView.h"

class QMimeData;

namespace corvane {

// What drives a window's tabs: writing the front session and the selections, and opening, revealing,
// stepping, closing, putting away, handing over and reopening tabs. Built as `WindowTabs`.
class Tabs : public TabsView {
    Q_OBJECT

public:
    // -- the front session and the selections --
    // Every write runs the following of the front session.
    virtual void setOpenSession(const std::optional<SessionSummary>& summary) = 0;
    // Reconciling puts a fresher row of the front session in place.
    void setFrontRow(const std::optional<SessionSummary>& row) { m_frontRow = row; }
    void setListSelection(const QSet<SessionKey>& keys) { m_listSelection = keys; }
    void setTabSelection(const QSet<SessionKey>& keys) { m_tabSelection = keys; }
    // An empty selection stays as it is, so that nothing redraws.
    void clearTabSelection() {
        if (!m_tabSelection.value().isEmpty()) m_tabSelection = QSet<SessionKey>();
    }
    void setTerminalToFocus(const std::optional<SessionKey>& key) { m_terminalToFocus = key; }
    void setUseOrder(const QList<SessionKey>& order) { m_useOrder = order; }
    void setWindowToRaise(const std::optional<WindowID>& window) { m_windowToRaise = window; }
    void setRevealTarget(const std::optional<SessionKey>& key) { m_revealTarget = key; }

    // -- the keyboard and other windows --
    // Another window shows it: that window is asked to come forward, and its terminal to take the keyboard.
    virtual bool claimedElsewhere(const SessionKey& key) = 0;
    // Only a running front session's terminal is asked; without a runner nothing runs.
    virtual void takeKeyboard(const SessionKey& key) = 0;
    // Requests are cleared only while they still name what was done.
    virtual void windowRaised(const WindowID& window) = 0;
    virtual void terminalTookFocus(const SessionKey& key) = 0;

    // -- opening and revealing --
    virtual void open(const SessionSummary& summary, bool recordingOpen = true) = 0;
    virtual void reveal(const SessionSummary& summary) = 0;
    // A click on a list row: reveal it here, or raise the window that shows it.
    virtual void revealByClick(const SessionSummary& summary) = 0;
    // The switcher's choice: it closes, the session is revealed and, when asked, opened and resumed.
    virtual void choose(const SessionSummary& summary, bool resuming) = 0;
    // Opens a running session's tab; one that cannot be resumed is revealed instead.
    virtual void openAndResume(const SessionSummary& summary) = 0;
    // Return on the list: acts on the one selected row; false when not exactly one row is known.
    virtual bool enterSelection() = 0;
    // Reveals a single selected row that is not the front session.
    virtual void selectionChanged() = 0;
    // The front session's preview and its row selected, or neither without a front.
    virtual void showPreviewForOpenSession() = 0;

    // -- opening and stepping --
    // A window opened onto a session: the window's own record, else the store's; nothing when neither has it.
    virtual void open(const SessionKey& key, bool collapsingSidebar) = 0;
    // The open-list entry at the index, or, given a key, the first entry with that key.
    virtual void openRecent(int index, const std::optional<SessionKey>& named = std::nullopt) = 0;
    // Steps through the tabs no other window shows, wrapping around; nothing with fewer than two.
    virtual void stepTab(int step) = 0;
    void selectNextTab() { stepTab(1); }
    void selectPreviousTab() { stepTab(-1); }
    // The next session that waits for the person after the front one, blocked ones first.
    virtual void openNextWaiting() = 0;

    // -- closing, putting away and handing over --
    // Puts the tab away when something keeps it listed, else drops it; never stops a process.
    virtual void close(const SessionSummary& summary) = 0;
    virtual void closeOpenSession() = 0;
    // The last shell beside the session went: an ended tab that may not stay listed goes to Recently Closed.
    virtual void pruneIfClosed(const SessionKey& key) = 0;
    // The tab leaves this window; its process keeps running and it stays listed.
    virtual void putAway(const SessionKey& key, const SessionKey& releasing) = 0;
    // The tab leaves the open list for Recently Closed, unless its lost process may still run.
    virtual void drop(const SessionKey& key, const SessionKey& releasing) = 0;
    // The tab comes first in the use order.
    virtual void moveToFrontOfUse(const SessionKey& key) = 0;
    // Lets the runner forget an ended execution after the current change.
    virtual void forgetLater(const SessionKey& key) = 0;
    // Lets the runner forget an ended execution that nobody lists or shows any more.
    virtual void releaseIfEnded(const SessionKey& key) = 0;
    // The front moves with its tab to the new key, or is handed over when another window shows that key.
    virtual void follow(const SessionKey& old, const SessionSummary& summary) = 0;
    // Hands the front tab over: the most recently used other tab not in `avoiding` comes to the front.
    virtual void relinquish(const SessionKey& key, const QSet<SessionKey>& avoiding = {}) = 0;
    virtual void moveTab(const SessionKey& key, const SessionKey& toPositionOf) = 0;
    // Moved there and saved when the list takes drops there and the payload names another session.
    virtual TabDrop dropTab(const QMimeData& data, const SessionSummary& onto) = 0;
    // Drops every closable tab of this window that no other window shows; the kept one comes forward.
    virtual void closeOtherSessions(const SessionSummary& keeping) = 0;

    // -- reopening --
    // The session closed last; a beep when none was.
    virtual void reopenClosedSession() = 0;
    virtual void reopenClosed(const SessionKey& key) = 0;
    virtual void clearRecentlyClosed() = 0;

    // -- tab clicks --
    virtual void clickTab(const SessionSummary& summary, TabClick click) = 0;

protected:
    using TabsView::TabsView;
};

} // namespace corvane
