#pragma once

#include "CorvaneCore/Machines/MachineStatus.h"

#include "CorvaneCore/Store/SessionStore.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/ListActivity.h"
#include "CorvaneModel/Lists/ListTier.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/ProjectRef.h"
#include "CorvaneModel/Sessions/IdleFade.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"
#include "CorvaneModel/Sessions/SessionState.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Lists/ProjectGroup.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Visibility/WindowID.h"
#include "CorvaneUI/Window/Model/RunnerAnswers.h"
#include "CorvaneUI/Window/OpenSessionState.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProperty>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class AppSettings;
class IndexStatus;
class MachinesModel;
class SessionBrowserModel;
class SessionRunner;
class Tabs;
class WelcomeState;

// How one window draws its lists: the folds of the session list and its folder groups, the Earlier tiers
// settled from the person's working days, running counts, how far an idle session fades, the help of rows
// and folders, and the other computers' badges and the front one. The person's folds ask for a save through
// `saveAsked`. Main thread; fields notify only when their value changes.
class ListPresentation : public QObject {
    Q_OBJECT

public:
    // Folder groups the person folded (false) or unfolded (true).
    using GroupFolds = QHash<ProjectKey, bool>;

    // What the list reaches beyond the shared lists and services; what it tells the window goes by signals.
    struct Services {
        SessionStore& store;
        WallClock& clock;
        WindowID windowID;
        OpenSessions& openSessions;
        IndexStatus& indexStatus;
        WelcomeState& welcome;
        SessionBrowserModel& browser;
        SessionBrowserModel& archivedProbe;
        // Held weakly.
        SessionRunner* runner = nullptr;
        MachinesModel* machines = nullptr;
        AppSettings* settings = nullptr;
        // The front session, the selections and the open entries the rows are drawn against.
        Tabs& tabs;
    };

    // The list's slice of the window's saved record; absent parts are left as they are.
    struct Saved {
        std::optional<GroupFolds> groupFolds;
        std::optional<QSet<ProjectKey>> openEarlier;
        std::optional<bool> earlierProjectsOpen;
        bool operator==(const Saved&) const = default;
    };

    // The person's last fold of the list of all sessions, and whether sessions were open when it was made.
    struct SessionListFold {
        bool isExpanded = false;
        bool withSessionsOpen = false;
        bool operator==(const SessionListFold&) const = default;
    };

    // What the last settling found: the tier of every thread that had a row (one map, so that a row's tier
    // is one look-up), and where the recent working days begin (none with fewer than 7 of them).
    struct SettledTiers {
        QHash<ActivityThread, ListTier> tiers;
        std::optional<Date> recentSince;
        bool operator==(const SettledTiers&) const = default;
    };
    // A folder group with current sessions: as drawn, whole, and split into its two parts.
    struct TieredGroup {
        ProjectGroup shown;
        ProjectGroup whole;
        QList<SessionSummary> current;
        QList<SessionSummary> earlier;
        bool operator==(const TieredGroup&) const = default;
    };
    // The list split into groups with current sessions and groups with none, in the browser's order.
    struct ListLayout {
        QList<TieredGroup> current;
        QList<ProjectGroup> dormant;
        bool operator==(const ListLayout&) const = default;
    };
    // Where a session under Earlier was opened from.
    enum class EarlierOpenPlace { list, switcher };
    static QString toText(EarlierOpenPlace place);
    static constexpr std::chrono::milliseconds tierFollowDelay{500};

    using RowLiveState = RunnerAnswers::LiveState;

    explicit ListPresentation(Services services, QObject* parent = nullptr);
    ~ListPresentation() override;

    // The list it draws and the computers it names; none without a machines model.
    SessionBrowserModel& browser() const { return m_browser; }
    MachinesModel* machines() const { return m_machines; }

    // -- the saved slice --
    Saved saved() const;
    // Folds the person made since are kept.
    void apply(const Saved& saved);

    // -- folding the session list and its groups --
    GroupFolds groupFolds() const { return m_groupFolds; }
    bool foldsTouched() const { return m_foldsTouched; }
    std::optional<SessionListFold> sessionListFold() const { return m_sessionListFold; }
    // Written by the list's header; not saved.
    void setSessionListFold(const std::optional<SessionListFold>& fold) { m_sessionListFold = fold; }
    // Records the fold together with whether sessions are open now.
    void setSessionListExpanded(bool expanded);
    // The person's choice while the open list is as empty (or not) as it was then; else expanded exactly
    // while no session is open and the saved state has been applied.
    bool isSessionListExpanded() const;
    // Groups the arrow keys opened; never saved.
    QSet<ProjectKey> openedByNavigation() const { return m_openedByNavigation; }
    // Folded unless opened by navigation, by the person, by the welcome, by something running here or
    // elsewhere, or holding the front session.
    bool isCollapsed(const ProjectGroup& group) const;
    // The person's fold: marks the folds touched and saves; folding wins over an earlier navigation.
    void setExpanded(bool expanded, const ProjectGroup& group);
    void toggleCollapsed(const ProjectGroup& group);
    // The arrow key (+1 down, -1 up) at the edge of a group whose neighbour is folded: opens that
    // neighbour, reveals its nearest row and answers its key; none leaves the key to the list.
    std::optional<SessionKey> stepAcrossGroups(int direction);

    // -- Earlier folding --
    QSet<ProjectKey> openEarlier() const { return m_openEarlier; }
    std::optional<bool> earlierProjectsOpen() const { return m_earlierProjectsOpen; }
    bool earlierFoldsTouched() const { return m_earlierFoldsTouched; }
    // The folding setting; on without settings.
    bool foldsEarlier() const;
    ListTier tier(const SessionSummary& summary) const;
    // The tiers of one list of rows as last judged, kept by whoever asks for them: judged again only when
    // the rows, the settling or the folding setting changed, or the runner's state when a row asked it.
    struct HeldTiers {
        QList<SessionSummary> sessions;
        QList<bool> isEarlier;
        bool judged = false;
        quint64 settling = 0;
        bool foldsEarlier = true;
        bool askedRunner = false;
        std::optional<quint64> runnerState;
    };
    // Brings `held` up to `rows`: its `isEarlier` then holds each row's tier, as `tier` tells it.
    void judgeTiers(HeldTiers& held, const QList<SessionSummary>& rows) const;
    // Reads the activity after the delay and settles the tiers; a newer call overtakes a pending one. One
    // read runs at a time: a call while one reads has it read once more when it answers.
    void settleTiers(std::chrono::milliseconds after);
    // Reads the activity beside a start of the list's read, so that its first rows are judged as they come.
    void readActivityAhead();
    // Rows on their way to the browser, before it compares and groups them: rows that the activity read
    // will settle are judged on a worker meanwhile, at once or when the activity lands before them.
    void rowsComing(const QList<SessionSummary>& rows);
    // After every rows delivery.
    void tiersSawRows();
    // The list's filter changed: a settling under way is dropped and the next rows settle.
    void filterChanged();
    std::optional<SettledTiers> settledTiers() const { return m_settledTiers; }
    bool settleOnNextRows() const { return m_settleOnNextRows; }
    // Every day computation of the tiers; tests set another time zone.
    const Calendar& tierCalendar() const { return m_tierCalendar; }
    void setTierCalendar(const Calendar& calendar) { m_tierCalendar = calendar; }
    // Worked out on every read, from the browser's groups, or from its first page while that is drawn.
    ListLayout listLayout() const;
    // The first page is drawn: from its coming until the whole list's rows and their tiers have come.
    bool drawsPage() const { return m_page.has_value(); }
    // What the list draws is what it keeps drawing: its first page when that holds every row or fills a
    // screen with lines, or rows whose tiers have settled (or that need none). Rows shown before their
    // tiers would grow their Earlier rows a moment later.
    bool drawsSettledList() const;
    // Whether the layout holds any group, of the page while it is drawn.
    bool hasGroups() const;
    QList<ProjectGroup> drawnGroups(const ListLayout& layout) const;
    QList<ProjectGroup> visibleGroups() const { return drawnGroups(listLayout()); }
    bool isEarlierOpen(const ProjectKey& group) const;
    bool isEarlierProjectsOpen() const;
    QSet<ProjectKey> earlierOpenedByNavigation() const { return m_earlierOpenedByNavigation; }
    bool earlierProjectsOpenedByNavigation() const { return m_earlierProjectsOpenedByNavigation; }
    // The person's folds: they mark the folds touched and save.
    void setEarlierOpen(bool open, const ProjectKey& group);
    void setEveryEarlierOpen(bool open);
    void setEarlierProjectsOpen(bool open);
    // Opens, apart from the person's folds, what hides the session's thread.
    void uncoverInList(const std::optional<SessionSummary>& session);
    // The window's saved state has been applied: a list without tabs may fold.
    bool hasRestored() const { return m_hasRestored; }
    void setRestored(bool restored) { m_hasRestored = restored; }
    // The folder groups the welcome opens while it shows, which stay open.
    QSet<ProjectKey> welcomeOpenedGroups() const { return m_welcomeOpenedGroups; }
    void setWelcomeOpenedGroups(const QSet<ProjectKey>& groups) {
        if (groups == m_welcomeOpenedGroups) return;
        m_welcomeOpenedGroups = groups;
        Q_EMIT welcomeOpenedGroupsChanged();
    }
    // The welcome's note shows in the list: the welcome is decided, not finished nor dismissed, and this
    // computer lists a session.
    bool showsWelcomeListNote() const;
    // Logs an opening of a session that sits under Earlier.
    void noteOpen(const SessionSummary& session, EarlierOpenPlace place) const;
    bool listFoldsSomething() const;
    bool showsEarlierNotice() const;
    // "Got it" on the note about Earlier folding.
    void dismissEarlierNotice();
    QString projectListTitle() const;
    // `running` when one of the sessions runs here, `runningExternally` when one runs outside.
    std::optional<SessionState> liveMark(const QList<SessionSummary>& sessions) const;
    static QString earlierHelp(qsizetype count);
    static QString earlierProjectsHelp(qsizetype count);
    // The list shows archived sessions, or some session is archived.
    bool showsArchivedToggle() const;

    // -- running counts --
    int runningTotal() const;
    // Rows written by one execution count once each.
    int runningCount(const ProjectGroup& group) const;
    bool hasRunningSession(const ProjectGroup& group) const;

    // -- idle fading and the open list's live state --
    bool fadesIdleSessions() const;
    // The latest of its last activity, its writer's last answer and its execution's launch.
    Date lastUse(const SessionSummary& summary) const;
    // None mid-turn, with an unread answer, or in front of a visible window.
    IdleFade idleFade(const SessionSummary& summary, Date at) const;
    std::optional<QString> idleNote(const SessionSummary& summary, Date at) const;
    RowLiveState liveState(const SessionSummary& summary) const;
    // Newest activity first among the unpinned sessions; queued moves are dropped.
    void sortOpenSessionsByActivity();
    // The open list keeps its order while the pointer is over it in this window.
    void pointerOverOpenSessions(bool over, OpenSessions::Rendering rendering);

    // -- open session state and help --
    // The facts a row (`sidebar`) or a tab (`strip`) of an open session draws, measuring idleness at `at`.
    OpenSessionState openSessionState(const SessionSummary& summary, Date at,
                                      OpenSessions::Rendering rendering) const;
    // The front session is this one, the same conversation on the same computer, or written by the same
    // live execution.
    bool frontStandsFor(const SessionSummary& summary) const;
    // The tooltip of a session row, naming the computer it lies on.
    QString rowHelp(const SessionSummary& summary) const;
    QString openRowHelp(const SessionSummary& summary, Date at) const;
    QString tabHelp(const SessionSummary& summary, Date at) const;
    // For a session held only by its connection to another computer.
    std::optional<QString> connectionBoundNote(const SessionSummary& summary) const;
    // The folder's path text, after the computer's name and ": " for another computer's folder.
    QString folderHelp(const ProjectRef& project) const;
    // The path text abbreviated against the home of the folder's computer; unchanged without one.
    QString shownPath(const ProjectRef& project) const;
    // Puts the session's folder path on the clipboard; nothing without a folder.
    void copyFolderPath(const SessionSummary& summary) const;

    // -- machines: badges, names and the front computer --
    // The window of a computer; none for this one, a fallback badge for one the machines model does not know.
    std::optional<MachineBadge> machineBadge(const std::optional<MachineID>& machine) const;
    std::optional<MachineBadge> machineBadge(const SessionSummary& summary) const;
    // The badge's name; none for this computer.
    std::optional<QString> machineName(const std::optional<MachineID>& machine) const;
    // None without a front session or for one on this computer.
    std::optional<QString> frontMachineName() const;
    // The computers the list can be narrowed to; none without a machines model.
    QList<MachineBadge> filterableMachines() const;
    // Relays the machines model's changes as `machinesChanged`; nothing without a machines model.
    void followMachineChanges();
    void stopFollowingMachineChanges();
    std::optional<QUuid> machineChanges() const { return m_machineChanges; }
    // Follows the front computer's name and the connected computers, once per change of the front session or
    // of the machines model, for as long as the list exists; never starts without a machines model.
    void trackFrontMachine();
    // The window's front session changed.
    void frontChanged();
    // The front computer's name as the loop last saw it.
    std::optional<QString> frontMachineSaid() const { return m_frontMachineSaid; }
    // What the loop handed on: its passes, the connected computers last handed to the files side (none
    // before the first pass), and how often it asked the files to follow the front computer.
    int frontMachinePasses() const { return m_frontMachinePasses; }
    std::optional<QSet<MachineID>> machinesAnsweredLast() const { return m_machinesAnswered; }
    int frontMachineFilesFollowed() const { return m_frontMachineFilesFollowed; }

Q_SIGNALS:
    void saveAsked();
    void groupFoldsChanged();
    void openEarlierChanged();
    void earlierProjectsOpenChanged();
    void touchedChanged();
    void settledTiersChanged();
    void earlierNavigationChanged();
    void sessionListFoldChanged();
    void openedByNavigationChanged();
    void welcomeOpenedGroupsChanged();
    // The machines model's badges, their states, `copying`, `unsettled` or a status changed, beyond the
    // progress of the computers' copies.
    void machinesChanged();
    // Only the progress of the computers' copies moved: what shows it follows, nothing else is drawn again.
    void machineCopiesChanged();
    // The tiers settled again: the welcome looks at the newest folders.
    void tiersSettled();
    // The first page came or went.
    void pageChanged();
    // What the front-computer loop tells the window's files: its start, the connected computers at every
    // pass, and that the front computer's name appeared, so the front folder is followed.
    void machineFilesWired();
    void machinesAnswering(const QSet<MachineID>& connected);
    void frontMachineFilesToFollow();

private:
    struct TierJudging;
    // The browser's first page, judged against the activity the whole list's tiers are judged by.
    struct DrawnPage {
        QList<ProjectGroup> groups;
        SettledTiers tiers;
        bool whole = false;
    };
    // Draws the browser's page once what its tiers are judged by is at hand.
    void drawPageWhenReady();
    void takePage(const ListActivity& activity);
    void dropPage();
    ListLayout pageLayout() const;
    // The page's lines as drawn, folds and Earlier rows counted, reach a screen's worth.
    bool pageFillsAScreen() const;
    void applyTiers(const ListActivity& activity);
    // The settled tiers of `rows`, and each row's tier, from a judging started for them on a worker; false
    // when none was, for these rows and this activity.
    bool takeJudged(const QList<SessionSummary>& rows, const ListActivity& activity, SettledTiers& settled,
                    QList<bool>& rowCurrent, QHash<const void*, qsizetype>& rowOf);
    void readActivity();
    // A judging of `rows` against `activity`, held as the one under way.
    std::shared_ptr<TierJudging> judgingOf(QList<SessionSummary> rows, ListActivity activity);
    // Starts judging the rows on their way against the activity held, when they settle as they come.
    void judgeComingRows();
    static QCoro::Task<> readActivityNow(QPointer<ListPresentation> self);
    // With `aside`, a long list shown already is judged on a worker first, and the tiers settle after.
    void activityAnswered(ListActivity activity, bool aside = true);
    static QCoro::Task<> judgeShownRows(QPointer<ListPresentation> self, std::shared_ptr<TierJudging> judging,
                                        int answer);
    static QCoro::Task<> settleLater(QPointer<ListPresentation> self, std::chrono::milliseconds after,
                                     int generation, CancellationToken cancelled);
    void queueFrontMachinePass();
    void runFrontMachinePass();
    void machinesAnswered(const QSet<MachineID>& connected);
    void followFrontMachineFiles();

    SessionStore& m_store;
    WallClock& m_clock;
    const WindowID m_windowID;
    OpenSessions& m_openSessions;
    IndexStatus& m_indexStatus;
    WelcomeState& m_welcome;
    SessionBrowserModel& m_browser;
    SessionBrowserModel& m_archivedProbe;
    QPointer<SessionRunner> m_runner;
    MachinesModel* m_machines;
    AppSettings* m_settings;
    Services m_services;
    bool m_hasRestored = false;
    QSet<ProjectKey> m_welcomeOpenedGroups;

    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, GroupFolds, m_groupFolds,
                               &ListPresentation::groupFoldsChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, QSet<ProjectKey>, m_openEarlier,
                               &ListPresentation::openEarlierChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, std::optional<bool>, m_earlierProjectsOpen,
                               &ListPresentation::earlierProjectsOpenChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, bool, m_foldsTouched, &ListPresentation::touchedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, bool, m_earlierFoldsTouched,
                               &ListPresentation::touchedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, std::optional<SessionListFold>, m_sessionListFold,
                               &ListPresentation::sessionListFoldChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, QSet<ProjectKey>, m_openedByNavigation,
                               &ListPresentation::openedByNavigationChanged)

    // Earlier folding: the settling under way, its generation, and what navigation opened.
    std::shared_ptr<CancellationSource> m_tierSettle;
    int m_tierGeneration = 0;
    Calendar m_tierCalendar = Calendar::current();
    bool m_settleOnNextRows = false;
    // The activity read under way, whether it was asked for again meanwhile, and an answer that came
    // before the rows it is for.
    bool m_activityReading = false;
    bool m_activityAskedAgain = false;
    std::optional<ListActivity> m_heldActivity;
    std::shared_ptr<TierJudging> m_tierJudging;
    // Counts the activity's answers: one judged aside is dropped when a newer answer came meanwhile.
    int m_activityAnswers = 0;
    // The rows on their way to the browser since `rowsComing`, until their delivery.
    QList<SessionSummary> m_comingRows;
    std::optional<DrawnPage> m_page;
    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, std::optional<SettledTiers>, m_settledTiers,
                               &ListPresentation::settledTiersChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, QSet<ProjectKey>, m_earlierOpenedByNavigation,
                               &ListPresentation::earlierNavigationChanged)
    Q_OBJECT_BINDABLE_PROPERTY(ListPresentation, bool, m_earlierProjectsOpenedByNavigation,
                               &ListPresentation::earlierNavigationChanged)
    // A group's sessions judged and split into tiers at the last settling or layout, kept while the group
    // holds the same rows: a layout mostly repeats the last one, and judging and splitting anew looks up
    // and copies every session. The judgement holds while the settling and the folding setting it read
    // stay, and the runner's state when a row asked it.
    struct TierSplit {
        QList<SessionSummary> sessions;
        QList<bool> isCurrent;
        quint64 settling = 0;
        bool foldsEarlier = true;
        // The runner's state as `runnerState` told it, when some row's tier asked the runner.
        bool askedRunner = false;
        std::optional<quint64> runnerState;
        // `current`, `earlier` (and `both` once drawn) follow `isCurrent`.
        bool isSplit = false;
        QList<SessionSummary> current;
        QList<SessionSummary> earlier;
        QList<SessionSummary> both;
    };
    mutable QHash<ProjectKey, TierSplit> m_tierSplits;
    // Counts the changes of `m_settledTiers`.
    quint64 m_settlings = 0;
    // The runner's running sessions as a number that changes with them; none when that cannot be told.
    std::optional<quint64> runnerState() const;
    // `tier` with the settled tiers read once by the caller; notes whether it asked the runner.
    ListTier tierOf(const SessionSummary& summary, const SettledTiers& settled, bool& askedRunner) const;

    // The machines model's changes and the front-computer loop.
    std::optional<QUuid> m_machineChanges;
    // The statuses as last relayed, to tell a copy's progress from other changes.
    QList<MachineStatus> m_machineStatusesSeen;
    bool m_tracksFrontMachine = false;
    bool m_frontMachinePassQueued = false;
    std::optional<QString> m_frontMachineSaid;
    int m_frontMachinePasses = 0;
    std::optional<QSet<MachineID>> m_machinesAnswered;
    int m_frontMachineFilesFollowed = 0;
};

} // namespace corvane
