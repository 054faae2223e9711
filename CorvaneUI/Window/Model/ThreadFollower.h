#pragma once

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Runner/RunningSession.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Window/Model/WindowState.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MachinesModel;
class OpenSessions;
class SessionBrowserModel;
class SessionRunner;
class Tabs;

// How a window's tabs keep up with the index and the runner: the rows taken in (with the pins not written
// yet), launched tabs bound to the session their process writes, tabs following and folding their threads,
// foreign views waiting for their computer, the lost-process marks the runner settles, and the unended record
// each tab leaves in the window's saved state. Main thread; fields notify only when their value changes.
class ThreadFollower : public QObject {
    Q_OBJECT

public:
    // The tabs that Stop Everything noted before it stopped them, by tab.
    using StopNotes = QHash<SessionKey, WindowState::Unended>;

    // What the follower reaches beyond the tabs; none reaches back into the window.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        WindowID windowID;
        OpenSessions& openSessions;
        // The window's list, whose rows the tabs follow.
        SessionBrowserModel& browser;
        Tabs& tabs;
        MachinesModel* machines = nullptr;
        // None without a runner, or once it is gone.
        QPointer<SessionRunner> runner;
        // Every window's follower in order; none without a registry. Answered by the window registry.
        std::function<std::optional<QList<ThreadFollower*>>()> windows;
        // The tabs of another window whose front session is the key; none when no other window shows it.
        // Answered by the window registry.
        std::function<Tabs*(const SessionKey&)> tabsShowing;
    };

    // A pin the person chose whose store write has not shown in the rows yet.
    struct PendingPin {
        bool pinned = false;
        // Absent while the write runs.
        std::optional<Date> settlesAt;
        bool operator==(const PendingPin&) const = default;
    };

    explicit ThreadFollower(Services services, QObject* parent = nullptr);
    // The index watch ends with its window.
    ~ThreadFollower() override;

    // -- reconciling with index rows --
    void reconcile(const QList<SessionSummary>& rows);
    // Rows on their way to `reconcile`: their keys are mapped on a worker meanwhile.
    void rowsComing(const QList<SessionSummary>& rows);
    SessionSummary overlayPendingPin(const SessionSummary& row);
    void refresh(const SessionSummary& summary);
    // Every window's front session follows its tab; without a registry, this window's.
    void frontsFollowTheirTabs();
    void frontFollowsItsTab();
    QHash<SessionKey, PendingPin> pendingPins() const { return m_pendingPins; }
    void setPendingPin(const SessionKey& key, std::optional<PendingPin> pin);
    // The keys of the last rows taken in; none before the first delivery.
    std::optional<QSet<SessionKey>> rowKeysSeen() const { return m_rowKeysSeen; }

    // -- binding launched tabs and settling lost processes --
    // Moves "launch:" tabs to their real key once exactly one session their process writes is indexed;
    // watches the index for the candidates not indexed yet. Primary window, after its restore, only.
    void bindLaunchedTabs();
    // True when the tab was bound.
    QCoro::Task<bool> bindOnce(SessionKey provisional, QList<SessionKey> candidates);
    // An equal set keeps the running watch; an empty one stops it.
    void watchForRows(const QSet<SessionKey>& keys);
    void stopWatchingForRows();
    // The window's saved state has been applied.
    void setRestored(bool restored) { m_hasRestored = restored; }
    QSet<SessionKey> rowWatchKeys() const { return m_rowWatchKeys; }
    QHash<SessionKey, QList<SessionKey>> ambiguousBinds() const { return m_ambiguousBinds; }
    // Clears the lost-process marks of tabs the runner accounts for again, and always saves.
    void settleLostMarks();
    // After the survey of the sessions held in this computer's tmux server.
    void hostedSurveyed();

    // -- unended tabs --
    // The record of a tab whose process was not seen to end, as the window's record saves it; none for the
    // others.
    std::optional<WindowState::Unended> unendedEntry(const SessionSummary& summary) const;
    // Notes the tabs that Stop Everything is about to stop, so that the saved state tells them apart.
    void noteStoppingAllToQuit();
    // The tabs noted when stopping everything to quit began; none until then.
    const std::optional<StopNotes>& stoppedAtQuit() const { return m_stoppedAtQuit; }
    // Restores and tests put a note back.
    void setStoppedAtQuit(std::optional<StopNotes> notes);
    // Whether the runner has heard enough to tell that a restored tab's process is gone.
    bool canTellProcessIsGone(const SessionSummary& summary,
                              const std::optional<ExecutionID>& execution) const;
    // The tab's process was lost while the application was not watching at all.
    bool endedUnwatched(const SessionSummary& summary) const;

    // -- following and folding threads --
    // Tabs move to their thread's newest segment unless another execution here writes it.
    void followThreads(const QList<SessionSummary>& rows);
    // Starts a fold pass, or asks the running one for one more.
    void foldThreads();
    QCoro::Task<> foldListedThreads();
    bool isFolding() const { return m_folding; }
    // The one way a tab changes its key: the first of `keys` that is open takes the summary in place.
    void replaceTab(const QList<SessionKey>& keys, const SessionSummary& summary);
    // What follows a re-key of the open-session list: shells, a waiting foreign view and a stop note move.
    void tabReKeyed(const SessionKey& old, const SessionKey& replacement);
    void foreignViewMoved(const SessionKey& old, const SessionKey& replacement);
    void stopNoteMoved(const SessionKey& old, const SessionKey& replacement);

    // -- foreign views --
    // The window record's slice: the views of sessions held in another tmux, and those still waiting for
    // their computer, so that they survive another restart; handed back once the tabs are.
    void saveForeignViews(WindowState& state) const;
    void applyForeignViews(const WindowState& state);
    // Gives the keys of the foreign views waiting for that computer, also those being reopened already.
    QSet<SessionKey> reopenForeignViews(const MachineID& machine);
    QSet<SessionKey> foreignViewsAwaitingMachine() const { return m_foreignViewsAwaitingMachine; }
    QSet<SessionKey> reopeningForeignViews() const { return m_reopeningForeignViews; }
    QHash<SessionKey, SessionKey> foreignViewMoves() const { return m_foreignViewMoves; }

Q_SIGNALS:
    void rowKeysSeenChanged();
    void foldingChanged();
    void stoppedAtQuitChanged();
    // The window's record is to be written.
    void saveAsked();
    // Every live session that no open row stands for is to be listed.
    void runningSessionsAsked();
    // Each session that has shells beside it but no tab is to get a tab.
    void shellTabsAsked();

private:
    // A delivery as this window shows it, its rows found by key. The map is kept across deliveries and
    // built again only when the keys or their order change; then only the rows that are not the ones held
    // before (copies of a held row share its fields) are looked at.
    struct Delivered {
        QList<SessionSummary> rows;
        // The last place of each key.
        QHash<SessionKey, qsizetype> at;
        bool keysUnique = true;
        // Where the pinned, unarchived rows are, in order; kept only while the keys are unique.
        QList<qsizetype> pinned;
        // Against the delivery before: the same keys in the same order, the places whose rows are not the
        // ones held then, and whether each of those kept its conversation.
        bool sameKeys = false;
        QList<qsizetype> changed;
        bool threadsKept = false;

        static Delivered after(const Delivered& before, const QList<SessionSummary>& rows);
        const SessionSummary* find(const SessionKey& key) const;
    };
    // The newest row of each open tab's thread in one delivery, as the places of those rows.
    struct ThreadRows {
        QList<SessionSummary> rows;
        QList<SessionSummary> tabs;
        QHash<ActivityThread, qsizetype> newest;
    };
    // What the runner was last told: the tabs noted, and its entries once they were.
    struct Noted {
        bool valid = false;
        QList<SessionSummary> tabs;
        QHash<SessionKey, RunningSession> running;
    };

    SessionRunner* runner() const;
    bool hasRestored() const { return m_hasRestored; }
    void reattachForeignViews(const QStringList& saved);
    QCoro::Task<> reattachNow(QStringList texts);
    QCoro::Task<> reopenEach(QList<SessionKey> keys);
    // The live execution that writes the session: its own key, else the running index's live answer.
    std::optional<SessionKey> liveWriter(const SessionSummary& summary) const;
    // Reads those sessions by key and refreshes the front session and tabs with what the index holds.
    void rereadTabs(QList<SessionKey> keys);
    // The open sessions' display facts go onto the running entries that stand for them.
    void noteOnRunner();
    // The newest row of each thread of the tabs that has a conversation; -1 where no row is in it.
    static QHash<ActivityThread, qsizetype> newestOfThreads(const QList<SessionSummary>& tabs,
                                                            const QList<SessionSummary>& rows);
    // `followThreads` over the rows of a delivery, finding the threads' rows again only when the delivery or
    // the tabs' threads changed them.
    void followDeliveredThreads(const Delivered& delivered, const Delivered& before);
    void followNewest(const QList<SessionSummary>& tabs, const QList<SessionSummary>& rows,
                      const QHash<ActivityThread, qsizetype>& newest);

    Services m_services;
    bool m_hasRestored = false;
    SessionStore& m_store;
    WallClock& m_clock;
    const WindowID m_windowID;
    OpenSessions& m_openSessions;
    SessionBrowserModel& m_browser;
    Tabs& m_tabs;

    QHash<SessionKey, PendingPin> m_pendingPins;
    Q_OBJECT_BINDABLE_PROPERTY(ThreadFollower, std::optional<QSet<SessionKey>>, m_rowKeysSeen,
                               &ThreadFollower::rowKeysSeenChanged)
    // The delivery whose keys the seen keys are: one with its keys in the same order changes nothing there.
    QList<SessionSummary> m_keysSeenFrom;
    Delivered m_delivered;
    // Counts each delivery taken, so that work begun ahead knows the delivery it followed.
    quint64 m_deliveries = 0;
    struct DeliveredAhead;
    std::shared_ptr<DeliveredAhead> m_deliveredAhead;
    ThreadRows m_threadRows;
    Noted m_noted;
    struct RowWatch;
    QSet<SessionKey> m_binding;
    QSet<SessionKey> m_bindAgain;
    QHash<SessionKey, QList<SessionKey>> m_ambiguousBinds;
    std::shared_ptr<RowWatch> m_rowWatch;
    QSet<SessionKey> m_rowWatchKeys;
    int m_rowWatchGeneration = 0;
    QSet<SessionKey> m_foreignViewsAwaitingMachine;
    QSet<SessionKey> m_reopeningForeignViews;
    QHash<SessionKey, SessionKey> m_foreignViewMoves;
    std::optional<StopNotes> m_stoppedAtQuit;
    Q_OBJECT_BINDABLE_PROPERTY(ThreadFollower, bool, m_folding, &ThreadFollower::foldingChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ThreadFollower, bool, m_foldAgain, &ThreadFollower::foldingChanged)
};

} // namespace corvane
