// The window's welcome made over the list alone, without the window model or a runner.

#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"
#include "CorvaneUI/Window/Model/WindowWelcome.h"
#include "support/MachinesWorld.h"

#include <QTemporaryDir>

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowWelcomeAloneTest : public WindowPartsWithListTest {
protected:
    void SetUp() override {
        WindowPartsWithListTest::SetUp();
        ASSERT_TRUE(stateFolder.isValid());
        makeList(nullptr, nullptr, &state);
        welcoming = std::make_unique<WindowWelcome>(WindowWelcome::Services{
            .store = *store,
            .windowID = WindowID::primary(),
            .indexStatus = index,
            .welcome = state,
            .browser = *browser,
            .list = *list,
            .visibility = visibility,
        });
    }
    void TearDown() override {
        settle();
        welcoming.reset();
        WindowPartsWithListTest::TearDown();
    }

    QTemporaryDir stateFolder;
    UserDefaults defaults{stateFolder.filePath(QStringLiteral("defaults.json"))};
    WelcomeState state{&defaults};
    WindowVisibility visibility;
    std::unique_ptr<WindowWelcome> welcoming;
};

} // namespace

TEST_F(WindowWelcomeAloneTest, ASessionOpenedBeforeOrStillRunningMeansAnExistingInstall) {
    runTask(store->recordOpened(sessionKey("claude:old"), Date(10)));
    runTask(welcoming->decideWelcome());
    EXPECT_EQ(state.hasFinished(), true);
    EXPECT_TRUE(state.showsPhoneNotice());
}

TEST_F(WindowWelcomeAloneTest, ThePhoneNoticeNeedsARunningConsoleAndNoListNote) {
    runTask(store->recordOpened(sessionKey("claude:old"), Date(10)));
    runTask(welcoming->decideWelcome());
    ASSERT_TRUE(state.showsPhoneNotice());
    EXPECT_FALSE(welcoming->showsPhoneNotice());
    welcoming->setPhoneConsole(WindowWelcome::PhoneConsoleState{});
    EXPECT_FALSE(welcoming->showsPhoneNotice());
    EXPECT_FALSE(welcoming->phoneNoticeText());
    welcoming->setPhoneConsole(
        WindowWelcome::PhoneConsoleState{.runningName = "Corvane", .hasOwnQuestion = true});
    EXPECT_TRUE(welcoming->showsPhoneNotice());
    EXPECT_TRUE(welcoming->phoneQuestionWaits());
    EXPECT_EQ(
        welcoming->phoneNoticeText(),
        "Corvane is now in your Claude app as Corvane. Write “list” to it, on your phone or your computer, "
        "to see and resume your sessions. Settings › Claude App turns it off.");
    welcoming->dismissPhoneNotice();
    EXPECT_FALSE(welcoming->showsPhoneNotice());
}

// The sessions counted once an indexing pass has settled are all there are at every later start, while that
// start's own pass still runs: the count no longer says "so far". At the first start it does until it
// settles.
TEST_F(WindowWelcomeAloneTest, ACountMadeWholeAtAnEarlierStartStaysWhole) {
    const qint64 folder = insertProject(QStringLiteral("/work/alpha"), QStringLiteral("alpha"));
    insert({.key = "claude:a", .projectID = folder});
    insert({.key = "claude:b", .projectID = folder});
    browser->start();
    ASSERT_TRUE(runUntil([&] { return browser->rows().size() == 2; }));
    ModelMachines machines;
    const auto presentation = [&](WelcomeState& welcome, IndexStatus& status) {
        const WindowWelcome window(WindowWelcome::Services{
            .store = *store,
            .windowID = WindowID::primary(),
            .indexStatus = status,
            .welcome = welcome,
            .browser = *browser,
            .list = *list,
            .visibility = visibility,
            .machines = &machines.model,
        });
        // A settled index is counted in a read of its own first.
        if (status.hasSettled() && !welcome.hasFinished())
            EXPECT_TRUE(runUntil([&] { return window.settledCount(); }));
        return window.welcomePresentation().stage;
    };
    using Kind = WelcomePresentation::Stage::Kind;
    IndexStatus firstPass(false);
    const WelcomePresentation::Stage first = presentation(state, firstPass);
    EXPECT_EQ(first.kind, Kind::found);
    EXPECT_EQ(first.sessions, 2);
    EXPECT_FALSE(first.isComplete);
    firstPass.settled();
    state.indexSettled();
    EXPECT_TRUE(presentation(state, firstPass).isComplete);

    WelcomeState nextStart(&defaults);
    IndexStatus nextPass(false);
    const WelcomePresentation::Stage again = presentation(nextStart, nextPass);
    EXPECT_EQ(again.kind, Kind::found);
    EXPECT_TRUE(again.isComplete) << "the next start counts them as whole before its pass settles";

    // A computer added since, whose first copy is still coming in: the count is open until it is here.
    machines.publish({{.id = QStringLiteral("studio"),
                       .name = QStringLiteral("studio"),
                       .mirror = {.filesTotal = 40, .filesDone = 3, .isFirstSyncDone = false}}});
    ASSERT_EQ(machines->copying().size(), 1);
    EXPECT_FALSE(presentation(nextStart, nextPass).isComplete) << "while studio's copy comes";
    machines.edit(QStringLiteral("studio"), [](MachineRow& row) { row.mirror.isFirstSyncDone = true; });
    ASSERT_TRUE(machines->copying().isEmpty());
    EXPECT_TRUE(presentation(nextStart, nextPass).isComplete);

    // The index read anew from nothing: the earlier count was of another index, at this start and the next.
    nextStart.indexStartsEmpty();
    EXPECT_FALSE(presentation(nextStart, nextPass).isComplete);
    WelcomeState rebuilt(&defaults);
    EXPECT_FALSE(presentation(rebuilt, nextPass).isComplete);
    nextPass.settled();
    EXPECT_TRUE(presentation(rebuilt, nextPass).isComplete) << "this start's own pass makes it whole";
}

// At a first start the list takes in what the settled pass wrote a moment after it settles: until it holds
// the sessions a read made after the settle found, the count still says "so far", and an empty list is not
// yet "none".
TEST_F(WindowWelcomeAloneTest, AtTheFirstSettleTheCountIsWholeOnceTheListHoldsWhatTheIndexHolds) {
    using Kind = WelcomePresentation::Stage::Kind;
    IndexStatus pass(false);
    WindowWelcome first(WindowWelcome::Services{.store = *store,
                                                .windowID = WindowID::primary(),
                                                .indexStatus = pass,
                                                .welcome = state,
                                                .browser = *browser,
                                                .list = *list,
                                                .visibility = visibility});
    browser->start();
    ASSERT_TRUE(runUntil([&] { return browser->hasAnswered(); }));
    browser->stop();
    const qint64 folder = insertProject(QStringLiteral("/work/alpha"), QStringLiteral("alpha"));
    insert({.key = "claude:a", .projectID = folder});
    insert({.key = "claude:b", .projectID = folder});
    // As start-up does: the pass settles, and the next start may count its sessions as whole.
    pass.settled();
    state.indexSettled();
    EXPECT_EQ(first.welcomePresentation().stage.kind, Kind::reading) << "the list holds none of them yet";
    ASSERT_TRUE(runUntil([&] { return first.settledCount() == std::optional<qsizetype>(2); }));
    EXPECT_EQ(first.welcomePresentation().stage.kind, Kind::reading);

    browser->start();
    ASSERT_TRUE(runUntil([&] { return browser->rows().size() == 2; }));
    const WelcomePresentation::Stage caughtUp = first.welcomePresentation().stage;
    EXPECT_EQ(caughtUp.kind, Kind::found);
    EXPECT_EQ(caughtUp.sessions, 2);
    EXPECT_TRUE(caughtUp.isComplete);

    // A session the list has not taken in yet keeps the count open; it is whole again once the list has it.
    browser->stop();
    insert({.key = "claude:c", .projectID = folder});
    first.setWelcomeSheetVisible(true);
    ASSERT_TRUE(runUntil([&] { return first.settledCount() == std::optional<qsizetype>(3); }));
    EXPECT_FALSE(first.welcomePresentation().stage.isComplete);
    browser->start();
    ASSERT_TRUE(runUntil([&] { return first.welcomePresentation().stage.isComplete; }));
    EXPECT_EQ(first.welcomePresentation().stage.sessions, 3);
}

TEST_F(WindowWelcomeAloneTest, AWindowGoneWhileItsSettledCountIsReadIsLeftAlone) {
    IndexStatus pass(false);
    auto gone = std::make_unique<WindowWelcome>(WindowWelcome::Services{.store = *store,
                                                                        .windowID = WindowID::primary(),
                                                                        .indexStatus = pass,
                                                                        .welcome = state,
                                                                        .browser = *browser,
                                                                        .list = *list,
                                                                        .visibility = visibility});
    const qint64 folder = insertProject(QStringLiteral("/work/alpha"), QStringLiteral("alpha"));
    insert({.key = "claude:a", .projectID = folder});
    // The settle starts the count's read; the window goes while it is read.
    pass.settled();
    gone.reset();
    runUntil([] { return false; }, std::chrono::milliseconds(300));

    WindowWelcome next(WindowWelcome::Services{.store = *store,
                                               .windowID = WindowID::primary(),
                                               .indexStatus = pass,
                                               .welcome = state,
                                               .browser = *browser,
                                               .list = *list,
                                               .visibility = visibility});
    EXPECT_TRUE(runUntil([&] { return next.settledCount() == std::optional<qsizetype>(1); }));
}
