// What process events change in the runner, with the real process manager, a private tmux server and
// the fixture agent.
#include "RunnerTestSupport.h"

#include <QDir>

#include <signal.h>

namespace corvane::test::runner {
namespace {

QString agentScript() {
    return fixturePath(QStringLiteral("agents/agent"));
}

// Launches go through the real process manager: the fixture agent with `steps`, held in tmux.
class RunnerEvents : public ::testing::Test {
protected:
    // The hooks read the fixture's fields when they are called, so a test sets `steps` before a
    // launch and may flip `held` between two sessions.
    RunnerEvents() {
        world.launcher.startSession = [this](QString folder, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            // The id is made before the launch because the session key is derived from it, and the
            // process manager is given both.
            const ExecutionID id;
            const SessionKey session = SessionKey::launch(id);
            auto launching = world.processes->launch(
                LaunchSpec{.executable = agentScript(), .arguments = steps, .workingDirectory = folder},
                instance.provider, id, session);
            const Execution execution = co_await std::move(launching);
            co_return SessionLauncher::Launch{execution, session};
        };
        world.runner->isHeld = [this](const RunningSession&) { return held; };
        world.runner->onEnded = [this] { ++ended; };
    }

    SessionKey launch(QStringList agentSteps) {
        steps = std::move(agentSteps);
        const auto launched = runTask(world.runner->startSession(work.path(), claudeHere(), {}));
        EXPECT_TRUE(launched.has_value());
        return launched.value_or(key("claude:none"));
    }

    // A session without an entry yields a newly made id, which matches no execution.
    ExecutionID idOf(const SessionKey& session) const {
        const auto entry = world.runner->running(session);
        return entry ? entry->id() : ExecutionID();
    }

    // Gives nothing in two cases: the entry was forgotten, or it was still live after 20 seconds.
    // A status returned here therefore also proves that the entry was kept.
    std::optional<ExitStatus> waitForEndOf(const SessionKey& session) {
        runUntil([&] {
            const auto entry = world.runner->running(session);
            return !entry || !entry->isLive();
        }, std::chrono::seconds(20));
        const auto entry = world.runner->running(session);
        return entry ? entry->execution.exit : std::nullopt;
    }

    RunnerWorld world{true};
    QTemporaryDir work;
    QStringList steps;
    bool held = false;
    int ended = 0;
};

// All that a launch creates has to go after a clean exit. The agent waits at "read", so the view,
// the stream and the folder can be seen to exist before the Enter lets it go on to exit 0.
TEST_F(RunnerEvents, ACleanExitThatNoWindowHoldsIsForgottenWithItsViewStreamAndLaunchFolder) {
    world.runner->start();
    const SessionKey session = launch({"read", "exit", "0"});
    const ExecutionID id = idOf(session);
    ASSERT_TRUE(world.runner->hasTerminal(session)) << "the launch made its terminal view";
    ASSERT_TRUE(world.runner->io(id));
    // The path is fetched while the execution is known; afterwards the manager has dropped it and
    // only the folder itself can be checked.
    const QString folder = world.processes->launchFolder(id);
    ASSERT_TRUE(QDir(folder).exists());

    runTask(world.processes->press({TerminalKey::enter}, id));
    EXPECT_TRUE(runUntil([&] { return !world.runner->running(session); }, std::chrono::seconds(20)));
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(world.terminals->existingView(id));
    EXPECT_FALSE(world.runner->io(id));
    // Waited for separately, since the folder and the manager's record may go later than the
    // runner's entry.
    EXPECT_TRUE(runUntil([&] { return !QDir(folder).exists() && !world.processes->execution(id); }));
}

// Three reasons to keep an entry, one each: a non-zero exit, an end by signal, and a clean exit
// while `held` is true. The first two run with `held` false, so the way they ended is what keeps
// them.
TEST_F(RunnerEvents, AnUnexpectedEndOrAHeldEntryStaysWithItsStatus) {
    world.runner->start();
    const SessionKey failing = launch({"exit", "1"});
    EXPECT_EQ(waitForEndOf(failing), ExitStatus::exited(1));

    const SessionKey killed = launch({"wait"});
    runTask(world.runner->stop(killed, StopMode::kill));
    const auto status = waitForEndOf(killed);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind(), ExitStatus::Kind::signalled);

    held = true;
    const SessionKey shown = launch({"exit", "0"});
    EXPECT_EQ(waitForEndOf(shown), ExitStatus::exited(0));
    // Gives a late removal the chance to happen before the entries are counted. `ended` also
    // reaches 3, so the hook runs for kept entries as well.
    world.settle();
    EXPECT_EQ(world.runner->running().size(), 3) << "nothing was forgotten";
    EXPECT_EQ(ended, 3);
}

// A program can end before its launch has been recorded. The exit is then parked under its id, and
// recording the entry applies it and takes it off the list.
TEST_F(RunnerEvents, AnExitBeforeTheRecordIsAppliedWhenTheEntryIsRecorded) {
    world.runner->start();
    const RunningSession made = entry("launch:early");
    world.processes->postEnded(made.execution.ended(ExitStatus::exited(0)));
    EXPECT_TRUE(runUntil([&] { return world.runner->exitsBeforeRecorded().exits.contains(made.id()); }));
    // No entry has ended yet as far as the runner knows, so the hook stays silent while the exit
    // is only parked.
    EXPECT_EQ(ended, 0);
    world.put(made);
    EXPECT_EQ(world.runner->running(made.session)->execution.exit, ExitStatus::exited(0));
    EXPECT_TRUE(world.runner->exitsBeforeRecorded().exits.isEmpty());
}

TEST(PendingExits, KeepTheThirtyTwoLaunchedLast) {
    SessionRunner::PendingExits pending;
    QList<Execution> noted;
    // Launch times run backwards: the first noted has 1000, the 33rd has 968. The last to arrive
    // is thus the oldest launch and is itself dropped, which shows that the limit goes by launch
    // and not by arrival.
    for (int i = 0; i < 33; ++i) {
        Execution made = execution(1000 - i);
        noted << made.ended(ExitStatus::exited(0));
        pending.note(noted.last());
    }
    EXPECT_EQ(pending.exits.size(), 32);
    EXPECT_FALSE(pending.exits.contains(noted.last().id)) << "the one launched longest ago goes";
    // Noting an id again replaces its exit without taking a second place: the size stays 32 and
    // the claim gives 3. Claiming removes it, so the second claim finds nothing.
    pending.note(noted.first().ended(ExitStatus::exited(3)));
    EXPECT_EQ(pending.exits.size(), 32);
    EXPECT_EQ(pending.claim(noted.first().id)->exit, ExitStatus::exited(3));
    EXPECT_FALSE(pending.claim(noted.first().id));
}

// A doubled subscription would count one exit twice, so `ended` must be exactly 1 after settling.
// `held` keeps the entry in place despite its clean exit.
TEST_F(RunnerEvents, StartingTwiceFollowsOnceAndWhatIsPostedWhileStoppedIsNotDelivered) {
    world.runner->start();
    world.runner->start();
    held = true;
    const RunningSession first = entry("launch:1");
    world.put(first);
    world.processes->postEnded(first.execution.ended(ExitStatus::exited(0)));
    EXPECT_TRUE(runUntil([&] { return ended > 0; }));
    world.settle();
    EXPECT_EQ(ended, 1);

    world.runner->stop();
    EXPECT_FALSE(world.runner->isStarted());
    const RunningSession second = entry("launch:2");
    world.put(second);
    // Posted while nobody follows. Starting again does not replay it, so the second entry stays
    // live and the count stays at 1.
    world.processes->postEnded(second.execution.ended(ExitStatus::exited(0)));
    world.runner->start();
    world.settle();
    EXPECT_TRUE(world.runner->running(second.session)->isLive());
    EXPECT_EQ(ended, 1);
}

// Shells run under the same process manager, so their exits arrive among the sessions' own. Here a
// shell's end must neither end the session it was opened beside nor announce a change to the
// entries.
TEST(RunnerShellEvents, AShellsEndGoesToTheShellsAndLeavesTheEntriesAlone) {
    RunnerWorld world;
    QTemporaryDir folder;
    world.runner->start();
    const RunningSession beside = entry("claude:a");
    world.put(beside);
    const auto shell = runTask(world.runner->shells().open(beside.session, ProviderID::claudeCode, folder.path()));
    ASSERT_TRUE(shell) << (world.runner->shells().launchFailure() ? world.runner->shells().launchFailure()->userMessage().toStdString() : "");
    ASSERT_TRUE(world.runner->shells().hasShells(beside.session));
    // Created after the shell is open, so it counts only what closing the shell sets off.
    Notifications notes(*world.runner);
    runTask(world.runner->shells().close(*shell));
    EXPECT_TRUE(runUntil([&] { return !world.runner->shells().hasShells(beside.session); }));
    EXPECT_TRUE(world.runner->running(beside.session)->isLive());
    EXPECT_EQ(notes.counts.value("running"), 0);
}

TEST(RunnerServerEndNotices, ARemovedComputerTakesItsTmuxNoticeAlongAndLeavesOthersNotices) {
    RunnerWorld world;
    const MachineID gone = machineOf(QStringLiteral("buildbox"));
    const MachineID staying = machineOf(QStringLiteral("orchard"));
    auto machines = std::make_shared<KnownMachines>();
    machines->names = {{gone, QStringLiteral("buildbox")}, {staying, QStringLiteral("orchard")}};
    world.runner->setMachines(machines);
    world.runner->start();
    // Posts the event straight to the hub, so no server has to crash. It waits only for some
    // notice to be present, so an older one still standing would satisfy it at once.
    const auto serverEnded = [&](std::optional<MachineID> machine) {
        world.processes->registry().hub->post(
            ProcessEvent{ProcessEvent::ServerEnded{.machine = machine, .how = ExitStatus::signalled(SIGSEGV)}});
        return runUntil([&] { return world.runner->serverEndedNotice().has_value(); });
    };

    ASSERT_TRUE(serverEnded(gone));
    EXPECT_TRUE(world.runner->serverEndedNotice()->startsWith(QStringLiteral("tmux on buildbox")));
    world.runner->machineRemoved(staying);
    EXPECT_TRUE(world.runner->serverEndedNotice()) << "another computer's removal took the notice";
    world.runner->machineRemoved(gone);
    EXPECT_EQ(world.runner->serverEndedNotice(), std::nullopt);

    // Neither this computer's notice nor another computer's is the removed one's.
    ASSERT_TRUE(serverEnded(std::nullopt));
    world.runner->machineRemoved(gone);
    EXPECT_TRUE(world.runner->serverEndedNotice());
    // Clears the notice for this computer first; otherwise the next wait would be met by it and
    // not by the one for the staying computer.
    world.runner->dismissServerEndedNotice();
    ASSERT_TRUE(serverEnded(staying));
    world.runner->machineRemoved(gone);
    EXPECT_TRUE(world.runner->serverEndedNotice());
}

} // namespace
} // namespace corvane::test::runner
