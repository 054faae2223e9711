/*
 * Checks how the manager ends its sessions at a quit, and which processes it reports as live. The
 * two stop tests launch scripted programs, run stopAll on the virtual clock and then look at the
 * pids themselves. The second goes on through the rest of a quit, where the order matters:
 * snapshot, stopAll, release of the ended sessions, end of the tmux server, and last the leftovers
 * the snapshot still knows. The map test launches nothing and fills the entries by hand.
 */
#include "LaunchTestSupport.h"

#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include <signal.h>

namespace corvane::test::launching {
namespace {

// A row gives stopAll's two flags and then which sessions end: with neither flag the held ones are
// left alone, the first flag takes the agent and the shell, and both together take the console
// too. With true and false, for example, the agent and shell pids have ended while the console
// still runs.
TEST_F(Launching, StopAllHangsUpWhatItsFlagsSelect) {
    struct Case {
        bool includingHosted;
        bool includingConsoles;
        bool agentEnds;
        bool consoleEnds;
    };
    for (const Case& c :
         QList<Case>{{false, false, false, false}, {true, false, true, false}, {true, true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.includingHosted << c.includingConsoles);
        // The second argument is the shell command, so the shell here is the test script as well
        // and waits as the agent does.
        makeManager(true, QStringList{agentScript(), QStringLiteral("wait")});
        const Execution agentRun = runTask(
            manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, ExecutionID(), std::nullopt));
        const Execution shell =
            runTask(manager->launchShell(work.path(), std::nullopt, ProviderID::codex, ExecutionID()));
        const Execution console = runTask(manager->launchConsole(agent({QStringLiteral("wait")}),
                                                                 ProviderID::claudeCode, ExecutionID(), "t"));
        // The list is empty even in the first row, where three sessions still run, so it does not
        // report what the flags left alone. The wait in stopAll polls on the manager's clock,
        // which therefore has to advance while the task runs.
        EXPECT_EQ(runWithClock(*clock, manager->stopAll(c.includingHosted, c.includingConsoles)),
                  QList<Execution>());
        EXPECT_EQ(processHasEnded(agentRun.pid->number()), c.agentEnds);
        EXPECT_EQ(processHasEnded(shell.pid->number()), c.agentEnds);
        EXPECT_EQ(processHasEnded(console.pid->number()), c.consoleEnds);
        EXPECT_EQ(manager->entries().size(), 3u) << "stopping removes no entry";
        manager.reset();
    }

    // Direct sessions are always stopped, consoles among them.
    makeManager(false);
    const Execution direct = runTask(
        manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, ExecutionID(), std::nullopt));
    runWithClock(*clock, manager->stopAll(false, false));
    EXPECT_EQ(waitForEnd(direct.id), ExitStatus::signalled(SIGHUP));
    EXPECT_EQ(runWithClock(*clock, manager->stopAll(true, true)), QList<Execution>()) << "nothing is live";
}

// Two programs resist in different ways. One ignores SIGHUP and SIGTERM, so stopAll has to finish
// it with SIGKILL. The other ends, but leaves a child that ignores both signals and is no
// execution of the manager: stopAll leaves it running, and endLeftovers reaches it through the
// snapshot.
TEST_F(Launching, StoppingEverythingEndsWhatIgnoresItAndWhatOutlivesIt) {
    makeManager();
    const QString childFile = scratch.filePath(QStringLiteral("child"));
    const Execution stubborn = runTask(manager->launch(
        agent({QStringLiteral("ignore-hup"), QStringLiteral("ignore-term"), QStringLiteral("wait")}),
        ProviderID::codex, ExecutionID(), std::nullopt));
    const Execution parent =
        runTask(manager->launch(agent({QStringLiteral("stubborn-child"), childFile, QStringLiteral("wait")}),
                                ProviderID::codex, ExecutionID(), std::nullopt));
    // toInt gives 0 for text that is no number, so the assertion keeps an unreadable file from
    // passing as pid 0.
    const qint32 child = waitForFile(childFile).trimmed().toInt();
    ASSERT_GT(child, 0);
    // A hang-up that came before a trap was set would end the program by the default action, and
    // the escalation would go untested.
    ASSERT_TRUE(runUntil([&] {
        for (const qint32 pid : {stubborn.pid->number(), child})
            if (!ignoresSignal(pid, SIGHUP) || !ignoresSignal(pid, SIGTERM)) return false;
        return true;
    })) << "the traps are set";

    auto inspector = std::make_shared<SystemProcessInspector>();
    // Taken while the parent lives: once it has ended, the child gets another parent and the
    // process table no longer ties it to the session it came from.
    const ProcessSnapshot snapshot = runTask(manager->snapshotForStoppingEverything(inspector));
    for (const qint32 pid : {stubborn.pid->number(), parent.pid->number(), child})
        EXPECT_TRUE(snapshot.processes().contains(pid)) << pid;

    runWithClock(*clock, manager->stopAll(true, true));
    // A SIGKILL takes effect when the kernel next runs the process, which a loaded machine delays.
    EXPECT_TRUE(runUntil([&] { return processHasEnded(stubborn.pid->number()); }))
        << "killed when the wait was over";
    EXPECT_TRUE(processHasEnded(parent.pid->number()));
    EXPECT_FALSE(processHasEnded(child)) << "it ignores both";
    runTask(manager->releaseEndedHostedSessions());
    const auto ended = runTask(manager->endOwnServer());
    // Both layers are checked before the double dereference: the optional is empty for a manager
    // without a server of its own, as at the end of this test, and the result inside may hold an
    // error.
    ASSERT_TRUE(ended && ended->has_value());
    // Once every session is released the server ends by itself, which it may do before it is told to.
    EXPECT_TRUE(**ended == TmuxServer::Ending::ended || **ended == TmuxServer::Ending::nothingAnswered);

    // Orphans here are collected late by the first process, and a zombie still shows its start, so the
    // counts may include processes that had already ended.
    const ProcessSnapshot::Ending counts = runTask(manager->endLeftovers(snapshot, inspector));
    EXPECT_GE(counts.found, 1);
    // A process found is counted under one outcome: with the child alone, 0 ended by SIGTERM + 1
    // killed + 0 left = 1 found.
    EXPECT_EQ(counts.endedByTerm + counts.killed + counts.left, counts.found);
    EXPECT_TRUE(processHasEnded(child)) << "killed after ignoring SIGTERM";

    const auto again = runTask(manager->endOwnServer());
    EXPECT_EQ(again, std::optional<Result<TmuxServer::Ending>>(TmuxServer::Ending::nothingAnswered));
    makeManager(false);
    EXPECT_EQ(runTask(manager->endOwnServer()), std::nullopt);
}

// An agent's entry counts as live when it has a pid, has not ended and is not in a foreign tmux.
// The shell appears in none of the results, and consoles have their own map, which takes the local
// one and leaves out the remote one.
TEST_F(Launching, LiveProcessMaps) {
    makeManager(false);
    const auto add = [&](ExecutionRole role, ExecutionHost host, std::optional<ProcessRef> pid, double at,
                         bool ended = false) {
        ProcessEntry entry;
        entry.execution =
            Execution{.id = ExecutionID(), .launchedAt = Date(at), .pid = pid, .host = host, .role = role};
        if (ended) entry.execution = entry.execution.ended(ExitStatus::exited(0));
        const ExecutionID id = entry.execution.id;
        manager->entries().emplace(id, std::move(entry));
        return id;
    };
    const auto machine = *MachineID::fromRaw(QStringLiteral("123456789012"));
    // This entry and the next share pid 10. A pid maps to one execution, and the one launched at 2
    // wins over the one launched at 1.
    add(ExecutionRole::agent, ExecutionHost::inProcess(), ProcessRef::local(10), 1);
    const ExecutionID later =
        add(ExecutionRole::agent, ExecutionHost::tmux("/s", "vq-x"), ProcessRef::local(10), 2);
    const ExecutionID remote = add(ExecutionRole::agent, ExecutionHost::remoteTmux(machine, "/s", "vq-y"),
                                   ProcessRef::remote(machine, 11), 3);
    add(ExecutionRole::agent, ExecutionHost::foreignTmux("%1"), ProcessRef::local(12), 4);
    add(ExecutionRole::agent, ExecutionHost::inProcess(), std::nullopt, 5);
    add(ExecutionRole::agent, ExecutionHost::inProcess(), ProcessRef::local(13), 6, true);
    const ExecutionID console =
        add(ExecutionRole::console, ExecutionHost::tmux("/s", "vq-z"), ProcessRef::local(14), 7);
    add(ExecutionRole::console, ExecutionHost::remoteTmux(machine, "/s", "vq-w"),
        ProcessRef::remote(machine, 15), 8);
    add(ExecutionRole::shell, ExecutionHost::inProcess(), ProcessRef::local(16), 9);

    const QHash<ProcessRef, ExecutionID> expected{{ProcessRef::local(10), later},
                                                  {ProcessRef::remote(machine, 11), remote}};
    EXPECT_EQ(manager->liveProcesses(), expected);
    EXPECT_EQ(manager->livePIDs(),
              (QSet<ProcessRef>{ProcessRef::local(10), ProcessRef::remote(machine, 11)}));
    EXPECT_EQ(manager->liveConsoleProcesses(),
              (QHash<ProcessRef, ExecutionID>{{ProcessRef::local(14), console}}));
    // The pids are invented and may belong to real processes, so no entry is left in the manager
    // after the test body.
    manager->entries().clear();
}

} // namespace
} // namespace corvane::test::launching
