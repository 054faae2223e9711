// Showing and leaving the overview, and the gestures that reveal or open a session from the list: with a
// real store, and the real runner where a session runs.
#include "CorvaneUI/Window/AppModelSupport.h"

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowPreview.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::test;

namespace {

// Puts three sessions into the real store for each test. The set of open sessions belongs to the
// fixture and not to a model, so tabs opened by one model are still there for the next one made in
// the same test.
class WindowOverviewTest : public WindowModelTest {
protected:
    void SetUp() override {
        WindowModelTest::SetUp();
        for (const char* name : {"claude:a", "claude:b", "claude:c"})
            insert({.key = QString::fromLatin1(name)});
    }

    // A window whose welcome has not been decided yet.
    std::unique_ptr<AppModel> makeWelcoming() {
        // Built by hand so that the model gets `pendingWelcome`. No runner is given, as nothing
        // runs in the test that uses it.
        return std::make_unique<AppModel>(AppModel::Services{.store = *failing,
                                                             .clock = *clock,
                                                             .windowID = WindowID::primary(),
                                                             .openSessions = open,
                                                             .indexStatus = index,
                                                             .welcome = pendingWelcome,
                                                             .firstStop = firstStop});
    }

    // The order of these three matters: the defaults file lies in the folder and the welcome reads
    // the defaults, so each is built after, and destroyed before, what it relies on.
    QTemporaryDir defaultsFolder;
    UserDefaults defaults{defaultsFolder.filePath(QStringLiteral("defaults.json"))};
    WelcomeState pendingWelcome{&defaults};
};

} // namespace

// Showing the overview needs at least one open tab. It takes the front session away, remembers it
// for the return and clears what belonged to it: the selection, the terminal's claim to the
// keyboard and the switcher.
TEST_F(WindowOverviewTest, TheOverviewIsShownOnceAndOnlyOverOpenTabs) {
    auto model = make();
    model->previewing().showOverview();
    EXPECT_FALSE(model->previewing().overviewAsked()) << "no open sessions";

    model->tabs().open(summaryOf("claude:a"), false);
    // The switcher and the keyboard request are set only so that the overview has something to
    // clear.
    model->newSessions().setSwitcherVisible(true);
    model->tabs().setTerminalToFocus(key("claude:a"));
    model->previewing().showOverview();
    EXPECT_TRUE(model->previewing().overviewAsked());
    EXPECT_TRUE(model->previewing().isShowingOverview());
    EXPECT_EQ(model->tabs().openSession(), std::nullopt);
    EXPECT_EQ(model->previewing().overviewReturn()->key(), key("claude:a"));
    EXPECT_TRUE(model->previewing().overviewReturnWasListed());
    EXPECT_TRUE(model->tabs().listSelection().isEmpty());
    EXPECT_EQ(model->tabs().terminalToFocus(), std::nullopt);
    EXPECT_FALSE(model->newSessions().switcherVisible());
    // The shown tab stays open but no longer this window's.
    EXPECT_TRUE(open.contains(key("claude:a")));
    EXPECT_EQ(open.window(key("claude:a")), std::nullopt);

    // The spies are attached after the first showing, so they count only what the repeated request
    // does, which must be nothing.
    QSignalSpy asked(&model->previewing(), &WindowPreview::overviewAskedChanged);
    QSignalSpy returning(&model->previewing(), &WindowPreview::overviewReturnChanged);
    model->previewing().showOverview();
    EXPECT_EQ(asked.count() + returning.count(), 0);
}

// The overview remembers the session in front whether it was a tab or only revealed, and brings it
// back the same way. A revealed one must not turn into a tab on the return.
TEST_F(WindowOverviewTest, LeavingReturnsToTheTabOrTheRevealedSession) {
    struct Case {
        const char* name;
        bool fromTab;
    };
    for (const Case test : {Case{"an open tab", true}, Case{"a revealed session", false}}) {
        SCOPED_TRACE(test.name);
        // The open set outlives the model of the case before, so its tabs are closed first.
        open.remove({key("claude:a"), key("claude:b")}, false, {});
        auto model = make();
        model->tabs().open(summaryOf("claude:a"), false);
        // The tab of claude:a stays open behind the revealed session, since without an open tab
        // the overview would not be shown.
        if (!test.fromTab) model->tabs().reveal(summaryOf("claude:b"));
        const SessionKey front = key(test.fromTab ? "claude:a" : "claude:b");
        model->previewing().showOverview();
        EXPECT_EQ(model->previewing().overviewReturnWasListed(), test.fromTab);
        EXPECT_EQ(model->previewing().overviewReturnTarget()->key(), front);
        EXPECT_TRUE(model->previewing().canLeaveOverview());

        model->previewing().leaveOverview();
        EXPECT_EQ(model->tabs().openSession()->key(), front);
        EXPECT_FALSE(model->previewing().overviewAsked());
        EXPECT_EQ(model->previewing().overviewReturn(), std::nullopt);
        EXPECT_FALSE(model->previewing().isShowingOverview());
        EXPECT_EQ(open.contains(key("claude:b")), false) << "a revealed session does not become a tab";
        EXPECT_EQ(model->tabs().useOrder().first(), key("claude:a"));
        // The store's writes are finished first; otherwise a recorded opening could arrive after
        // the check.
        drainWrites();
        EXPECT_EQ(failing->opensRecorded, 0) << "leaving records no opening";
    }
}

// A remembered session is no target once its tab is closed or another window shows it. The request
// can then be left only while the welcome is still pending, because there is something else to
// show.
TEST_F(WindowOverviewTest, AClosedOrTakenReturnLeavesOnlyWhileTheWelcomeIsPending) {
    // The remembered tab closed meanwhile; another stays open.
    for (const bool welcoming : {true, false}) {
        SCOPED_TRACE(welcoming ? "welcome pending" : "welcome over");
        open.remove({key("claude:a"), key("claude:c")}, false, {});
        auto model = welcoming ? makeWelcoming() : make();
        // Opened first and left open, so that closing claude:a later does not empty the set of
        // tabs.
        model->tabs().open(summaryOf("claude:c"), false);
        model->tabs().open(summaryOf("claude:a"), false);
        model->previewing().showOverview();
        open.remove({key("claude:a")}, false, {});
        EXPECT_EQ(model->previewing().overviewReturnTarget(), std::nullopt);
        EXPECT_EQ(model->previewing().canLeaveOverview(), welcoming);
        // Leaving clears the request; once the welcome is over the overview then shows by itself.
        model->previewing().leaveOverview();
        EXPECT_FALSE(model->previewing().overviewAsked());
        // With the welcome over, an open tab and nothing in front, the overview shows without
        // being asked for, so leaving has no visible effect.
        EXPECT_EQ(model->previewing().isShowingOverview(), !welcoming);
        EXPECT_EQ(model->tabs().openSession(), std::nullopt);
    }

    // Another window now shows the remembered session.
    open.remove({key("claude:c")}, false, {});
    WindowRegistry registry([&](const WindowID& window) { return make(window); });
    AppModel& a = registry.model(WindowID::primary());
    AppModel& b = registry.model(otherWindow);
    a.tabs().open(summaryOf("claude:c"), false);
    a.tabs().open(summaryOf("claude:a"), false);
    a.previewing().showOverview();
    // Opening the session in the second window moves it there; the tab stays open, but the first
    // window may no longer return to it.
    b.tabs().open(summaryOf("claude:a"), false);
    EXPECT_EQ(a.previewing().overviewReturnTarget(), std::nullopt);
    EXPECT_FALSE(a.previewing().canLeaveOverview());
}

// A session shown in another window is not pulled over: the gesture selects its row and names the
// window to raise, and the front stays as it was.
TEST_F(WindowOverviewTest, ListGesturesRevealOrRaiseTheWindowThatShowsTheSession) {
    WindowRegistry registry([&](const WindowID& window) { return make(window); });
    AppModel& a = registry.model(WindowID::primary());
    AppModel& b = registry.model(otherWindow);
    b.tabs().open(summaryOf("claude:b"), false);

    // A target left from before, to show that the click clears it.
    a.tabs().setRevealTarget(key("claude:a"));
    a.tabs().revealByClick(summaryOf("claude:a"));
    EXPECT_EQ(a.tabs().openSession()->key(), key("claude:a"));
    EXPECT_EQ(a.previewing().previewedSession(), key("claude:a"));
    EXPECT_EQ(a.tabs().revealTarget(), std::nullopt);
    EXPECT_FALSE(open.contains(key("claude:a")));

    a.tabs().revealByClick(summaryOf("claude:b"));
    EXPECT_EQ(a.tabs().openSession()->key(), key("claude:a"));
    EXPECT_EQ(a.tabs().listSelection(), QSet<SessionKey>{key("claude:b")});
    EXPECT_EQ(a.tabs().windowToRaise(), otherWindow);

    // The switcher's choice closes it and reveals.
    a.newSessions().setSwitcherVisible(true);
    a.tabs().choose(summaryOf("claude:c"), false);
    EXPECT_FALSE(a.newSessions().switcherVisible());
    EXPECT_EQ(a.tabs().openSession()->key(), key("claude:c"));

    // A single selected row the window knows is revealed; the front itself, or two rows, are not.
    a.tabs().open(summaryOf("claude:c"), false);
    // Opened last, so claude:a is in front and choosing the row of claude:c is a real change.
    a.tabs().open(summaryOf("claude:a"), false);
    a.tabs().setListSelection({key("claude:c")});
    a.tabs().selectionChanged();
    EXPECT_EQ(a.tabs().openSession()->key(), key("claude:c"));
    a.tabs().setListSelection({key("claude:a"), key("claude:c")});
    a.tabs().selectionChanged();
    EXPECT_EQ(a.tabs().openSession()->key(), key("claude:c"));
    // Return acts on exactly one known row: two rows and an unknown key are both refused, and the
    // single claude:a is taken.
    EXPECT_FALSE(a.tabs().enterSelection());
    a.tabs().setListSelection({key("claude:unknown")});
    EXPECT_FALSE(a.tabs().enterSelection());
    a.tabs().setListSelection({key("claude:a")});
    EXPECT_TRUE(a.tabs().enterSelection());
}

// A click and Return both hand the keyboard to a running session's terminal without making it a
// tab. Only `openAndResume` opens the tab, puts it in the order of use and records an opening.
TEST_F(WindowOverviewTest, ARunningSessionIsOpenedAndItsTerminalAskedForTheKeyboard) {
    runner::RunnerWorld world;
    world.put(runner::entry(QStringLiteral("claude:a")));
    auto model = makeAdjusted([&](AppModel::Services& s) { s.runner = world.runner.get(); });
    model->tabs().revealByClick(summaryOf("claude:a"));
    EXPECT_EQ(model->tabs().terminalToFocus(), key("claude:a"));
    EXPECT_FALSE(open.contains(key("claude:a")));

    // Cleared so that the next check can only be met by Return, not by the click before it.
    model->tabs().setTerminalToFocus(std::nullopt);
    model->tabs().setListSelection({key("claude:a")});
    EXPECT_TRUE(model->tabs().enterSelection());
    EXPECT_EQ(model->tabs().terminalToFocus(), key("claude:a"));
    EXPECT_FALSE(open.contains(key("claude:a"))) << "Return only hands the keyboard to its terminal";

    model->tabs().openAndResume(summaryOf("claude:a"));
    EXPECT_TRUE(open.contains(key("claude:a")));
    EXPECT_EQ(model->tabs().useOrder(), QList<SessionKey>{key("claude:a")});
    EXPECT_EQ(model->tabs().terminalToFocus(), key("claude:a"));
    drainWrites();
    // One opening in all, so the click and Return before it recorded none.
    EXPECT_EQ(failing->opensRecorded, 1);

    // A stopped session the runner cannot resume (its agent was not found here) is only shown.
    world.runner->setAvailability({{runner::claudeHere(), ProviderAvailability::notInstalled()}});
    model->tabs().openAndResume(summaryOf("claude:b"));
    EXPECT_EQ(model->tabs().openSession()->key(), key("claude:b"));
    EXPECT_FALSE(open.contains(key("claude:b")));

    // Asking for the overview counts one use of it.
    const auto counters = std::make_shared<runner::RecordingWatches>();
    // Attached just before the request, so the list holds this one use and nothing from the steps
    // above.
    world.runner->setUsage(counters);
    model->previewing().showOverview();
    EXPECT_EQ(counters->usage, QList<UsageWeek::Event>{UsageWeek::Event::used(UsageWeek::Feature::overview)});
}

// An ended session stays with the runner while the window shows it or may still return to it. It
// is forgotten only when a different session takes the front.
TEST_F(WindowOverviewTest, AnEndedRevealedSessionIsForgottenOnceAnotherComesToTheFront) {
    runner::RunnerWorld world;
    for (const char* name : {"claude:b", "claude:c"}) {
        RunningSession ended = runner::entry(QString::fromLatin1(name));
        // Both sessions have already ended when they are put into the runner, so what keeps one
        // there is its place in the window and not a live process.
        ended.execution.exit = ExitStatus::exited(0);
        world.put(ended);
    }
    auto model = makeAdjusted([&](AppModel::Services& s) { s.runner = world.runner.get(); });
    model->tabs().open(summaryOf("claude:a"), false);
    model->tabs().reveal(summaryOf("claude:b"));
    model->previewing().showOverview();
    // Leaving returns to it: it stays.
    model->previewing().leaveOverview();
    // Gives a wrong removal time to happen; without it the check could pass too early.
    WindowModelTest::settle();
    EXPECT_TRUE(world.runner->running(key("claude:b")));

    model->previewing().showOverview();
    model->tabs().reveal(summaryOf("claude:c"));
    // The removal comes later than the call, so the test waits for it. claude:c has ended as well,
    // but it is in front now and stays.
    EXPECT_TRUE(runUntil([&] { return !world.runner->running(key("claude:b")); }));
    EXPECT_TRUE(world.runner->running(key("claude:c")));
}
