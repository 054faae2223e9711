// Stopping sessions and quitting, with the real process manager, a private tmux server and the fixture
// agent; the virtual clock moves while a test waits, so that graces and deadlines pass quickly.
#include "RunnerTestSupport.h"

#include "support/LogCapture.h"

#include <QDirIterator>
#include <QTimer>

#include <signal.h>

namespace corvane::test::runner {
namespace {

bool hasEnded(qint32 pid) { return !isRunning(pid); }

class RunnerStops : public ::testing::Test {
protected:
    RunnerStops() {
        world.launcher.startSession = [this](QString folder, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            const ExecutionID id;
            const SessionKey session = SessionKey::launch(id);
            auto launching = world.processes->launch(
                LaunchSpec{.executable = fixturePath(QStringLiteral("agents/agent")), .arguments = steps,
                           .workingDirectory = folder},
                instance.provider, id, session);
            const Execution execution = co_await std::move(launching);
            co_return SessionLauncher::Launch{execution, session};
        };
        world.runner->isHeld = [](const RunningSession&) { return true; };
        world.runner->start();
    }

    SessionKey launch(QStringList agentSteps) {
        steps = std::move(agentSteps);
        const auto launched = runTask(world.runner->startSession(work.path(), claudeHere(), {}));
        EXPECT_TRUE(launched.has_value());
        const SessionKey session = launched.value_or(key("claude:none"));
        // The traps of the script are set before anything is asked of it.
        runUntil([&] { return false; }, std::chrono::milliseconds(300));
        return session;
    }

    qint32 pidOf(const SessionKey& session) const {
        const auto entry = world.runner->running(session);
        return entry && entry->execution.pid ? entry->execution.pid->number() : 0;
    }

    // Runs `task` while the virtual clock moves 100 ms for every 40 ms of real time: slow enough that a
    // process signalled at the grace's end is seen to end before the wait's limit on a loaded machine.
    template <class T>
    T runMovingClock(QCoro::Task<T> task) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [this] { world.clock->advance(std::chrono::milliseconds(100)); });
        timer.start(40);
        return runTask(std::move(task));
    }

    void TearDown() override {
        for (const RunningSession& entry : world.runner->running())
            if (entry.execution.pid && !hasEnded(entry.execution.pid->number())) ::kill(entry.execution.pid->number(), SIGKILL);
    }

    RunnerWorld world{true};
    QTemporaryDir work;
    QStringList steps;
};

TEST_F(RunnerStops, StopAndWaitAnswersWhetherTheSessionEndedInTime) {
    const SessionKey onHangUp = launch({"wait"});
    EXPECT_TRUE(runMovingClock(world.runner->stopAndWait(onHangUp)));
    EXPECT_TRUE(world.runner->hangingUp().contains(world.runner->running(onHangUp)->id()) ||
                !world.runner->running(onHangUp)->isLive());

    const SessionKey onEscalation = launch({"ignore-hup", "wait"});
    EXPECT_TRUE(runMovingClock(world.runner->stopAndWait(onEscalation))) << "the termination after the grace ends it";
    EXPECT_EQ(world.runner->running(onEscalation)->execution.exit->kind(), ExitStatus::Kind::signalled);

    world.runner->setStopTimeout(std::chrono::seconds(7));
    const SessionKey never = launch({"ignore-hup", "ignore-term", "wait"});
    EXPECT_FALSE(runMovingClock(world.runner->stopAndWait(never)));
    EXPECT_TRUE(world.runner->running(never)->isLive()) << "the entry stays";

    EXPECT_TRUE(runTask(world.runner->stopAndWait(key("claude:unknown"))));
}

TEST_F(RunnerStops, AReplacementUnderTheKeyEndsTheWait) {
    const SessionKey stubborn = launch({"ignore-hup", "ignore-term", "wait"});
    const RunningSession before = *world.runner->running(stubborn);
    auto waiting = world.runner->stopAndWait(stubborn);
    world.advance(std::chrono::milliseconds(200));
    RunningSession replacement = entry(stubborn.rawValue());
    world.put(replacement);
    EXPECT_TRUE(runMovingClock(std::move(waiting)));
    ::kill(before.execution.pid->number(), SIGKILL);
}

TEST_F(RunnerStops, AbandoningWaitsEightSecondsThenForgetsWhatEnded) {
    const SessionKey stubborn = launch({"ignore-hup", "ignore-term", "wait"});
    const auto began = world.clock->monotonicNow();
    runMovingClock(world.runner->abandonLaunch(stubborn));
    EXPECT_GE(world.clock->monotonicNow() - began, std::chrono::seconds(8));
    EXPECT_TRUE(world.runner->running(stubborn)) << "still running after 8 s: kept";

    const SessionKey gentle = launch({"wait"});
    runMovingClock(world.runner->abandonLaunch(gentle));
    EXPECT_FALSE(world.runner->running(gentle)) << "ended on the hang-up: forgotten";

    const SessionKey live = launch({"wait"});
    runTask(world.runner->forget(live));
    EXPECT_TRUE(world.runner->running(live)) << "a live entry is never forgotten";
}

TEST_F(RunnerStops, StopPassesTheModeAndReachesTheManagerForAnEndedEntry) {
    const SessionKey stubborn = launch({"ignore-hup", "ignore-term", "wait"});
    runTask(world.runner->stop(stubborn, StopMode::kill));
    EXPECT_TRUE(runUntil([&] { return !world.runner->running(stubborn)->isLive(); }));
    EXPECT_EQ(world.runner->running(stubborn)->execution.exit, ExitStatus::signalled(SIGKILL));
    const ExecutionID id = world.runner->running(stubborn)->id();
    runTask(world.runner->stop(stubborn, StopMode::hangUp));
    EXPECT_FALSE(world.runner->hangingUp().contains(id) && world.runner->isHangingUp(*world.runner->running(stubborn)));
}

TEST_F(RunnerStops, ARemoteViewWithoutProofIsNotStopped) {
    RunningSession view = entry("claude:a@" + otherMachine().rawValue());
    view.execution.host = ExecutionHost::remoteForeignTmux(otherMachine(), "%1");
    world.put(view);
    LogCapture log;
    EXPECT_FALSE(runTask(world.runner->stopAndWait(view.session)));
    EXPECT_EQ(log.take(QtInfoMsg),
              QStringList{"declined to stop " + view.id().description() + ": its machine or its start is not known"});
    EXPECT_TRUE(world.runner->running(view.session)->isLive());
}

TEST(RunnerRemoteViews, AProvenViewOnAConnectedComputerIsStoppedAndClosed) {
    struct Case {
        const char* name;
        bool connected;
        bool launcherStops;
        bool stopped;
    };
    const QList<Case> cases{
        {"proven and connected", true, true, true},
        {"the launcher could not stop it", true, false, false},
        {"its computer is not connected", false, true, false},
    };
    for (const Case& given : cases) {
        RunnerWorld world;
        auto machines = std::make_shared<KnownMachines>();
        if (given.connected) machines->connected.insert(otherMachine());
        world.runner->setMachines(machines);
        world.launcher.stopExternal = [&](const ProcessRef&) { return given.launcherStops; };
        RunningSession view = entry("claude:a@" + otherMachine().rawValue());
        view.execution.host = ExecutionHost::remoteForeignTmux(otherMachine(), "%1");
        world.put(view);
        world.runner->noteViewProof(view.id(), {ProcessRef::remote(otherMachine(), 41), Date(5), 77});
        auto stopping = world.runner->stopAndWait(view.session);
        // The closed view ends only when its end is reported: the wait gives up after 5 seconds.
        for (int step = 0; step < 60; ++step) world.advance(std::chrono::milliseconds(100));
        EXPECT_EQ(runTask(std::move(stopping)), given.stopped) << given.name;
        EXPECT_EQ(world.launcher.stoppedExternally.size(), given.connected ? 1 : 0) << given.name;
    }
}

TEST_F(RunnerStops, QuitLeavesHeldSessionsAndCancelStopsNothing) {
    const SessionKey held = launch({"wait"});
    // The console's stop for quit comes first in every quit that goes ahead, and not at all for cancel.
    QStringList order;
    const auto consoleStop = [&]() -> QCoro::Task<void> {
        order << QStringLiteral("console");
        co_return;
    };
    EXPECT_FALSE(runTask(world.runner->quit(QuitPrompt::Choice::cancel, consoleStop)));
    EXPECT_TRUE(order.isEmpty());
    int quitting = 0;
    world.runner->onQuitting = [&]() -> QCoro::Task<void> {
        ++quitting;
        order << QStringLiteral("quitting");
        co_return;
    };
    EXPECT_TRUE(runMovingClock(world.runner->quit(QuitPrompt::Choice::quit, consoleStop)));
    EXPECT_EQ(quitting, 1);
    EXPECT_EQ(order, (QStringList{"console", "quitting"}));
    world.settle();
    EXPECT_FALSE(hasEnded(pidOf(held)));
    EXPECT_GT(processesNaming(world.tmuxFolder.path()), 0) << "the tmux server goes on";
    EXPECT_FALSE(world.runner->isStoppingAllToQuit());
}

TEST_F(RunnerStops, StoppingAllLeavesTheConsoleAndStoppingEverythingLeavesNothing) {
    const SessionKey held = launch({"wait"});
    const ExecutionID consoleID;
    const Execution console = runTask(world.processes->launchConsole(
        LaunchSpec{.executable = fixturePath(QStringLiteral("agents/agent")), .arguments = {"wait"},
                   .workingDirectory = work.path()},
        ProviderID::claudeCode, consoleID, QStringLiteral("token")));
    QStringList order;
    world.runner->onStoppingAllToQuit = [&] {
        order << (world.runner->isStoppingAllToQuit() ? "flag before the callback" : "callback");
        order << (hasEnded(pidOf(held)) ? "stopped before the callback" : "nothing stopped yet");
    };
    world.runner->onQuitting = [&]() -> QCoro::Task<void> {
        order << (hasEnded(pidOf(held)) ? "quitting after the stop" : "quitting too early");
        co_return;
    };
    EXPECT_TRUE(runMovingClock(world.runner->quit(QuitPrompt::Choice::stopAllAndQuit, [&]() -> QCoro::Task<void> {
        order << (hasEnded(pidOf(held)) ? "console after a stop" : "console first");
        co_return;
    })));
    EXPECT_EQ(order, (QStringList{"console first", "callback", "nothing stopped yet", "quitting after the stop"}));
    EXPECT_TRUE(world.runner->isStoppingAllToQuit());
    EXPECT_FALSE(hasEnded(console.pid->number())) << "a console held in tmux goes on";

    order.clear();
    int consoleStops = 0;
    EXPECT_TRUE(runMovingClock(world.runner->quit(QuitPrompt::Choice::stopEverythingAndQuit, [&]() -> QCoro::Task<void> {
        ++consoleStops;
        co_return;
    })));
    EXPECT_EQ(order, QStringList{"quitting after the stop"}) << "the stopping callback runs once";
    EXPECT_EQ(consoleStops, 1);
    EXPECT_TRUE(runUntil([&] { return hasEnded(console.pid->number()); }));
    EXPECT_TRUE(runUntil([&] { return processesNaming(world.tmuxFolder.path()) == 0; }))
        << "nothing of the test is left";
}

TEST_F(RunnerStops, StoppingEverythingWaitsForALaunchUnderWayAndLeavesNothingOfIt) {
    // The launcher is past its last look at the cancel (inside the process manager) when the quit begins:
    // it goes on and starts its agent once the gate opens.
    auto gate = std::make_shared<Channel<bool>>();
    auto opener = gate->sender();
    const auto starting = world.launcher.startSession;
    world.launcher.startSession = [gate, starting](QString folder,
                                                   ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
        const auto waiting = gate;
        const auto start = starting;
        co_await waiting->next();
        auto launching = start(std::move(folder), std::move(instance));
        co_return co_await std::move(launching);
    };
    steps = {"wait"};
    auto launching = world.runner->startSession(work.path(), claudeHere(), {});
    world.settle();
    ASSERT_FALSE(world.runner->launching().isEmpty());

    auto quitting = world.runner->quit(QuitPrompt::Choice::stopEverythingAndQuit);
    for (int step = 0; step < 5; ++step) world.advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(world.launcher.launchCancelled.isCancelled()) << "the launch is told";
    opener.send(true);
    EXPECT_TRUE(runMovingClock(std::move(quitting)));
    const std::optional<SessionKey> launched = runTask(std::move(launching));
    ASSERT_TRUE(launched) << "a launch that had passed the cancel ends as it would have";
    ASSERT_GT(pidOf(*launched), 0);
    EXPECT_TRUE(runUntil([&] { return hasEnded(pidOf(*launched)); })) << "and what it started is stopped";
    EXPECT_TRUE(runUntil([&] { return processesNaming(world.tmuxFolder.path()) == 0; }))
        << "no tmux server is left or started again";

    EXPECT_THROW(runTask(world.runner->startSession(work.path(), claudeHere(), {})), CancellationError)
        << "nothing starts once everything was stopped";
    EXPECT_TRUE(world.runner->launching().isEmpty());
}

TEST_F(RunnerStops, ALaunchThatComesBackAfterTheQuitStoppedWaitingIsStoppedToo) {
    auto gate = std::make_shared<Channel<bool>>();
    auto opener = gate->sender();
    const auto starting = world.launcher.startSession;
    world.launcher.startSession = [gate, starting](QString folder,
                                                   ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
        const auto waiting = gate;
        const auto start = starting;
        co_await waiting->next();
        auto launching = start(std::move(folder), std::move(instance));
        co_return co_await std::move(launching);
    };
    steps = {"wait"};
    auto launching = world.runner->startSession(work.path(), claudeHere(), {});
    world.settle();
    ASSERT_FALSE(world.runner->launching().isEmpty());

    // The quit waits its while for the launch, then stops what it knows and ends.
    EXPECT_TRUE(runMovingClock(world.runner->quit(QuitPrompt::Choice::stopAllAndQuit)));
    ASSERT_FALSE(world.runner->launching().isEmpty()) << "the launch is still under way";
    opener.send(true);
    const std::optional<SessionKey> launched = runTask(std::move(launching));
    ASSERT_TRUE(launched);
    ASSERT_GT(pidOf(*launched), 0);
    EXPECT_TRUE(runUntil([&] { return hasEnded(pidOf(*launched)); })) << "what it started is stopped";
}

TEST(RunnerQuit, TheQuestionSeesTheApplicationsOwnLiveSessions) {
    RunnerWorld world;
    auto machines = std::make_shared<KnownMachines>();
    machines->names.insert(otherMachine(), QStringLiteral("Big Box"));
    world.runner->setMachines(machines);
    world.runner->setAvailability(
        {{claudeHere(), ProviderAvailability::installed("/bin/claude", "2", ProviderCapabilities::remoteControl)}});
    RunningSession here = entry("claude:here", 1);
    here.displayName = "Here";
    RunningSession direct = entry("codex:direct", 2);
    direct.displayName = "Direct";
    direct.execution.host = ExecutionHost::inProcess();
    RunningSession far = entry("claude:far@" + otherMachine().rawValue(), 3);
    far.displayName = "Far";
    far.execution.host = ExecutionHost::remoteTmux(otherMachine(), "s", "x");
    RunningSession view = entry("claude:view", 4);
    view.execution.host = ExecutionHost::foreignTmux("%1");
    RunningSession over = entry("claude:over", 5);
    over.execution.exit = ExitStatus::exited(0);
    for (const RunningSession& made : {far, view, over, direct, here}) world.put(made);

    const QList<QuitPrompt::Session> expected{
        {.name = "Here", .isReachableElsewhere = true, .outlivesTheApp = true},
        {.name = "Direct"},
        {.name = "Far", .outlivesTheApp = true, .machine = "Big Box", .isUnreachable = true},
    };
    EXPECT_EQ(world.runner->quitSessions(), expected);
    world.runner->setHostingNotice("tmux is missing");
    EXPECT_EQ(world.runner->quitPrompt(), QuitPrompt::make(expected, "tmux is missing", 0, {}));

    RunnerWorld empty;
    EXPECT_FALSE(empty.runner->quitPrompt());
}

} // namespace
} // namespace corvane::test::runner
