/*
 * Exercises how a window model picks, opens and steps between sessions, and how its switcher,
 * folder making, sidebar and visibility reports behave. A typical test fills the index with
 * insert, builds a model, changes the shared tab list `open` or the runner's `world`, acts through
 * one part of the model and reads the front back with frontKeys. Store and folder work finishes
 * after the call that asks for it, so results are read only after runUntil, drainWrites or settle.
 * The switcher's debounce runs on a test clock that has to be advanced by hand.
 */
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::test;

class WindowTabsOpeningTest : public WindowModelTest {};
// Tests that put executions into `world` and build their model with makeWithRunner belong to this
// fixture.
class WindowTabsOpeningRunnerTest : public WindowWithRunnerTest {};

namespace {

// No front gives an empty list, so a comparison with an expected key fails with readable output
// instead of dereferencing an empty optional. Expecting QStringList{} asserts that nothing is in
// front.
QStringList frontKeys(const std::optional<SessionSummary>& front) {
    return front ? QStringList{front->key().rawValue()} : QStringList{};
}

// An activity of nullopt leaves the execution without any report, which is not the same as a
// report that it is running. Tests put a second entry with the same key and launch time to change
// what a session reports.
RunningSession waitingEntry(const QString& rawKey, std::optional<ReportedActivity> activity,
                            double launchedAt) {
    RunningSession made = runner::entry(rawKey, launchedAt);
    made.activity = std::move(activity);
    return made;
}

// The weaker kind of waiting: openNextWaiting takes it only when no session it can reach is
// blocked.
const ReportedActivity finishedTurn{.state = SessionState::waitingForInput()};
// Blocked on an answer, this ranks before a finished turn even when the finished one's tab comes
// sooner.
const ReportedActivity askingPermission{.state = SessionState::waitingForPermission(),
                                        .attention = AttentionReason::permissionRequested()};
const ReportedActivity working{.state = SessionState::running()};

} // namespace

TEST_F(WindowTabsOpeningTest, SteppingWrapsOverThisWindowsTabsAndSkipsOthers) {
    for (const char* raw : {"claude:a", "claude:b", "claude:c", "claude:d"})
        insert({.key = raw});
    auto model = make();
    // claude:d stays out of the tabs on purpose, so that the last case has a front with an index
    // row but no tab.
    for (const char* raw : {"claude:a", "claude:b", "claude:c"})
        open.add(summaryOf(raw));

    struct Case {
        std::optional<QString> front;
        int step;
        QString expected;
    };
    // The tabs stand as a, b, c. From c a step of +1 passes the end and lands on a, and from a a
    // step of -1 lands on c. With no front, +1 begins at the first tab and -1 at the last.
    const QList<Case> cases{
        {QStringLiteral("claude:c"), +1, QStringLiteral("claude:a")},
        {QStringLiteral("claude:c"), -1, QStringLiteral("claude:b")},
        {QStringLiteral("claude:a"), -1, QStringLiteral("claude:c")},
        {std::nullopt, -1, QStringLiteral("claude:c")},
        {std::nullopt, +1, QStringLiteral("claude:a")},
        // A front that is not a tab steps from the ends too.
        {QStringLiteral("claude:d"), +1, QStringLiteral("claude:a")},
    };
    for (const Case& test : cases) {
        // Every case sets its own front, so the result of the step before does not carry over.
        model->tabs().setOpenSession(test.front ? std::optional(summaryOf(*test.front)) : std::nullopt);
        model->tabs().stepTab(test.step);
        EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{test.expected})
            << qPrintable(test.front.value_or("none")) << " by " << test.step;
    }

    // Another window shows B: next from A goes to C, and with B and C taken there is one tab left.
    open.show(key("claude:b"), std::nullopt, otherWindow);
    model->tabs().setOpenSession(summaryOf("claude:a"));
    model->tabs().selectNextTab();
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:c"});
    open.show(key("claude:c"), std::nullopt, secondaryWindow);
    model->tabs().setOpenSession(summaryOf("claude:a"));
    // The step comes round to a itself: a lone reachable tab keeps the front instead of clearing
    // it.
    model->tabs().selectPreviousTab();
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:a"});
}

TEST_F(WindowTabsOpeningTest, OpeningRecentEntriesByPlaceOrKey) {
    for (const char* raw : {"claude:a", "claude:b"})
        insert({.key = raw});
    auto model = make();
    open.add(summaryOf("claude:a"));
    open.add(summaryOf("claude:b"));

    // Places count from zero in tab order, so 1 is b.
    model->tabs().openRecent(1);
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:b"});
    // Two tabs have the places 0 and 1. Both 2 and -1 fall outside, one on either side, and leave
    // b in front.
    model->tabs().openRecent(2);
    model->tabs().openRecent(-1);
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:b"});
    // A key wins over the index, and a key no entry has opens nothing.
    model->tabs().openRecent(1, key("claude:a"));
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:a"});
    model->tabs().openRecent(0, key("claude:gone"));
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:a"});
    // The recordings are written after the calls return, so the counter is read only once the
    // queued writes are done.
    drainWrites();
    // Two openings took place, b by its place and a by its key. The calls that found nothing add
    // no record. A missing key that fell back to place 0 would open a again, which the front could
    // not show because a is already there.
    EXPECT_EQ(failing->opensRecorded, 2);
}

TEST_F(WindowTabsOpeningTest, OpeningAKeyAsksTheStoreForWhatTheWindowDoesNotKnow) {
    insert({.key = "claude:a"});
    insert({.key = "claude:failing"});
    failing->failingKeys.insert(QStringLiteral("claude:failing"));
    auto model = make();
    LogCapture log;

    model->tabs().open(key("claude:a"), true);
    // The lookup in the store answers later, so the front is waited for rather than read at once.
    ASSERT_TRUE(runUntil([&] { return model->tabs().openSession().has_value(); }));
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:a"});
    EXPECT_FALSE(model->layout().sidebarVisible());

    // Shown again because the successful opening left it hidden. The failed openings below must
    // leave both the front and the sidebar as they were.
    model->layout().setSidebarVisible(true);
    // The first key has no row at all, and the second has a row whose read is made to fail. Both
    // end in the same log line and change nothing in the window.
    for (const char* raw : {"claude:unknown", "claude:failing"}) {
        model->tabs().open(key(raw), true);
        ASSERT_TRUE(runUntil([&] {
            return log.count(QStringLiteral("a window was opened onto a session the index does not have")) >
                   0;
        })) << raw;
        // Clears the captured lines; otherwise the message of the first key would end the wait for
        // the second at once.
        log.take();
        EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:a"});
        EXPECT_TRUE(model->layout().sidebarVisible());
    }
}

TEST_F(WindowTabsOpeningTest, AFailedRecordingOfAnOpenIsOnlyLogged) {
    insert({.key = "claude:a"});
    failing->failOpens = true;
    auto model = make();
    LogCapture log;
    model->tabs().open(summaryOf("claude:a"));
    drainWrites();
    const QStringList errors = log.take(QtCriticalMsg);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("recording an open failed: ")))
        << qPrintable(errors.first());
    // The opening itself stands: neither the front nor the tab depends on how the recording ends.
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:a"});
    EXPECT_TRUE(open.contains(key("claude:a")));
}

TEST_F(WindowTabsOpeningRunnerTest, TheNextWaitingSessionPrefersBlockedOnesAndWraps) {
    for (const char* raw : {"claude:a", "claude:b", "claude:c", "claude:d"})
        insert({.key = raw});
    auto model = makeWithRunner();
    world.put(waitingEntry("claude:a", finishedTurn, 10));
    world.put(waitingEntry("claude:b", finishedTurn, 11));
    world.put(waitingEntry("claude:c", askingPermission, 12));
    // d is only running, so the search passes over it each time.
    world.put(waitingEntry("claude:d", working, 13));
    for (const char* raw : {"claude:a", "claude:b", "claude:c", "claude:d"})
        open.add(summaryOf(raw));

    // B finished sooner after A, but C asks for permission.
    model->tabs().setOpenSession(summaryOf("claude:a"));
    model->tabs().openNextWaiting();
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:c"});

    // Without a blocked one: the next finished one after the front, wrapping round.
    world.put(waitingEntry("claude:c", working, 12));
    // The front is c now. After it comes d, which is working, so the search wraps to a, and the
    // next call goes on from a to b.
    model->tabs().openNextWaiting();
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:a"});
    model->tabs().openNextWaiting();
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:b"});

    // With none waiting, nothing happens.
    world.put(waitingEntry("claude:a", working, 10));
    // An execution without a report does not count as waiting, so b stops being a candidate just
    // as the working ones do.
    world.put(waitingEntry("claude:b", std::nullopt, 11));
    model->tabs().openNextWaiting();
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:b"});
}

TEST_F(WindowTabsOpeningRunnerTest, ALiveSessionWithoutATabWaitsAfterTheTabsAndAnUnreachableOneNever) {
    insert({.key = "claude:a"});
    insert({.key = "claude:loose"});
    auto model = makeWithRunner();
    world.put(waitingEntry("claude:a", working, 10));
    world.put(waitingEntry("claude:loose", finishedTurn, 11));
    RunningSession remote = waitingEntry("claude:remote", askingPermission, 12);
    // Moves the entry to a key on another computer. Being blocked, it would win over the finished
    // local session if it could be reached.
    remote.session = SessionKey::session(ProviderInstance{otherMachine(), ProviderID::claudeCode},
                                         ProviderSessionID(QStringLiteral("remote")));
    world.put(remote);
    // Only a is added to the tabs. claude:loose has an index row and a live execution, and its
    // turn comes because no tab is waiting.
    open.add(summaryOf("claude:a"));
    model->tabs().setOpenSession(summaryOf("claude:a"));

    // The other computer is not connected (the runner knows no machines): its blocked session is skipped.
    model->tabs().openNextWaiting();
    EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:loose"});
}

TEST_F(WindowTabsOpeningTest, ShowingTheSwitcherEmptiesItAndTakesTheKeyboardEachTime) {
    auto model = make();
    model->newSessions().switcher().setQuery(QStringLiteral("old words"));
    model->newSessions().showSwitcher();
    EXPECT_TRUE(model->newSessions().switcherVisible());
    EXPECT_EQ(model->newSessions().switcher().query(), QString());
    EXPECT_EQ(model->newSessions().focusSwitcherToken(), 1);
    model->newSessions().showSwitcher();
    // The token counts requests. Showing a switcher that is already visible still raises it from 1
    // to 2, since an unchanged value would give a view nothing to react to.
    EXPECT_EQ(model->newSessions().focusSwitcherToken(), 2);
    model->newSessions().hideSwitcher();
    EXPECT_FALSE(model->newSessions().switcherVisible());
}

TEST_F(WindowTabsOpeningTest, AFolderToMakeIsMadeOnTheSecondActionOnly) {
    QTemporaryDir home;
    auto model = make();
    const QString folder = home.filePath(QStringLiteral("fresh"));
    model->newSessions().showSwitcher();
    model->newSessions().switcher().setQuery(folder);
    // The typed path is looked up only after the debounce. The wait below then needs both a choice
    // that would create the folder and no lookup pending, because an action taken earlier would be
    // held back.
    clock->advance(SessionSwitcherModel::windowDebounce);
    ASSERT_TRUE(runUntil([&] {
        const auto choice = model->newSessions().switcher().selectedChoice();
        return choice && choice->kind() == FolderChoice::Kind::create &&
               !model->newSessions().switcher().isPathPending();
    }));

    // On a folder that does not exist yet, false neither makes it nor opens the new-session form.
    // The later call with true makes the folder, closes the switcher and opens the form on it.
    model->newSessions().openSwitcherSelection(false);
    // Settling gives a creation started by mistake the time to show itself before its absence is
    // asserted.
    settle();
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_FALSE(model->newSessions().newSessionVisible());

    model->newSessions().openSwitcherSelection(true);
    ASSERT_TRUE(runUntil([&] { return model->newSessions().newSessionVisible(); }));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_FALSE(model->newSessions().switcherVisible());
    EXPECT_EQ(model->newSessions().newSessionDirectory(), folder);
}

TEST_F(WindowTabsOpeningTest, StartingInANewFolderTakesAnExistingFolderAndRefusesAFile) {
    QTemporaryDir home;
    auto model = make();
    QDir(home.path()).mkdir(QStringLiteral("there"));
    // An empty file is enough to occupy the name, so that no folder can be made there.
    QFile file(home.filePath(QStringLiteral("notes")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    model->newSessions().startInNewFolder(home.filePath(QStringLiteral("there")));
    ASSERT_TRUE(runUntil([&] { return model->newSessions().newSessionVisible(); }));
    EXPECT_EQ(model->newSessions().newSessionDirectory(), home.filePath(QStringLiteral("there")));

    // The form opened by the first half is closed, so that finding it hidden at the end proves the
    // refusal.
    model->newSessions().setNewSessionVisible(false);
    model->newSessions().showSwitcher();
    model->newSessions().startInNewFolder(home.filePath(QStringLiteral("notes")));
    ASSERT_TRUE(runUntil([&] { return model->newSessions().switcher().notice().has_value(); }));
    // The notice names just the last part of the path. The switcher holds this notice, so it has
    // to stay visible after the refusal.
    EXPECT_EQ(
        model->newSessions().switcher().notice(),
        QStringLiteral("\u201Cnotes\u201D could not be made: something is already there with that name."));
    EXPECT_FALSE(model->newSessions().newSessionVisible());
    EXPECT_TRUE(model->newSessions().switcherVisible());
}

TEST_F(WindowTabsOpeningTest, ASelectionWhileAPathResolvesActsOnceItSettlesAndOnlyWhileShown) {
    QTemporaryDir home;
    auto model = make();
    const QString folder = home.filePath(QStringLiteral("later"));
    // The closing round has to come first. It must leave no folder behind, and the second round
    // uses the same path and begins by expecting that nothing is there.
    for (const bool closing : {true, false}) {
        model->newSessions().showSwitcher();
        model->newSessions().switcher().setQuery(folder);
        ASSERT_TRUE(model->newSessions().switcher().isPathPending());
        // The path is still pending, so the action is only remembered. Nothing may be made before
        // the clock moves.
        model->newSessions().openSwitcherSelection(true);
        settle();
        EXPECT_FALSE(QDir(folder).exists());
        if (closing) model->newSessions().hideSwitcher();
        // Lets the lookup run. If the switcher is still shown, the remembered action then makes
        // the folder; if it was hidden, the action has been dropped.
        clock->advance(SessionSwitcherModel::windowDebounce);
        if (!closing) {
            ASSERT_TRUE(runUntil([&] { return model->newSessions().newSessionVisible(); }));
        }
        // The closing round has no event to wait for, so settling is what gives a leftover action
        // its chance to run.
        settle();
        EXPECT_EQ(QDir(folder).exists(), !closing) << (closing ? "closed" : "shown");
    }
}

TEST_F(WindowTabsOpeningTest, AReturnWhileTheTypedWordsAreSearchedActsOnTheirFirstRow) {
    // This row shares no word with the typed query and is the selected one before the typing, so
    // opening it would betray an action on the old rows.
    insert({.key = "claude:count",
            .lastActivity = "2026-03-02 10:00:00.000",
            .title = QStringLiteral("Count the words in README")});
    // The title holds neither typed word. The match comes from the query text stored below under
    // the row id that insert returns.
    const qint64 phoenix = insert({.key = "claude:phoenix", .title = QStringLiteral("Bring the service up")});
    exec(
        "INSERT INTO session_queries (session_id, seq, text, text_folded, ts) VALUES (?, 0, 'start phoenix', "
        "'start phoenix', '2026-03-01 10:00:00.000')",
        {phoenix});
    auto model = make();
    SessionSwitcherModel& switcher = model->newSessions().switcher();
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "the search fails" : "the search answers");
        // The loop variable hides the fixture's member of the same name, hence `this->`.
        this->failing->failSearch = failing;
        // The first round ends with a session in front. It is cleared so that an empty front can
        // prove that the failing round opened nothing.
        model->tabs().setOpenSession(std::nullopt);
        model->newSessions().showSwitcher();
        ASSERT_TRUE(runUntil([&] { return switcher.results().size() == 2; }));
        ASSERT_EQ(switcher.selectedSession()->key().rawValue(), "claude:count");

        // Typed fast: Alt+Return comes before the debounced search has even started.
        switcher.setQuery(QStringLiteral("start phoenix"));
        EXPECT_TRUE(switcher.isQueryPending());
        // Asked twice before the search has started: a repeated request must not fall back to the
        // rows on show either.
        model->newSessions().openSwitcherSelection(false);
        model->newSessions().openSwitcherSelection(false);
        settle();
        EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{}) << "the rows of other words";
        EXPECT_TRUE(model->newSessions().switcherVisible());
        clock->advance(SessionSwitcherModel::windowDebounce);
        // The query stops being pending on a failure as well as on an answer, so this wait ends in
        // both rounds.
        ASSERT_TRUE(runUntil([&] { return !switcher.isQueryPending(); }));
        settle();
        if (failing) {
            // What the rows show answers the words before: nothing is opened.
            EXPECT_TRUE(switcher.failure());
            EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{});
            model->newSessions().hideSwitcher();
        } else {
            EXPECT_EQ(frontKeys(model->tabs().openSession()), QStringList{"claude:phoenix"});
            EXPECT_FALSE(model->newSessions().switcherVisible());
        }
    }
}

TEST_F(WindowTabsOpeningTest, TogglingTheSidebarSaves) {
    auto model = restored();
    model->layout().toggleSidebar();
    EXPECT_FALSE(model->layout().sidebarVisible());
    // The window state is saved after a delay, so the stored row is read only once that delay has
    // passed.
    passSaveDelay();
    EXPECT_FALSE(storedState(row(WindowRecord::stateKey(WindowID::primary()))).sidebarVisible);
}

TEST_F(WindowTabsOpeningRunnerTest, TheFrontIsFoundByKeyConversationOrLiveWriter) {
    auto model = makeWithRunner();
    // A raw key with `@` and a machine's value after it belongs to that machine instead of this
    // one.
    const QString there = QStringLiteral("@") + otherMachine().rawValue();
    RunningSession writer = launched({writesHere(QStringLiteral("w1")), writesHere(QStringLiteral("w2"))});
    world.put(writer);
    model->tabs().setOpenSession(runner::listed("claude:front", QStringLiteral("thread")));

    struct Case {
        SessionSummary asked;
        bool inFront;
    };
    // The front is claude:front in conversation `thread`. The same key matches even without a
    // conversation, and another key matches through the conversation. The third case has that
    // conversation too but lies on another machine, so it does not match.
    const QList<Case> cases{
        {runner::listed("claude:front"), true},
        {runner::listed("claude:other", QStringLiteral("thread")), true},
        {runner::listed("claude:other" + there, QStringLiteral("thread")), false},
        {runner::listed("claude:unrelated", QStringLiteral("else")), false},
    };
    for (const Case& test : cases)
        EXPECT_EQ(model->tabs().isInFront(test.asked), test.inFront)
            << qPrintable(test.asked.key().rawValue());

    // One live execution writes both segments: either in front means the other is too.
    model->tabs().setOpenSession(runner::listed("claude:w1"));
    // The keys differ and neither summary names a conversation, so the runner's knowledge of the
    // shared execution decides.
    EXPECT_TRUE(model->tabs().isInFront(runner::listed("claude:w2")));
    EXPECT_FALSE(make()->tabs().isInFront(runner::listed("claude:w2"))) << "without a runner, nothing";
}

TEST_F(WindowTabsOpeningRunnerTest, RunningCountsCountRowsOfOneExecutionEachTime) {
    auto model = makeWithRunner();
    ProjectGroup group{.id = ProjectKey::local(QStringLiteral("/work/app"))};
    group.sessions = {runner::listed("claude:w1"), runner::listed("claude:w2"),
                      runner::listed("claude:idle")};
    EXPECT_EQ(model->list().runningCount(group), 0);
    EXPECT_FALSE(model->list().hasRunningSession(group));

    world.put(launched({writesHere(QStringLiteral("w1")), writesHere(QStringLiteral("w2"))}));
    RunningSession ended = runner::entry("claude:idle");
    // The exit status marks the execution as over, although the runner still holds it.
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    // One live execution makes a total of 1, while both rows it writes count in the group, which
    // makes 2. The ended execution adds to neither.
    EXPECT_EQ(model->list().runningTotal(), 1);
    EXPECT_EQ(model->list().runningCount(group), 2);
    EXPECT_TRUE(model->list().hasRunningSession(group));
    EXPECT_FALSE(model->running().isRunning(key("claude:idle")));
}

TEST_F(WindowTabsOpeningTest, ARepeatedVisibilityReportIsIgnored) {
    auto model = make();
    model->visibility().opened(WindowID::primary());
    model->running().windowVisibilityChanged(true);
    EXPECT_TRUE(open.unseenWindows().isEmpty());
    // A real change, unlike the report before it. It must reach the tab list's unseen windows, the
    // model's own flag and the visibility record alike, and the next report must undo it.
    model->running().windowVisibilityChanged(false);
    EXPECT_TRUE(open.unseenWindows().contains(WindowID::primary()));
    EXPECT_FALSE(model->isWindowVisible());
    EXPECT_FALSE(model->visibility().isSeen(WindowID::primary()));
    model->running().windowVisibilityChanged(true);
    EXPECT_TRUE(open.unseenWindows().isEmpty());
    EXPECT_TRUE(model->visibility().isSeen(WindowID::primary()));
}
