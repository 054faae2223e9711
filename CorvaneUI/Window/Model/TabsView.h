#pragma once

#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QList>
#include <QObject>
#include <QProperty>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

class SessionRunner;

// What the window's parts and views read of its tabs: the front session, the order the tabs were used in,
// the list's and the strip's selections, the questions about a session's tab, and what the tabs tell. Writes
// and actions go through `Tabs`; the tabs themselves are built as `WindowTabs`. Main thread; fields notify
// only when their value changes.
class TabsView : public QObject {
    Q_OBJECT

public:
    // -- the tabs' records --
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

    struct WaitingSession {
        // The tab's place in the window's tab order.
        int position = 0;
        // Blocked sessions are visited before the others.
        bool isBlocked = false;
        bool operator==(const WaitingSession&) const = default;
    };
    // The next blocked waiting tab after the front one, else the next waiting one, wrapping around.
    static std::optional<int> nextWaiting(const QList<WaitingSession>& waiting, std::optional<int> front);

    // What keeps a tab.
    enum class CloseBlocker { pinned, running, shells, awaitingServer };
    static QString toRaw(CloseBlocker blocker);
    static std::optional<CloseBlocker> closeBlockerFromRaw(const QString& text);

    // A dragged tab's payload dropped onto an open session: refused, dropped on itself (taken, changing
    // nothing), or moved there.
    enum class TabDrop { refused, onItself, moved };

    // What a click on a tab or an open-session row asks: Ctrl toggles, else Shift extends, else it opens.
    enum class TabClick { open, toggle, extend };
    static TabClick tabClick(Qt::KeyboardModifiers modifiers);
    // From the modifiers held now.
    static TabClick currentTabClick();

    // Equal but for the last prompt, the last activity and the last opening.
    static bool drawsAlike(const SessionSummary& a, const SessionSummary& b);
    // A session of this computer whose folder is gone, with no folder to resume it in. Reads the disk.
    static bool hasNowhereToResume(const SessionSummary& summary);

    // -- the front session and the selections --
    // Read in place: rows ask for it on every redraw.
    const std::optional<SessionSummary>& openSession() const { return m_openSession.value(); }
    std::optional<SessionSummary> frontRow() const { return m_frontRow; }
    QSet<SessionKey> listSelection() const { return m_listSelection; }
    QSet<SessionKey> tabSelection() const { return m_tabSelection; }
    std::optional<SessionKey> terminalToFocus() const { return m_terminalToFocus; }
    QList<SessionKey> useOrder() const { return m_useOrder; }
    std::optional<WindowID> windowToRaise() const { return m_windowToRaise; }
    std::optional<SessionKey> revealTarget() const { return m_revealTarget; }
    // Where a Shift-click range starts.
    std::optional<SessionKey> tabSelectionAnchor() const { return m_tabSelectionAnchor; }

    // -- questions about a session's tab --
    // The open entry that stands for the session: its own key, else the same conversation.
    virtual Found listedEntry(const SessionSummary& summary) const = 0;
    virtual Found session(const SessionKey& key) const = 0;
    // The live execution writing the session, as the runner's index answers it; null for none. Valid while
    // that index is: a row of the window's list keeps the answer with its place, for the next redraw.
    virtual const SessionKey* liveWriter(const SessionSummary& summary, const SessionRunner& runner) const = 0;
    virtual bool isListable(const SessionSummary& summary) const = 0;
    // Another window shows the session.
    virtual bool isHeldElsewhere(const SessionKey& key) const = 0;
    // The key is this window's front session.
    virtual bool holds(const SessionKey& key) const = 0;
    // The front session by key, by conversation on one computer, or by one live writer.
    virtual bool isInFront(const SessionSummary& summary) const = 0;
    // The tab to bring forward when the front one goes: the most recently used open tab that no other window
    // shows and that is not avoided.
    virtual std::optional<SessionSummary> mostRecentlyUsed(const QSet<SessionKey>& avoiding = {}) const = 0;
    // The selected rows as the list draws them, then the selected keys it does not draw (by key text).
    virtual QList<SessionSummary> selectedSessions() const = 0;
    virtual QList<CloseBlocker> closeBlockers(const SessionSummary& summary) const = 0;
    virtual bool canClose(const SessionSummary& summary) const = 0;
    virtual bool isProcessLost(const SessionSummary& summary) const = 0;
    virtual bool isAwaitingServer(const SessionSummary& summary) const = 0;
    virtual bool isTabSelected(const SessionSummary& summary) const = 0;
    // In open-list order.
    virtual QList<SessionSummary> selectedTabs() const = 0;
    // The selection when it holds the session, else the session alone.
    virtual QList<SessionSummary> gridTargets(const SessionSummary& summary) const = 0;
    virtual QList<SessionSummary> gridTargetsForMenu() const = 0;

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

protected:
    using QObject::QObject;

    std::optional<SessionKey> m_tabSelectionAnchor;

    Q_OBJECT_BINDABLE_PROPERTY(TabsView, std::optional<SessionSummary>, m_openSession,
                               &TabsView::openSessionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TabsView, std::optional<SessionSummary>, m_frontRow, &TabsView::frontRowChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TabsView, QSet<SessionKey>, m_listSelection, &TabsView::listSelectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TabsView, QSet<SessionKey>, m_tabSelection, &TabsView::tabSelectionChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TabsView, std::optional<SessionKey>, m_terminalToFocus,
                               &TabsView::terminalToFocusChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TabsView, QList<SessionKey>, m_useOrder, &TabsView::useOrderChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TabsView, std::optional<WindowID>, m_windowToRaise,
                               &TabsView::windowToRaiseChanged)
    Q_OBJECT_BINDABLE_PROPERTY(TabsView, std::optional<SessionKey>, m_revealTarget,
                               &TabsView::revealTargetChanged)
};

} // namespace corvane
