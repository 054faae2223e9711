/*
 * Closes, reopens and stops session tabs in windows that run against a test runner. Whether a tab
 * may close depends on three things together: the runner's entry for its process, the pin on the
 * session, and which window shows it. Closed sessions move from the shared open list to the closed
 * list, from which they can be reopened without starting a process. Much of this finishes
 * asynchronously, so the tests wait for results, and refusals are observed by counting beeps.
 */
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Terminal/TerminalBeep.h"
#include "CorvaneUI/Window/AppModelSupport.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/WindowRegistry.h"

using namespace corvane;
using namespace corvane::test;

namespace closing_tests {

class ClosingTabsTest : public WindowModelTest {
protected:
    // The base fixture is set up first, then the runner world and the counting beep player,
    // keeping the old player for later.
    void SetUp() override {
        WindowModelTest::SetUp();
        world = std::make_unique<runner::RunnerWorld>();
        previousBeep = beep::setPlayer([this] { ++beeps; });
    }
    void TearDown() override {
        // The counting player writes into this fixture, so the old one must be back before the
        // fixture is destroyed.
        beep::setPlayer(previousBeep);
        WindowModelTest::TearDown();
        world.reset();
    }
    // The window borrows the runner as a bare pointer, so it must be gone before the world is
    // reset.
    std::unique_ptr<AppModel> window(WindowID id = WindowID::primary()) {
        return makeAdjusted([&](AppModel::Services& s) { s.runner = world->runner.get(); }, std::move(id));
    }
    // Runs the restore to its end, so a test starts from a window that has finished loading its
    // record.
    std::unique_ptr<AppModel> restoredWindow() {
        auto model = window();
        runTask(model->record().restore());
        return model;
    }
    SessionRunner& runner() { return *world->runner; }
    static SessionSummary tab(const QString& key) {
        SessionSummary::Fields fields = runner::listed(key).fields();
        fields.firstQuery = QStringLiteral("first prompt");
        return SessionSummary(std::move(fields));
    }
    static SessionSummary pinnedTab(const QString& key) {
        return tab(key).with(std::nullopt, true, std::nullopt);
    }
    // Each session joins the shared list before it is opened. The last one given ends up as the
    // window's front, which the tests rely on.
    void openTabs(AppModel& model, const QList<SessionSummary>& tabs) {
        for (const SessionSummary& each : tabs) {
            open.add(each);
            model.tabs().open(each, false);
        }
    }
    // Turns an entry into one whose process has exited with 0 while the runner still holds it.
    // Without an exit status the entry counts as running.
    static RunningSession ended(RunningSession made) {
        made.execution.exit = ExitStatus::exited(0);
        return made;
    }

    std::unique_ptr<runner::RunnerWorld> world;
    std::function<void()> previousBeep;
    int beeps = 0;
};

TEST_F(ClosingTabsTest, CloseOtherSessionsLeavesBlockedAndForeignTabs) {
    WindowRegistry registry([this](const WindowID& id) { return window(id); });
    AppModel& here = registry.model(WindowID::primary());
    AppModel& there = registry.model(secondaryWindow);
    world->put(runner::entry(QStringLiteral("claude:running")));
    const SessionSummary keep = tab(QStringLiteral("claude:keep"));
    const SessionSummary running = tab(QStringLiteral("claude:running"));
    const SessionSummary pinned = pinnedTab(QStringLiteral("claude:pinned"));
    const SessionSummary foreign = tab(QStringLiteral("claude:foreign"));
    // Opened in the other window first, which makes this tab foreign to the window that does the
    // closing.
    openTabs(there, {foreign});
    openTabs(here, {keep, running, pinned});

    // Nothing qualifies: one tab is the kept one, one is running, one is pinned and one belongs to
    // the other window. All four stay, and the front remains pinned, the last tab opened.
    here.tabs().closeOtherSessions(keep);
    EXPECT_EQ(here.tabs().openSession()->key(), pinned.key()) << "nothing closable: not even the front changes";
    EXPECT_EQ(keysOf(open.sessions()).size(), 4);

    const SessionSummary ended1 = tab(QStringLiteral("claude:ended1"));
    const SessionSummary ended2 = tab(QStringLiteral("claude:ended2"));
    // Both new tabs have a runner entry with an exit status, so unlike the running one they may
    // close.
    world->put(ended(runner::entry(QStringLiteral("claude:ended1"))));
    world->put(ended(runner::entry(QStringLiteral("claude:ended2"))));
    openTabs(here, {ended1, ended2});
    here.tabs().closeOtherSessions(keep);
    // This time tabs did close, among them the front ended2, so the kept tab comes forward.
    EXPECT_EQ(here.tabs().openSession()->key(), keep.key());
    EXPECT_FALSE(open.contains(ended1.key()) || open.contains(ended2.key()));
    EXPECT_TRUE(open.contains(running.key()) && open.contains(pinned.key()) && open.contains(foreign.key()));
    const QStringList closed = keysOf(open.closed());
    EXPECT_TRUE(closed.contains("claude:ended1") && closed.contains("claude:ended2"));
    // The runner drops its entries some time after the tabs have gone, so this is waited for.
    ASSERT_TRUE(runUntil([&] { return !runner().running(ended1.key()) && !runner().running(ended2.key()); }))
        << "the released keys are forgotten";
}

TEST_F(ClosingTabsTest, CloseOtherSessionsLeavesTheFrontWhenAnotherWindowShowsTheKeptTab) {
    WindowRegistry registry([this](const WindowID& id) { return window(id); });
    AppModel& here = registry.model(WindowID::primary());
    AppModel& there = registry.model(secondaryWindow);
    const SessionSummary keep = tab(QStringLiteral("claude:keep"));
    const SessionSummary mine = tab(QStringLiteral("claude:mine"));
    const SessionSummary other = tab(QStringLiteral("claude:other"));
    openTabs(there, {keep});
    openTabs(here, {other, mine});

    // Both tabs here close, but the kept one is already shown in the other window and is not
    // pulled over, so this window ends up without a front.
    here.tabs().closeOtherSessions(keep);
    EXPECT_FALSE(here.tabs().openSession()) << "its front was closed and no tab of its own is left";
    EXPECT_EQ(there.tabs().openSession()->key(), keep.key());
}

TEST_F(ClosingTabsTest, ReopeningRecentlyClosedSessions) {
    insert({.key = "claude:first"});
    insert({.key = "claude:second"});
    insert({.key = "claude:archived"});
    runTask(store->setArchived(true, key("claude:archived")));
    auto model = restoredWindow();

    model->tabs().reopenClosedSession();
    EXPECT_EQ(beeps, 1) << "nothing was closed";

    // The list runs from most to least recently closed, so the reopen command takes claude:second.
    open.setClosed({summaryOf("claude:second"), summaryOf("claude:first"), summaryOf("claude:archived")});
    model->tabs().reopenClosedSession();
    ASSERT_TRUE(runUntil([&] { return model->tabs().openSession().has_value(); }));
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:second"));
    EXPECT_TRUE(open.contains(key("claude:second"))) << "it would not stay a tab, so it is added";
    // The tab returns with a mark saying it was reopened, and the mark names no execution because
    // no process stands behind it.
    EXPECT_EQ(open.lostMark(key("claude:second"))->cause, OpenSessions::LostProcess::Cause::reopened);
    EXPECT_EQ(open.lostMark(key("claude:second"))->execution, std::nullopt);
    EXPECT_TRUE(runner().running().isEmpty()) << "nothing is started";

    // The entry leaves the list at once, while the check that refuses an archived session comes
    // later; the second call therefore finds nothing.
    model->tabs().reopenClosed(key("claude:archived"));
    EXPECT_FALSE(keysOf(open.closed()).contains("claude:archived")) << "out of the list at once";
    model->tabs().reopenClosed(key("claude:archived"));
    // One beep for the second reopen, which finds nothing, one for the archived session.
    ASSERT_TRUE(runUntil([&] { return beeps == 3; }));
    // Lets pending work finish, so an extra late beep would still be noticed.
    settle();
    EXPECT_EQ(beeps, 3);
    EXPECT_FALSE(open.contains(key("claude:archived")));

    // Makes the store fail for this key. A failed reopen must not lose the entry, so it goes back
    // to the head of the closed list, with one beep.
    failing->failingKeys.insert(QStringLiteral("claude:first"));
    model->tabs().reopenClosed(key("claude:first"));
    ASSERT_TRUE(runUntil([&] { return beeps == 4; }));
    EXPECT_EQ(keysOf(open.closed()).first(), QStringLiteral("claude:first")) << "put back first";
    EXPECT_FALSE(open.contains(key("claude:first")));
}

TEST_F(ClosingTabsTest, ClearingRecentlyClosedRunsTheCallbackOnlyWhenThereWasSomething) {
    auto model = restoredWindow();
    int changes = 0;
    // Set only after the restore, so changes made while restoring are not counted.
    open.onChange = [&] { ++changes; };
    model->tabs().clearRecentlyClosed();
    EXPECT_EQ(changes, 0);
    open.remember({tab(QStringLiteral("claude:gone"))});
    model->tabs().clearRecentlyClosed();
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(open.closed().isEmpty());
}

TEST_F(ClosingTabsTest, TheCloseOrStopButton) {
    auto model = restoredWindow();
    const SessionSummary pinnedEnded = pinnedTab(QStringLiteral("claude:pinned"));
    const SessionSummary awaiting = tab(QStringLiteral("claude:awaiting"));
    const SessionSummary done = tab(QStringLiteral("claude:done"));
    // Only the pinned session has a runner entry, and that one has ended; the other two have none.
    world->put(ended(runner::entry(QStringLiteral("claude:pinned"))));
    openTabs(*model, {pinnedEnded, awaiting, done});
    open.awaitServer({awaiting.key()});

    model->actions().closeOrStop(pinnedEnded);
    EXPECT_TRUE(model->tabs().useOrder().contains(pinnedEnded.key())) << "a pinned tab whose process ended: nothing";
    // A session still waiting for its server can be neither closed nor stopped yet, so the button
    // beeps and the tab stays.
    model->actions().closeOrStop(awaiting);
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(open.contains(awaiting.key()));
    model->actions().closeOrStop(done);
    EXPECT_FALSE(open.contains(done.key())) << "not running: closed with its shells";
}

TEST_F(ClosingTabsTest, AWorkingAgentIsAlwaysAskedAbout) {
    auto model = restoredWindow();
    RunningSession working = runner::entry(QStringLiteral("claude:busy"));
    // The entry has no exit status and reports a running state, which is what makes the button ask
    // first.
    working.activity = ReportedActivity{.state = SessionState::running()};
    world->put(working);
    const SessionSummary busy = tab(QStringLiteral("claude:busy"));
    openTabs(*model, {busy});

    model->actions().closeOrStop(busy);
    // The request shows up as the session to be confirmed, and only after a while, so it is waited
    // for.
    ASSERT_TRUE(runUntil([&] { return model->actions().stoppingSession().has_value(); }));
    EXPECT_EQ(model->actions().stoppingSession()->key(), busy.key());
}

} // namespace closing_tests
