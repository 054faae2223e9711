// A computer's lost connection and its removal: what the machines service is told, what is stopped
// there, and what ends here.
#include "RemoteHostingTestSupport.h"

#include "support/ComputerIdentity.h"
#include "support/LogCapture.h"

#include <unistd.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::launching::Heard;
using test::launching::processHasEnded;

// Runs a task beside the test. What the task throws is swallowed, so the flag turns true after a
// failure as after a success: it says that the task is over, not that it went well. The flag is a
// shared pointer held by the coroutine too, so setting it stays valid after the test body has
// returned.
template <class T>
QCoro::Task<void> detachedRemoval(QCoro::Task<T> task, std::shared_ptr<bool> ended) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *ended = true;
}

// Reads the buffer as a view would, until its end.
test::DestroyableFrame readToEnd(std::shared_ptr<OutputBuffer> buffer, std::shared_ptr<bool> ended) {
    while (true) {
        // An empty optional marks the end of the output. The chunks before it are dropped, because
        // the test asks only whether a waiting reader is let go.
        auto chunk = co_await buffer->next();
        if (!chunk) break;
    }
    *ended = true;
}

// Adds to the hosting fixture a stepped clock, a reach for the removal to work through, and a way
// to ask whether the program's tmux server there still stands.
class RemoteRemoval : public test::remote::RemoteHosting {
protected:
    // Moves the virtual clock in the removal's own steps, letting what wakes run.
    void advance(std::chrono::milliseconds total) {
        // The clock moves 50 ms at a time, and a total between two steps is rounded up: 120 ms
        // moves it 150 ms. One big jump would wake only the wait already set; a loop that sets its
        // next wait after waking needs the steps between.
        for (auto moved = 0ms; moved < total; moved += 50ms) {
            clock->advance(50ms);
            // The condition never holds, so only the limit ends the wait: the event loop gets 1 ms
            // of real time, in which coroutines woken by the clock can go on.
            test::runUntil([] { return false; }, 1ms);
        }
    }

    // What a removal does over this reach goes through realRunner, not through runner, whose count
    // and intercept belong to the normal connection. The identity is a parameter so that a test
    // can name this computer or a different one.
    RemoteRemovalReach reach(QString identity) const {
        return RemoteRemovalReach{.runner = realRunner,
                                  .identity = std::move(identity),
                                  .installID = installID,
                                  .tmux = QStringLiteral("/usr/bin/tmux")};
    }

    // Listing sessions succeeds only when a tmux server answers, so the exit status alone tells
    // whether one is there.
    bool serverRuns() const {
        int status = 0;
        tmux({QStringLiteral("list-sessions")}, &status);
        return status == 0;
    }
};

// Losing the connection clears the link and the ticks but ends no execution, because processes
// there may well run on. The sessions can still be named while the computer is away.
TEST_F(RemoteRemoval, ADisconnectLetsGoOfTheConnectionOnly) {
    runTask(hosting->machineDisconnected(machine));
    // A disconnect for a computer that was never connected must not leave a record behind.
    EXPECT_TRUE(hosting->machines().isEmpty());

    connect();
    const Execution first = launchAgent({QStringLiteral("wait")});
    // Gives the two launches different times on the virtual clock; the list of sessions below is
    // compared in order, first before second.
    clock->advance(1s);
    const Execution second = launchAgent({QStringLiteral("wait")});
    // The shell belongs to the first agent's session. It counts as a live shell below but adds no
    // entry of its own to the running sessions.
    runTask(hosting->launchShell(folder, SessionKey::launch(first.id, machine), ProviderID::claudeCode, ExecutionID()),
            90s);
    const qint64 before = currentConnection();
    runTask(hosting->machineDisconnected(machine));
    runTask(hosting->machineDisconnected(machine));

    const RemoteMachineRecord record = hosting->machines().value(machine);
    // Each disconnect raises the count by one, the second too, though the link was gone by then:
    // from 1 it would go to 3. Work that remembers an older number can tell by it that its
    // connection is over.
    EXPECT_EQ(record.connection, before + 2);
    EXPECT_FALSE(record.link);
    // The last link outlives the connection, while the current one is cleared.
    EXPECT_TRUE(record.lastLink);
    EXPECT_FALSE(record.ticks);
    EXPECT_EQ(registry->live(ExecutionRole::agent).size(), 2);
    EXPECT_EQ(registry->live(ExecutionRole::shell).size(), 1);

    // The second agent as if its session were not matched yet: its launch names it.
    registry->entries.at(second.id).session.reset();
    const QList<SessionKey> expected{SessionKey::launch(first.id, machine), SessionKey::launch(second.id, machine)};
    EXPECT_EQ(runTask(hosting->runningSessions(machine)), expected);
    // An unknown computer has no sessions, even while the registry holds live agents of another
    // one.
    EXPECT_TRUE(runTask(hosting->runningSessions(*MachineID::fromRaw(QStringLiteral("ffffffffffff")))).isEmpty());
}

// Each row differs in what should keep an entry in or out. An entry is bound when it is a live
// shell, held directly on the asked computer, with a known pid; the list of processes asks for a
// known start as well.
TEST_F(RemoteRemoval, OnlyLiveConnectionsOfTheirOwnAreBound) {
    const MachineID other = *MachineID::fromRaw(QStringLiteral("abcdefabcdef"));
    struct Case {
        const char* name;
        ExecutionRole role;
        std::optional<qint32> pid;
        // Empty for an entry without a direct session; otherwise the computer that session names.
        std::optional<MachineID> directOn;
        std::optional<QString> start;
        bool ended;
        ExecutionHost host;
        bool inPIDs;
        bool inProcesses;
    };
    const ExecutionHost direct = ExecutionHost::remoteDirect(machine);
    const QList<Case> cases{
        {"direct shell", ExecutionRole::shell, 101, machine, QStringLiteral("9"), false, direct, true, true},
        {"start not learnt", ExecutionRole::shell, 102, machine, std::nullopt, false, direct, true, false},
        {"no pid yet", ExecutionRole::shell, std::nullopt, machine, std::nullopt, false, direct, false, false},
        {"held in tmux", ExecutionRole::shell, 104, std::nullopt, std::nullopt, false,
         ExecutionHost::remoteTmux(machine, QStringLiteral("/s"), QStringLiteral("vq-x")), false, false},
        {"ended", ExecutionRole::shell, 105, machine, QStringLiteral("9"), true, direct, false, false},
        {"an agent", ExecutionRole::agent, 106, machine, QStringLiteral("9"), false, direct, false, false},
        {"another computer", ExecutionRole::shell, 107, other, QStringLiteral("9"), false,
         ExecutionHost::remoteDirect(other), false, false},
        {"a view", ExecutionRole::shell, 108, machine, QStringLiteral("9"), false,
         ExecutionHost::remoteForeignTmux(machine, QStringLiteral("s:@1.%1")), false, false},
    };
    for (const Case& c : cases) {
        // A new table for each row holds a single entry, so both lists can have only zero or one
        // element.
        ExecutionTable table;
        ProcessEntry& entry = table[ExecutionID()];
        entry.execution.role = c.role;
        entry.execution.host = c.host;
        // The pid names the fixture's computer in every row, also in the one for another computer.
        // That row must therefore be left out because of its host and direct session, not because
        // of its pid.
        if (c.pid) entry.execution.pid = ProcessRef::remote(machine, *c.pid);
        // Comes after the pid and the host are set, since the ended execution is made from the one
        // that stands here.
        if (c.ended) entry.execution = entry.execution.ended(ExitStatus::unknown());
        if (c.directOn) entry.direct = RemoteDirectSession{.machine = *c.directOn, .start = c.start};
        const QList<qint32> pids = RemoteProcesses::boundPIDs(table, machine, ExecutionRole::shell);
        // The row whose start is not learnt shows the difference: pid 102 is in the first list,
        // but not here, where a start has to go with the pid.
        const auto processes = RemoteProcesses::boundProcesses(table, machine, ExecutionRole::shell);
        EXPECT_EQ(pids.size(), c.inPIDs ? 1 : 0) << c.name;
        EXPECT_EQ(processes.size(), c.inProcesses ? 1 : 0) << c.name;
        // The size check above does not stop the test when it fails, so the list is tested again
        // before its first element is read. A row expected here has both a pid and a start, which
        // makes the two dereferences below valid.
        if (c.inProcesses && !processes.isEmpty()) {
            EXPECT_EQ(processes.first().pid, *c.pid) << c.name;
            EXPECT_EQ(processes.first().start, *c.start) << c.name;
        }
    }
}

// While a removal waits for launches that had begun, new launches and new connections are turned
// away. The wait has a limit, so that a launch that hangs cannot keep the computer for good.
TEST_F(RemoteRemoval, ItWaitsForLaunchesUnderWayAndRefusesNewOnes) {
    connect();
    // A launch under way, as its mark counts it.
    hosting->machineRecord(machine)->launching = 1;
    auto removed = std::make_shared<bool>(false);
    // Runs beside the test, because the removal cannot end before the mark is taken back below;
    // awaiting it here would block on the virtual clock.
    auto removing = detachedRemoval(hosting->machineRemoved(machine, true, std::nullopt), removed);
    // Read after the removal has begun, so that a change the removal itself makes at its start
    // does not count as the refused connect's doing.
    const qint64 connectionBefore = currentConnection();

    const auto refused = test::launching::expectThrows([&] { launchAgent({QStringLiteral("wait")}); });
    EXPECT_EQ(refused.text, QStringLiteral("its computer is being removed"));
    const auto again = connection();
    runTask(hosting->machineConnected(again.link, again.listing), 90s);
    // An accepted connect would have changed the number; the same number means that the call was
    // ignored.
    EXPECT_EQ(currentConnection(), connectionBefore);

    advance(10s);
    // Ten seconds are well within the limit of 35, so only the mark can be holding the removal.
    EXPECT_FALSE(*removed);
    hosting->machineRecord(machine)->launching = 0;
    advance(100ms);
    // The wait on the virtual clock is over by now, but the rest of the removal may take real
    // time, so the test waits for it in real time.
    EXPECT_TRUE(test::runUntil([&] { return *removed; }, 60s));
    EXPECT_FALSE(hosting->machines().contains(machine));

    // A launch that never ends holds the removal 35 s at most.
    connect();
    hosting->machineRecord(machine)->launching = 1;
    auto gaveUp = std::make_shared<bool>(false);
    auto waiting = detachedRemoval(hosting->machineRemoved(machine, true, std::nullopt), gaveUp);
    // 34.9 s is just under the limit and the next 200 ms go past it, to 35.1 s, with the mark
    // still at 1 throughout.
    advance(34900ms);
    EXPECT_FALSE(*gaveUp);
    advance(200ms);
    EXPECT_TRUE(test::runUntil([&] { return *gaveUp; }, 60s));
}

// With a reach whose identity matches, the removal stops the agents there, ends their entries here
// and forgets the computer.
TEST_F(RemoteRemoval, OverItsReachItStopsWhatRunsThereAndEndsItHere) {
    connect();
    const Execution one = launchAgent({QStringLiteral("wait")});
    const Execution two = launchAgent({QStringLiteral("wait")});
    auto heard = std::make_shared<Heard>();
    // Listening has to begin before the removal, or the events it sends would be missed.
    auto listening = test::launching::listen(registry->events(false), heard);
    test::LogCapture log;

    // The reach serves even while the computer is connected.
    runTask(hosting->machineRemoved(machine, true, reach(test::thisComputersIdentity())), 90s);
    // The other computer is this one reached over a local sshd, so processes there can be looked
    // up here by pid.
    EXPECT_TRUE(test::runUntil([&] { return processHasEnded(one.pid->number()) && processHasEnded(two.pid->number()); },
                               20s));
    EXPECT_TRUE(test::runUntil([&] { return !serverRuns(); }, 20s));
    EXPECT_TRUE(registry->entries.empty());
    EXPECT_FALSE(hosting->machines().contains(machine));
    // The result is not tested here; the assertion on the size below then shows how many events
    // came if there were not two.
    test::runUntil([&] { return heard->of<ProcessEvent::Exited>().size() == 2; });
    const auto exited = heard->of<ProcessEvent::Exited>();
    ASSERT_EQ(exited.size(), 2);
    // The agents are ended here without their real exit status, so the exit is given as unknown.
    for (const auto& ended : exited) EXPECT_EQ(ended.execution.exit, ExitStatus::unknown());
    // The complaints of a removal begin with the computer's id, as the tests below show. None may
    // appear when everything was stopped.
    for (const QString& line : log.take())
        EXPECT_FALSE(line.startsWith(machine.rawValue())) << line.toStdString();
}

TEST_F(RemoteRemoval, TheAgentsRunOnUnlessTheyAreStoppedToo) {
    connect();
    const Execution agent = launchAgent({QStringLiteral("wait")});
    // With false for the agents, the entries here go all the same, while the process and its tmux
    // server there are left running.
    runTask(hosting->machineRemoved(machine, false, reach(test::thisComputersIdentity())), 90s);
    EXPECT_TRUE(registry->entries.empty());
    EXPECT_FALSE(processHasEnded(agent.pid->number()));
    EXPECT_TRUE(serverRuns());
}

TEST_F(RemoteRemoval, AReachOfAnotherComputerStopsNothing) {
    connect();
    const Execution agent = launchAgent({QStringLiteral("wait")});
    test::LogCapture log;
    // The stop is asked for, but the identity is not that of the computer the runner reaches.
    // Stopping there could hit a different machine's processes, so only the part here is carried
    // out.
    runTask(hosting->machineRemoved(machine, true, reach(QStringLiteral("linux:another:uid:0"))), 90s);
    EXPECT_EQ(log.count(machine.rawValue() + QStringLiteral("'s destination reaches another machine now: nothing was stopped")), 1)
        << log.take().join(u'\n').toStdString();
    EXPECT_FALSE(processHasEnded(agent.pid->number()));
    EXPECT_TRUE(registry->entries.empty());
    EXPECT_FALSE(hosting->machines().contains(machine));
}

// Covers both ways an agent is held: in tmux there, with a viewer here, and over a connection of
// its own. Without a link or a reach nothing can be asked there, yet all that is held here must
// end.
TEST_F(RemoteRemoval, UnreachableItStillEndsEverythingHere) {
    connect();
    const Execution held = launchAgent({QStringLiteral("wait")});
    connect(false);
    const Execution direct = launchAgent({QStringLiteral("wait")});
    // The pids are taken now because the removal takes the entries out of the registry, and their
    // terminals with them.
    const qint32 viewer = registry->entries.at(held.id).terminal->pid();
    const qint32 connectionOfItsOwn = registry->entries.at(direct.id).terminal->pid();
    auto outputEnded = std::make_shared<bool>(false);
    // A reader that is waiting for output must get its end; otherwise a view of a removed computer
    // would wait forever.
    auto reading = readToEnd(registry->entries.at(held.id).buffer, outputEnded);
    runTask(hosting->machineDisconnected(machine));
    auto heard = std::make_shared<Heard>();
    auto listening = test::launching::listen(registry->events(false), heard);
    test::LogCapture log;

    const int runs = runner->runs;
    runTask(hosting->machineRemoved(machine, true, std::nullopt), 90s);
    // An unchanged count shows that no script was tried over the lost connection.
    EXPECT_EQ(runner->runs, runs);
    EXPECT_EQ(log.count(machine.rawValue() + QStringLiteral(" can't be reached: what Corvane runs there is left running")), 1)
        << log.take().join(u'\n').toStdString();
    EXPECT_TRUE(registry->entries.empty());
    EXPECT_FALSE(hosting->machines().contains(machine));
    EXPECT_TRUE(test::runUntil([&] { return heard->of<ProcessEvent::Exited>().size() == 2; }));
    // The viewer is killed and the connection of its own hung up; the held agent runs on there.
    EXPECT_TRUE(test::runUntil([&] { return processHasEnded(viewer) && processHasEnded(connectionOfItsOwn); }, 20s));
    // What is held in tmux does not depend on the viewer, so the agent outlives it.
    EXPECT_FALSE(processHasEnded(held.pid->number()));
    EXPECT_TRUE(test::runUntil([&] { return *outputEnded; }));
}

TEST_F(RemoteRemoval, WhatTheStopLeftIsLoggedAndTheRemovalGoesOn) {
    // Only the wording is the test's: what the script answered stands in for processes that would not end.
    const QString id = machine.rawValue();
    struct Case {
        // Empty stands for a runner that throws because the computer is unreachable, rather than
        // for an empty answer.
        std::optional<QByteArray> answer;
        QString line;
    };
    // In the first answer one pane line and two bound lines give the counts 1 and 2. The second is
    // complete but lists nothing, so both counts are 0. The third lacks its end line and is taken
    // as no answer at all, although it names a pane.
    const QList<Case> cases{
        {QByteArray("server\tlisted\npane\t4242\tagent\tvq-x\t\nbound\tabc\t4343\nbound\tdef\t4344\nend\n"),
         id + QStringLiteral(" still runs 1 of Corvane's panes and 2 of its own connections' after the stop for its removal")},
        {QByteArray("server\tunreadable\tno tmux\nend\n"),
         id + QStringLiteral(" still runs 0 of Corvane's panes and 0 of its own connections' after the stop for its removal")},
        {QByteArray("server\tlisted\npane\t4242\tagent\tvq-x\t\n"),
         id + QStringLiteral(" did not answer while what runs there was stopped for its removal")},
        {std::nullopt, id + QStringLiteral(" did not answer while what runs there was stopped for its removal")},
    };
    for (const Case& c : cases) {
        connect();
        launchAgent({QStringLiteral("wait")});
        runner->intercept = [&c](const RemoteScript& script) -> std::optional<QByteArray> {
            // Only the script with this word in it is answered here; for the others the empty
            // result lets them run as usual.
            if (!script.body.contains(QStringLiteral("vq_report"))) return std::nullopt;
            if (!c.answer) throw RemoteError::unreachable(QStringLiteral("gone"));
            return *c.answer;
        };
        test::LogCapture log;
        runTask(hosting->machineRemoved(machine, true, std::nullopt), 90s);
        // The function holds a reference to this row, so it must be gone before the loop moves on.
        runner->intercept = nullptr;
        EXPECT_EQ(log.count(c.line), 1) << c.line.toStdString() << "\n" << log.take().join(u'\n').toStdString();
        EXPECT_TRUE(registry->entries.empty());
        EXPECT_FALSE(hosting->machines().contains(machine));
        // The answered script did not really run, so the agent may still be in tmux there. Ending
        // the server lets the next row start without it.
        tmux({QStringLiteral("kill-server")});
    }
}

} // namespace
} // namespace corvane
