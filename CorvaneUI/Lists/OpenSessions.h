#pragma once

#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneUI/Editors/OpenFolder.h"
#include "CorvaneUI/Visibility/WindowID.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace corvane {

// The one list of open sessions that every window shares: its order (pinned sessions first, optionally
// following activity), which window shows which session, which sessions wait for their computer, which
// lost their process, and the recently closed sessions. Main thread; no operation fails. Observable
// fields notify only when their value really changes; `onChange` is called last, after a change worth
// saving.
class OpenSessions : public QObject {
    Q_OBJECT

public:
    // Where the list is drawn.
    enum class Rendering { sidebar, strip };
    static constexpr std::array<Rendering, 2> allRenderings{Rendering::sidebar, Rendering::strip};

    // Why the list must not reorder now: the pointer over it as drawn in one place of one window, or an
    // open menu.
    class Hold {
    public:
        static Hold pointer(WindowID window, Rendering rendering) {
            return Hold(std::move(window), rendering);
        }
        static Hold menu() { return Hold(); }

        bool isPointer() const { return m_window.has_value(); }
        const std::optional<WindowID>& window() const { return m_window; }
        Rendering rendering() const { return m_rendering; }

        bool operator==(const Hold&) const = default;

    private:
        Hold() = default;
        Hold(WindowID window, Rendering rendering)
            : m_window(std::move(window))
            , m_rendering(rendering) {}
        std::optional<WindowID> m_window;
        Rendering m_rendering = Rendering::sidebar;
    };

    struct LostProcess {
        // Stored in a window's saved state as "unwatched", "stoppedAtQuit", "reopened".
        enum class Cause { unwatched, stoppedAtQuit, reopened };

        std::optional<ExecutionID> execution;
        Cause cause = Cause::unwatched;

        bool operator==(const LostProcess&) const = default;

        static QString toRaw(Cause cause);
        // None for a text that names no cause.
        static std::optional<Cause> fromRaw(const QString& text);
        // Reading a saved cause never fails: an unknown text reads as `unwatched`.
        static Cause decode(const QString& text);
    };

    static constexpr int closedLimit = 15;
    using ShownIn = QHash<SessionKey, WindowID>;
    using LostMarks = QHash<SessionKey, LostProcess>;

    explicit OpenSessions(QObject* parent = nullptr);

    // -- membership --
    bool contains(const SessionKey& key) const;
    // Opens one session; an open key's entry is replaced in place.
    void add(const SessionSummary& summary);
    // Places every session not open yet, each where it arrives.
    void list(const QList<SessionSummary>& summaries);
    // Adds every session not open yet at the end, in the given order (restoring and reconciling tabs).
    void append(const QList<SessionSummary>& summaries);
    // Re-keys an open session (a launch's provisional key giving way to the agent's own).
    void replace(const SessionKey& old, const SessionSummary& summary);
    // Replaces the open entry with the same key by a fresher summary.
    void refresh(const SessionSummary& summary);
    // The same for many summaries at once, as if refreshed one by one in the given order, with one change of
    // the list.
    void refresh(const QList<SessionSummary>& summaries);
    // Closes sessions, remembering them among the recently closed unless asked not to.
    void remove(const QSet<SessionKey>& keys, bool remembering, const QSet<SessionKey>& except = {});
    // Pinned and not archived.
    static bool isPinned(const SessionSummary& summary);
    int pinnedCount() const { return pinnedCount(m_sessions.value()); }

    // -- windows --
    // A window's front tab changed.
    void show(const std::optional<SessionKey>& key, const std::optional<SessionKey>& replacing,
              const WindowID& window);
    std::optional<WindowID> window(const SessionKey& showing) const;
    // Whether a key shown in a visible window passes the test; keys of unseen windows are never tested.
    bool isInVisibleFront(const std::function<bool(const SessionKey&)>& where) const;
    void setVisible(bool visible, const WindowID& window);
    void windowClosed(const WindowID& window);
    const QSet<WindowID>& unseenWindows() const { return m_unseenWindows; }

    // -- recently closed --
    QList<SessionSummary> closed() const { return m_closed; }
    // Assigned whole to clear it.
    void setClosed(const QList<SessionSummary>& closed) { m_closed = closed; }
    void remember(const QList<SessionSummary>& summaries);
    // Adds a window's saved list behind the current entries.
    void restoreClosed(const QList<SessionSummary>& saved);
    void refreshClosed(const QHash<SessionKey, SessionSummary>& fresher);
    // Drops the entries of those keys and of those sessions' conversations.
    void forgetClosed(const QSet<SessionKey>& keys, const QList<SessionSummary>& conversationsOf);

    // -- lost processes --
    void markProcessLost(const QHash<SessionKey, LostProcess>& marks);
    std::optional<LostProcess> lostMark(const SessionKey& key) const;
    void clearProcessLost(const QSet<SessionKey>& keys);

    // -- sessions waiting for their computer --
    void awaitServer(const QSet<SessionKey>& keys);
    QSet<SessionKey> stopAwaiting(const std::function<bool(const SessionKey&)>& where);
    bool isAwaitingServer(const SessionKey& key) const { return m_awaitingServer.value().contains(key); }

    // -- ordering and holds --
    void setOrdersByActivity(bool on, bool sorting);
    // More than one unpinned session is open.
    bool canSortByActivity() const;
    // Sorts the unpinned sessions by the given date, newest first, dropping queued moves.
    void sortNow(const std::function<Date(const SessionSummary&)>& newestFirst);
    void moveToTop(const SessionKey& key);
    // Puts the unpinned sessions the saved order names back in that order, in the places they hold; the
    // others stay where they are. Nothing moves while the list follows activity.
    void restoreOrder(const QList<SessionKey>& saved);
    void hold(const Hold& hold, bool on);
    // Removes every pointer hold; a menu hold stays.
    void releasePointers();
    bool isHeld() const { return !m_holds.isEmpty(); }
    bool acceptsDrop(const SessionSummary& onto) const;
    void move(const SessionKey& dragged, const SessionKey& toPositionOf);
    // Whether a new session in `project` belongs next to an open one in `as`.
    static bool sameProject(const std::optional<ProjectRef>& project, const std::optional<ProjectRef>& as);

    // Writes "Open Sessions <action> <keys sorted, joined by ", ">"; nothing for no keys.
    static void logMembership(const QString& action, const QList<SessionKey>& keys);

    // -- observed fields --
    QList<SessionSummary> sessions() const { return m_sessions; }
    QList<OpenFolder> folders() const { return m_folders; }
    bool ordersByActivity() const { return m_ordersByActivity; }
    int followingTurns() const { return m_followingTurns; }
    const QList<SessionKey>& orderBeforeFollowing() const { return m_orderBeforeFollowing; }
    // Moves a person sees happen (a sort, sessions brought up by their activity), counted; not a restored
    // order.
    int moves() const { return m_moves; }
    QHash<SessionKey, WindowID> shownIn() const { return m_shownIn; }
    QSet<SessionKey> awaitingServer() const { return m_awaitingServer; }
    QHash<SessionKey, LostProcess> lostProcess() const { return m_lostProcess; }

    QBindable<QList<SessionSummary>> bindableSessions() { return &m_sessions; }
    QBindable<QList<OpenFolder>> bindableFolders() { return &m_folders; }
    QBindable<bool> bindableOrdersByActivity() { return &m_ordersByActivity; }
    QBindable<int> bindableFollowingTurns() { return &m_followingTurns; }
    QBindable<int> bindableMoves() { return &m_moves; }
    QBindable<QHash<SessionKey, WindowID>> bindableShownIn() { return &m_shownIn; }
    QBindable<QSet<SessionKey>> bindableAwaitingServer() { return &m_awaitingServer; }
    QBindable<QHash<SessionKey, LostProcess>> bindableLostProcess() { return &m_lostProcess; }
    QBindable<QList<SessionSummary>> bindableClosed() { return &m_closed; }

    std::function<void()> onChange;
    std::function<void(const SessionKey& old, const SessionKey& replacement)> onReplace;

Q_SIGNALS:
    void sessionsChanged();
    void foldersChanged();
    void ordersByActivityChanged();
    void followingTurnsChanged();
    void movesChanged();
    void shownInChanged();
    void awaitingServerChanged();
    void lostProcessChanged();
    void closedChanged();

private:
    using Sessions = QList<SessionSummary>;

    static int pinnedCount(const Sessions& sessions);
    static qsizetype indexOf(const Sessions& sessions, const SessionKey& key);
    // Two summaries of one conversation: the same key, or the same conversation on the same computer.
    static bool matches(const SessionSummary& a, const SessionSummary& b);
    static bool remembers(const SessionSummary& summary);

    void setSessions(const Sessions& sessions);
    qsizetype arrivalIndex(const Sessions& sessions, const SessionSummary& summary) const;
    void arrive(Sessions& sessions, const SessionSummary& summary);
    // Brings the pinned sessions back into one run at the head.
    static void settle(Sessions& sessions);
    void admitted(const QList<SessionSummary>& summaries);
    void queue(const SessionKey& key);
    void moveUp(const QList<SessionKey>& keys);
    void sortUnpinned(const std::function<Date(const SessionSummary&)>& newestFirst);
    void releasePointers(const WindowID& window);
    void changed();

    QList<SessionKey> m_orderBeforeFollowing;
    QSet<Hold> m_holds;
    QList<SessionKey> m_waiting;
    QSet<WindowID> m_unseenWindows;

    Q_OBJECT_BINDABLE_PROPERTY(OpenSessions, QList<SessionSummary>, m_sessions,
                               &OpenSessions::sessionsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenSessions, QList<OpenFolder>, m_folders, &OpenSessions::foldersChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenSessions, bool, m_ordersByActivity, &OpenSessions::ordersByActivityChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenSessions, int, m_followingTurns, &OpenSessions::followingTurnsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenSessions, int, m_moves, &OpenSessions::movesChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenSessions, ShownIn, m_shownIn, &OpenSessions::shownInChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenSessions, QSet<SessionKey>, m_awaitingServer,
                               &OpenSessions::awaitingServerChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenSessions, LostMarks, m_lostProcess, &OpenSessions::lostProcessChanged)
    Q_OBJECT_BINDABLE_PROPERTY(OpenSessions, QList<SessionSummary>, m_closed, &OpenSessions::closedChanged)
};

size_t qHash(const OpenSessions::Hold& hold, size_t seed = 0) noexcept;

} // namespace corvane
