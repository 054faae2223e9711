#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QMimeData;

namespace corvane {

struct RunningSession;
class SessionBrowserModel;
class SessionRunner;
class WindowLayout;

// A window's tabs: the front session, the order the tabs were used in, the list's and the strip's selections,
// and opening, revealing, stepping, closing, putting away, handing over and reopening them, over the
// open-session list that every window shares and the runner's answers. Main thread; fields notify only when
// their value changes.
class WindowTabs : public QObject {
    Q_OBJECT

public:
    // What the tabs reach beyond the shared list. What the tabs ask of the window they tell through signals.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        WindowID windowID;
        OpenSessions& openSessions;
        // The window's list, whose rows name sessions that are not tabs.
        SessionBrowserModel& browser;
        WindowLayout& layout;
        // Held weakly: none without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
    };

    explicit WindowTabs(Services services, QObject* parent = nullptr);
    ~WindowTabs() override;

    // -- the front session and the selections --
    // Read in place: rows ask for it on every redraw.
    const std::optional<SessionSummary>& openSession() const { return m_openSession.value(); }
    // Every write runs the following of the front session.
    void setOpenSession(const std::optional<SessionSummary>& summary);
    std::optional<SessionSummary> frontRow() const { return m_frontRow; }
    // Reconciling puts a fresher row of the front session in place.
    void setFrontRow(const std::optional<SessionSummary>& row) { m_frontRow = row; }
    QSet<SessionKey> listSelection() const { return m_listSelection; }
    void setListSelection(const QSet<SessionKey>& keys) { m_listSelection = keys; }
    QSet<SessionKey> tabSelection() const { return m_tabSelection; }
    void setTabSelection(const QSet<SessionKey>& keys) { m_tabSelection = keys; }
    // An empty selection stays as it is, so that nothing redraws.
    void clearTabSelection() {
        if (!m_tabSelection.value().isEmpty()) m_tabSelection = QSet<SessionKey>();
    }
    std::optional<SessionKey> terminalToFocus() const { return m_terminalToFocus; }
    void setTerminalToFocus(const std::optional<SessionKey>& key) { m_terminalToFocus = key; }
    QList<SessionKey> useOrder() const { return m_useOrder; }
    void setUseOrder(const QList<SessionKey>& order) { m_useOrder = order; }
    std::optional<WindowID> windowToRaise() const { return m_windowToRaise; }
    void setWindowToRaise(const std::optional<WindowID>& window) { m_windowToRaise = window; }
    std::optional<SessionKey> revealTarget() const { return m_revealTarget; }
    void setRevealTarget(const std::optional<SessionKey>& key) { m_revealTarget = key; }

    // -- queries --
    // A record found in place, as a redraw asks for one per row: it is read where the window keeps it, valid
    // until the open list, the window's rows or the front session change. Keeping it means converting it to
    // a copy, which an optional record does implicitly.
    class Found {
    public:
        Found() = default;
        explicit Found(const SessionSummary* record)
            : m_record(record) {}
        bool has_value() const { return m_record != nullptr; }
        explicit operator bool() const { return m_record != nullptr; }
        const SessionSummary& operator*() const { return *m_record; }
        const SessionSummary* operator->() const { return m_record; }
        SessionSummary value_or(const SessionSummary& other) const { return m_record ? *m_record : other; }
        operator std::optional<SessionSummary>() const {
            return m_record ? std::optional<SessionSummary>(*m_record) : std::nullopt;
        }
        friend bool operator==(const Found& found, std::nullopt_t) { return !found.m_record; }
        friend bool operator==(const Found& found, const SessionSummary& record) {
            return found.m_record && *found.m_record == record;
        }
        friend bool operator==(const Found& found, const std::optional<SessionSummary>& record) {
            return found.m_record ? record == *found.m_record : !record;
        }

    private:
        const SessionSummary* m_record = nullptr;
    };

    // Equal but for the last prompt, the last activity and the last opening.
    static bool drawsAlike(const SessionSummary& a, const SessionSummary& b);
    // The open entry that stands for the session: its own key, else the same conversation.
    Found listedEntry(const SessionSummary& summary) const;
    Found session(const SessionKey& key) const;
    bool isListable(const SessionSummary& summary) const;
    // Another window shows the session.
    bool isHeldElsewhere(const SessionKey& key) const;
    // Another window shows it: that window is asked to come forward, and its terminal to take the keyboard.
    bool claimedElsewhere(const SessionKey& key);
    // The key is this window's front session.
    bool holds(const SessionKey& key) const;
    // The front session by key, by conversation on one computer, or by one live writer.
    bool isInFront(const SessionSummary& summary) const;
    // Only a running front session's terminal is asked; without a runner nothing runs.
    void takeKeyboard(const SessionKey& key);
    // Requests are cleared only while they still name what was done.
    void windowRaised(const WindowID& window);
    void terminalTookFocus(const SessionKey& key);
    // The tab to bring forward when the front one goes: the most recently used open tab that no other window
    // shows and that is not avoided.
    std::optional<SessionSummary> mostRecentlyUsed(const QSet<SessionKey>& avoiding = {}) const;
    // The selected rows as the list draws them, then the selected keys it does not draw (by key text).
    QList<SessionSummary> selectedSessions() const;

    // -- opening and revealing --
    void open(const SessionSummary& summary, bool recordingOpen = true);
    void reveal(const SessionSummary& summary);
    // A click on a list row: reveal it here, or raise the window that shows it.
    void revealByClick(const SessionSummary& summary);
    // The switcher's choice: it closes, the session is revealed and, when asked, opened and resumed.
    void choose(const SessionSummary& summary, bool resuming);
    // Opens a running session's tab; one that cannot be resumed is revealed instead.
    void openAndResume(const SessionSummary& summary);
    // Return on the list: acts on the one selected row; false when not exactly one row is known.
    bool enterSelection();
    // Reveals a single selected row that is not the front session.
    void selectionChanged();
    // The front session's preview and its row selected, or neither without a front.
    void showPreviewForOpenSession();

    // -- opening and stepping --
    // A window opened onto a session: the window's own record, else the store's; nothing when neither has it.
    void open(const SessionKey& key, bool collapsingSidebar);
    // The open-list entry at the index, or, given a key, the first entry with that key.
    void openRecent(int index, const std::optional<SessionKey>& named = std::nullopt);
    // Steps through the tabs no other window shows, wrapping around; nothing with fewer than two.
    void stepTab(int step);
    void selectNextTab() { stepTab(1); }
    void selectPreviousTab() { stepTab(-1); }
    struct WaitingSession {
        // The tab's place in the window's tab order.
        int position = 0;
        // Blocked sessions are visited before the others.
        bool isBlocked = false;
        bool operator==(const WaitingSession&) const = default;
    };
    // The next blocked waiting tab after the front one, else the next waiting one, wrapping around.
    static std::optional<int> nextWaiting(const QList<WaitingSession>& waiting, std::optional<int> front);
    // The next session that waits for the person after the front one, blocked ones first.
    void openNextWaiting();
    // A session of this computer whose folder is gone, with no folder to resume it in. Reads the disk.
    static bool hasNowhereToResume(const SessionSummary& summary);

    // -- what keeps a tab --
    enum class CloseBlocker { pinned, running, shells, awaitingServer };
    static QString toRaw(CloseBlocker blocker);
    static std::optional<CloseBlocker> closeBlockerFromRaw(const QString& text);
    QList<CloseBlocker> closeBlockers(const SessionSummary& summary) const;
    bool canClose(const SessionSummary& summary) const;
    bool isProcessLost(const SessionSummary& summary) const;
    bool isAwaitingServer(const SessionSummary& summary) const;

    // -- closing, putting away and handing over --
    // Puts the tab away when something keeps it listed, else drops it; never stops a process.
    void close(const SessionSummary& summary);
    void closeOpenSession();
    // The last shell beside the session went: an ended tab that may not stay listed goes to Recently Closed.
    void pruneIfClosed(const SessionKey& key);
    // The tab leaves this window; its process keeps running and it stays listed.
    void putAway(const SessionKey& key, const SessionKey& releasing);
    // The tab leaves the open list for Recently Closed, unless its lost process may still run.
    void drop(const SessionKey& key, const SessionKey& releasing);
    // The tab comes first in the use order.
    void moveToFrontOfUse(const SessionKey& key);
    // Lets the runner forget an ended execution after the current change.
    void forgetLater(const SessionKey& key);
    // Lets the runner forget an ended execution that nobody lists or shows any more.
    void releaseIfEnded(const SessionKey& key);
    // The front moves with its tab to the new key, or is handed over when another window shows that key.
    void follow(const SessionKey& old, const SessionSummary& summary);
    // Hands the front tab over: the most recently used other tab not in `avoiding` comes to the front.
    void relinquish(const SessionKey& key, const QSet<SessionKey>& avoiding = {});
    void moveTab(const SessionKey& key, const SessionKey& toPositionOf);
    // A dragged tab's payload dropped onto an open session: moved there and saved when the list takes drops
    // there and the payload names another session. A tab dropped on itself is taken and changes nothing.
    enum class TabDrop { refused, onItself, moved };
    TabDrop dropTab(const QMimeData& data, const SessionSummary& onto);
    // Drops every closable tab of this window that no other window shows; the kept one comes forward.
    void closeOtherSessions(const SessionSummary& keeping);

    // -- reopening --
    // The session closed last; a beep when none was.
    void reopenClosedSession();
    void reopenClosed(const SessionKey& key);
    void clearRecentlyClosed();

    // -- tab clicks --
    // What a click on a tab or an open-session row asks: Ctrl toggles, else Shift extends, else it opens.
    enum class TabClick { open, toggle, extend };
    static TabClick tabClick(Qt::KeyboardModifiers modifiers);
    // From the modifiers held now.
    static TabClick currentTabClick();
    void clickTab(const SessionSummary& summary, TabClick click);
    bool isTabSelected(const SessionSummary& summary) const;
    // In open-list order.
    QList<SessionSummary> selectedTabs() const;
    // The selection when it holds the session, else the session alone.
    QList<SessionSummary> gridTargets(const SessionSummary& summary) const;
    QList<SessionSummary> gridTargetsForMenu() const;
    std::optional<SessionKey> tabSelectionAnchor() const { return m_tabSelectionAnchor; }

Q_SIGNALS:
    void openSessionChanged();
    void frontRowChanged();
    void listSelectionChanged();
    void tabSelectionChanged();
    void terminalToFocusChanged();
    void useOrderChanged();
    void windowToRaiseChanged();
    void revealTargetChanged();
    // The window's record is to be written.
    void saveAsked();
    // Before the front changes, with the front it leaves; after it changed, with its key.
    void frontLeaving(const std::optional<SessionSummary>& old);
    void frontArrived(const std::optional<SessionKey>& key);
    // The list is to open what hides the new front session's thread.
    void uncoverAsked(const std::optional<SessionSummary>& session);
    // The front session's conversation is to show, or none.
    void previewAsked(const SessionSummary& session);
    void previewCleared();
    void switcherHideAsked();
    void resumeAsked(const SessionSummary& session);
    // The window that shows the key: its terminal is to take the keyboard, or it is to hand the tab over.
    void keyboardAskedElsewhere(const SessionKey& key);
    void relinquishAskedElsewhere(const SessionKey& key);

private:
    SessionRunner* runner() const;
    // The execution the runner holds for the session; none without a runner.
    std::optional<SessionKey> executionKey(const SessionSummary& summary) const;
    void followOpenSession(const std::optional<SessionSummary>& old);
    // The front's fresher row when it only differs in what changes with every turn.
    SessionSummary freshest(const SessionSummary& summary) const;
    void recordOpen(const SessionKey& key);
    // Out of the open list in one change, into Recently Closed unless a lost mark names an execution that
    // may still run, and out of the use order.
    void takeOff(const QSet<SessionKey>& keys);
    QCoro::Task<> forgetInTurn(QList<SessionKey> keys);
    QCoro::Task<> reopenFromStore(SessionSummary remembered);

    // Where each key stands in the open list and the window's rows: private to the tabs' files.
    struct TabLookup;
    struct RowLookup;
    struct Lookups;
    void keepLookupsFresh();
    const TabLookup& tabLookup() const;
    // The first tab of the thread on the computer; -1 for none.
    static qsizetype threadTab(const TabLookup& lookup, const std::optional<QString>& conversation,
                               const std::optional<MachineID>& machine);
    const QHash<SessionKey, qsizetype>& tabsByWriter() const;
    const RowLookup& rowLookup() const;

    Services m_services;
    SessionStore& m_store;
    WallClock& m_clock;
    const WindowID m_windowID;
    OpenSessions& m_openSessions;
    SessionBrowserModel& m_browser;
    // Built on first use and dropped when what they index changes.
    std::unique_ptr<Lookups> m_lookups;
    std::optional<SessionKey> m_handingOver;
    // Where a Shift-click range starts.
    std::optional<SessionKey> m_tabSelectionAnchor;
    LifetimeGuard m_lifetime;

    Q_OBJECT_BINDABLE_PROPERTY(WindowTabs, std::optional<SessionSummary>, m_openSession,
                               &WindowTabs::openSessionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowTabs, std::optional<SessionSummary>, m_frontRow,
                               &WindowTabs::frontRowChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowTabs, QSet<SessionKey>, m_listSelection,
                               &WindowTabs::listSelectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowTabs, QSet<SessionKey>, m_tabSelection, &WindowTabs::tabSelectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowTabs, std::optional<SessionKey>, m_terminalToFocus,
                               &WindowTabs::terminalToFocusChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowTabs, QList<SessionKey>, m_useOrder, &WindowTabs::useOrderChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowTabs, std::optional<WindowID>, m_windowToRaise,
                               &WindowTabs::windowToRaiseChanged)
    Q_OBJECT_BINDABLE_PROPERTY(WindowTabs, std::optional<SessionKey>, m_revealTarget,
                               &WindowTabs::revealTargetChanged)
};

} // namespace corvane
