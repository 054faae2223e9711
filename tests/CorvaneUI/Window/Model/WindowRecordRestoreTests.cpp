// The primary window's tabs at restore, over a real runner: what the saved tabs come back as, once this
// computer's tmux server was surveyed or while another computer has not answered; the road from Stop
// Everything and Quit to the next start; and a new window opened onto a session the index has not read.
#include "CorvaneUI/Window/AppModelRunnerSupport.h"
#include "CorvaneUI/Window/Model/RunningEntries.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include <QTimer>

using namespace corvane;
using namespace corvane::test;

namespace restore_tests {

using LostProcess = OpenSessions::LostProcess;
using Unended = WindowState::Unended;

class WindowRestoreTest : public WindowModelTest {
protected:
    // A window over the given runner and open-session list: a later start has lists of its own.
    std::unique_ptr<AppModel> windowOver(SessionRunner& runner, OpenSessions& list,
                                         WindowID window = WindowID::primary()) {
        return std::make_unique<AppModel>(AppModel::Services{
            .store = *failing,
            .clock = *clock,
            .windowID = std::move(window),
            .openSessions = list,
            .indexStatus = index,
            .welcome = welcome,
            .firstStop = firstStop,
            .runner = &runner,
            .machines = &machines.model,
        });
    }

    static QByteArray recordOf(const WindowState& state) { return encode(state); }
};

// -- what the saved tabs come back as --

TEST_F(WindowRestoreTest, SavedTabsComeBackAsWhatIsKnownOfThemOnceThisComputersServerWasSurveyed) {
    runner::RunnerWorld world(true);
    runTask(world.runner->adoptHostedSessions());
    ASSERT_TRUE(world.runner->hasSurveyedHostedSessions());
    for (const char* name : {"claude:live", "claude:stopped", "claude:unwatched", "claude:shelled",
                             "claude:done", "claude:runs", "claude:viewed", "claude:pinned"})
        insert({.key = name});
    pin("claude:pinned");
    const RunningSession live = runner::entry(QStringLiteral("claude:live"));
    world.put(live);
    // Recorded under another key, so that its execution may still run while no tab stands for it by key.
    const RunningSession other = runner::entry(QStringLiteral("claude:other"), 101);
    world.put(other);
    const RunningSession fresh = runner::entry(QStringLiteral("claude:fresh"), 102);
    world.put(fresh);
    runTask(world.runner->shells().adopt(
        {{Execution{.id = ExecutionID(),
                    .workingDirectory = QStringLiteral("/work/shell"),
                    .launchedAt = Date(50),
                    .host = ExecutionHost::tmux(QStringLiteral("/tmp/s"), QStringLiteral("x")),
                    .role = ExecutionRole::shell},
          key("claude:shelled")}}));
    const ExecutionID stopped;
    WindowState saved;
    saved.recent = {"claude:live", "claude:stopped", "claude:unwatched", "claude:shelled", "claude:done",
                    "claude:runs", "claude:viewed",  "claude:gone",      "claude:live"};
    saved.unended = QList<Unended>{
        {.tab = "claude:stopped", .execution = stopped, .cause = LostProcess::Cause::stoppedAtQuit},
        {.tab = "claude:stopped", .cause = LostProcess::Cause::reopened},
        {.tab = "claude:unwatched"},
        {.tab = "claude:runs", .execution = other.id()},
    };
    saved.foreignViews = QStringList{"claude:viewed"};
    putRow("window", recordOf(saved));

    auto model = windowOver(*world.runner, open);
    runTask(model->record().restore());

    // Running sessions no tab stands for come after the saved tabs (the list keeps pinned tabs first).
    EXPECT_EQ(keysOf(open.sessions()),
              (QStringList{"claude:pinned", "claude:live", "claude:stopped", "claude:unwatched",
                           "claude:shelled", "claude:other", "claude:fresh"}));
    EXPECT_EQ(open.lostMark(key("claude:stopped")),
              (LostProcess{.execution = stopped, .cause = LostProcess::Cause::stoppedAtQuit}))
        << "the first record of a tab wins";
    EXPECT_EQ(open.lostMark(key("claude:unwatched")), LostProcess{});
    EXPECT_FALSE(open.lostMark(key("claude:live")));
    EXPECT_FALSE(open.lostMark(key("claude:shelled")));
    EXPECT_TRUE(model->tabs().isProcessLost(summaryOf("claude:stopped")));
    // Ended normally: offered again. Its process may still run, or another road brings it back: neither.
    EXPECT_EQ(keysOf(open.closed()), QStringList{"claude:done"});

    // The marks are saved again as they were read.
    passSaveDelay();
    const WindowState written = storedState(row("window"));
    EXPECT_EQ(written.unended,
              (QList<Unended>{
                  {.tab = "claude:live", .execution = live.id()},
                  {.tab = "claude:stopped", .execution = stopped, .cause = LostProcess::Cause::stoppedAtQuit},
                  {.tab = "claude:unwatched", .cause = LostProcess::Cause::unwatched},
                  {.tab = "claude:other", .execution = other.id()},
                  {.tab = "claude:fresh", .execution = fresh.id()},
              }));
    model.reset();
}

// The first tab's session was restarted in the last run: its process, launched after the second's, is held
// under the key of its launch. It comes back where its tab was, not after the second.
TEST_F(WindowRestoreTest, ATabWhoseProcessRunsUnderAnotherKeyKeepsItsPlace) {
    runner::RunnerWorld world(true);
    runTask(world.runner->adoptHostedSessions());
    insert({.key = "claude:first"});
    insert({.key = "claude:second"});
    const RunningSession second = runner::entry(QStringLiteral("claude:second"), 100);
    const RunningSession restarted = runner::entry(QStringLiteral("claude:restarted"), 101);
    world.put(second);
    world.put(restarted);
    WindowState saved;
    saved.recent = {"claude:first", "claude:second"};
    saved.unended = QList<Unended>{{.tab = "claude:first", .execution = restarted.id()},
                                   {.tab = "claude:second", .execution = second.id()}};
    putRow("window", recordOf(saved));

    auto model = windowOver(*world.runner, open);
    runTask(model->record().restore());
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:restarted", "claude:second"}));
    EXPECT_TRUE(open.closed().isEmpty());
    model.reset();
}

// Taken back from tmux in the order the server lists them, before the window's saved tabs are read, the
// open sessions end in the saved order.
TEST_F(WindowRestoreTest, SessionsTakenBackBeforeTheRestoreEndInTheSavedOrder) {
    runner::RunnerWorld world(true);
    runTask(world.runner->adoptHostedSessions());
    insert({.key = "claude:first"});
    insert({.key = "claude:second"});
    const RunningSession second = runner::entry(QStringLiteral("claude:second"), 100);
    const RunningSession first = runner::entry(QStringLiteral("claude:first"), 101);
    WindowState saved;
    saved.recent = {"claude:first", "claude:second"};
    saved.unended = QList<Unended>{{.tab = "claude:first", .execution = first.id()},
                                   {.tab = "claude:second", .execution = second.id()}};
    putRow("window", recordOf(saved));

    auto model = windowOver(*world.runner, open);
    open.list({RunningEntries::summary(second), RunningEntries::summary(first)});
    world.put(second);
    world.put(first);
    runTask(model->record().restore());
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{"claude:first", "claude:second"}));
    model.reset();
}

TEST_F(WindowRestoreTest, BeforeThisComputersServerIsSurveyedATabWithARecordIsNeitherReopenedNorOffered) {
    runner::RunnerWorld world;
    insert({.key = "claude:stopped"});
    insert({.key = "claude:done"});
    WindowState saved;
    saved.recent = {"claude:stopped", "claude:done"};
    saved.unended = QList<Unended>{{.tab = "claude:stopped", .cause = LostProcess::Cause::stoppedAtQuit}};
    putRow("window", recordOf(saved));
    auto model = windowOver(*world.runner, open);
    runTask(model->record().restore());
    EXPECT_TRUE(open.sessions().isEmpty());
    EXPECT_EQ(keysOf(open.closed()), QStringList{"claude:done"});
}

TEST_F(WindowRestoreTest, TabsOfAComputerThatHasNotAnsweredWaitForItThenSettle) {
    runner::RunnerWorld world;
    machines.put(
        {.id = "builder", .identity = "builder@example", .name = "builder", .state = MachineState::off()});
    const QString far = QStringLiteral("claude:far@") + remoteMachine().rawValue();
    const QString lost = QStringLiteral("claude:lost@") + remoteMachine().rawValue();
    const QString hidden = QStringLiteral("claude:hidden@") + otherMachine().rawValue();
    insert({.key = far, .machine = remoteMachine().rawValue()});
    insert({.key = lost, .machine = remoteMachine().rawValue()});
    insert({.key = hidden, .machine = otherMachine().rawValue()});
    WindowState saved;
    saved.recent = {far, lost, hidden};
    saved.unended = QList<Unended>{{.tab = lost, .cause = LostProcess::Cause::stoppedAtQuit}};
    putRow("window", recordOf(saved));
    auto model = windowOver(*world.runner, open);
    runTask(model->record().restore());

    // A computer the machines model does not show is neither waited for nor offered.
    EXPECT_EQ(keysOf(open.sessions()), (QStringList{far, lost}));
    EXPECT_TRUE(open.closed().isEmpty());
    EXPECT_TRUE(model->tabs().isAwaitingServer(summaryOf(far)));
    EXPECT_TRUE(model->tabs().isAwaitingServer(summaryOf(lost)));
    EXPECT_EQ(open.lostMark(key(lost)), LostProcess{.cause = LostProcess::Cause::stoppedAtQuit})
        << "kept unchecked while its computer is silent";

    world.runner->start();
    world.processes->remote().postRemote({RemoteHostingEvent::Answered{remoteMachine(), true}});
    ASSERT_TRUE(runUntil([&] { return !open.isAwaitingServer(key(lost)); }));
    EXPECT_EQ(keysOf(open.sessions()), QStringList{lost}) << "the tab with its lost process stays";
    EXPECT_TRUE(model->tabs().isProcessLost(summaryOf(lost)));
    EXPECT_EQ(keysOf(open.closed()), QStringList{far});
    world.runner->stop();
}

// -- the road from Stop Everything and Quit to the next start --

TEST_F(WindowRestoreTest, StopEverythingAndQuitBringsItsTabsBackMarkedAtTheNextStart) {
    QTemporaryDir work;
    insert({.key = "claude:road", .cwd = work.path(), .projectDir = work.path()});
    const SessionSummary road = summaryOf("claude:road");
    ExecutionID ran;
    {
        runner::RunnerWorld world(true);
        world.runner->setAvailability(
            {{runner::claudeHere(),
              ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume)}});
        world.launcher.resume =
            [&](SessionSummary summary, std::optional<QString> folder,
                SessionLauncher::RemoteControlPolicy) -> QCoro::Task<SessionLauncher::Launch> {
            const ExecutionID id;
            auto launching =
                world.processes->launch(LaunchSpec{.executable = fixturePath(QStringLiteral("agents/agent")),
                                                   .arguments = {"wait"},
                                                   .workingDirectory = folder.value_or(work.path())},
                                        ProviderID::claudeCode, id, summary.key());
            const Execution execution = co_await std::move(launching);
            co_return SessionLauncher::Launch{execution, summary.key()};
        };
        world.runner->start();
        auto model = windowOver(*world.runner, open);
        runTask(model->record().restore());
        ASSERT_TRUE(runTask(world.runner->resume(road, work.path())));
        model->tabs().open(road);
        ASSERT_TRUE(open.contains(road.key()));
        ran = world.runner->running(road.key())->id();

        // The manager's waits count on the virtual clock: let it move while the quit runs.
        QTimer ticking;
        QObject::connect(&ticking, &QTimer::timeout,
                         [&] { world.clock->advance(std::chrono::milliseconds(100)); });
        ticking.start(40);
        EXPECT_TRUE(runTask(world.runner->quit(QuitPrompt::Choice::stopEverythingAndQuit)));
        ticking.stop();
        EXPECT_FALSE(world.runner->running(road.key()) && world.runner->running(road.key())->isLive());
        const WindowState written = storedState(row("window"));
        EXPECT_EQ(written.recent, QStringList{"claude:road"});
        EXPECT_EQ(written.unended,
                  (QList<Unended>{
                      {.tab = "claude:road", .execution = ran, .cause = LostProcess::Cause::stoppedAtQuit}}));
        model.reset();
    }

    // The next start: a tmux server of its own, surveyed before the window restores.
    runner::RunnerWorld next(true);
    runTask(next.runner->adoptHostedSessions());
    OpenSessions nextOpen;
    auto model = windowOver(*next.runner, nextOpen);
    runTask(model->record().restore());
    EXPECT_EQ(keysOf(nextOpen.sessions()), QStringList{"claude:road"});
    EXPECT_EQ(nextOpen.lostMark(road.key()),
              (LostProcess{.execution = ran, .cause = LostProcess::Cause::stoppedAtQuit}));
    EXPECT_TRUE(model->tabs().isProcessLost(road));
    EXPECT_FALSE(model->threads().endedUnwatched(road)) << "stopped by the person, not lost";
    EXPECT_TRUE(nextOpen.closed().isEmpty());
    model.reset();
}

// -- a new window onto a session --

TEST_F(WindowRestoreTest, ANewWindowOntoASessionTheIndexHasNotReadYetShowsIt) {
    runner::RunnerWorld world;
    auto primary = windowOver(*world.runner, open);
    runTask(primary->record().restore());
    // Just started: the runner holds it and the open list has its tab, the index has no row yet.
    world.put(runner::entry(QStringLiteral("claude:new")));
    ASSERT_TRUE(open.contains(key("claude:new")));

    auto opened = windowOver(*world.runner, open, WindowID::openingOnto(key("claude:new")));
    runTask(opened->record().restore());
    ASSERT_TRUE(opened->tabs().openSession());
    EXPECT_EQ(opened->tabs().openSession()->key(), key("claude:new"));
    EXPECT_FALSE(opened->layout().sidebarVisible());
    EXPECT_EQ(open.window(key("claude:new")), opened->windowID());
}

} // namespace restore_tests
