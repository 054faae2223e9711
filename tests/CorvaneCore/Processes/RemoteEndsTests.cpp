// How sessions held in the system's tmux on another computer end: stops, the hosting ticks that show
// their panes dead or gone, and the clearing of what they leave there.
#include "RemoteHostingTestSupport.h"

#include "support/LogCapture.h"

#include <QFileInfo>

#include <csignal>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::launching::processHasEnded;

class RemoteEnds : public test::remote::RemoteHosting {
protected:
    QString sessionOf(const ExecutionID& id) const { return QStringLiteral("vq-") + id.description(); }

    // Hands the manager ticks of the real listing until the execution has ended.
    std::optional<ExitStatus> tickUntilEnded(const ExecutionID& id) {
        test::runUntil(
            [&] {
                receive(tickNow());
                const auto known = registry->execution(id);
                return known && !known->isLive();
            },
            30s);
        const auto known = registry->execution(id);
        return known ? known->exit : std::nullopt;
    }

    // The computer goes away as a disconnect leaves it: no link, the next connection number.
    void dropLink() {
        RemoteMachineRecord* record = hosting->machineRecord(machine);
        ASSERT_NE(record, nullptr);
        record->link.reset();
        record->connection += 1;
    }
};

TEST_F(RemoteEnds, EachWayAPaneEndsGivesItsStatus) {
    connect();
    auto heard = std::make_shared<test::launching::Heard>();
    auto listening = test::launching::listen(registry->events(false), heard);

    const Execution exiting = launchAgent({QStringLiteral("exit"), QStringLiteral("3")});
    const Execution signalled = launchAgent({QStringLiteral("wait")});
    const Execution killed = launchAgent({QStringLiteral("wait")});
    ASSERT_TRUE(test::runUntil([&] { return pane(sessionOf(exiting.id)).value_or(std::pair{0, false}).second; }, 20s));
    // The Linux number stays: SIGUSR1 is 10 here.
    ::kill(signalled.pid->number(), SIGUSR1);
    tmux({QStringLiteral("kill-session"), QStringLiteral("-t"), u'=' + sessionOf(killed.id)});

    EXPECT_EQ(tickUntilEnded(exiting.id), ExitStatus::exited(3));
    EXPECT_EQ(tickUntilEnded(signalled.id), ExitStatus::signalled(SIGUSR1));
    EXPECT_EQ(tickUntilEnded(killed.id), ExitStatus::unknown());
    EXPECT_TRUE(test::runUntil([&] { return heard->of<ProcessEvent::Exited>().size() == 3; }));

    // The first end wins: a later tick and a stop change nothing, and announce nothing.
    receive(tickNow());
    runTask(hosting->stop(exiting.id, StopMode::hangUp), 60s);
    EXPECT_EQ(registry->execution(exiting.id)->exit, ExitStatus::exited(3));
    test::runUntil([] { return false; }, 200ms);
    EXPECT_EQ(heard->of<ProcessEvent::Exited>().size(), 3);
    // With no live session left, the mirror hears so.
    EXPECT_EQ(mirror->hostsSessions.last(), false);
}

TEST_F(RemoteEnds, AStopHangsUpThenTermsAnAgentThatIgnoresTheHangUp) {
    connect();
    const Execution started = launchAgent({QStringLiteral("ignore-hup"), QStringLiteral("wait")});
    const qint32 pid = started.pid->number();
    ASSERT_TRUE(test::runUntil([&] { return test::launching::ignoresSignal(pid, SIGHUP); }, 20s));
    test::LogCapture log;
    runTask(hosting->stop(started.id, StopMode::hangUp), 60s);
    EXPECT_EQ(log.count(QStringLiteral("hung up ") + started.id.description() + QStringLiteral(" on ") +
                        machine.rawValue()),
              1)
        << log.take().join(u'\n').toStdString();
    // The stop answered at once; the ladder there sends TERM after the grace.
    EXPECT_TRUE(registry->execution(started.id)->isLive());
    EXPECT_TRUE(test::runUntil([&] { return processHasEnded(pid); }, 20s));
    EXPECT_EQ(tickUntilEnded(started.id), ExitStatus::signalled(SIGTERM));
}

TEST_F(RemoteEnds, AStopOfADeadPaneReadsItsExitAtOnce) {
    connect();
    const Execution started = launchAgent({QStringLiteral("exit"), QStringLiteral("7")});
    ASSERT_TRUE(test::runUntil([&] { return pane(sessionOf(started.id)).value_or(std::pair{0, false}).second; }, 20s));
    runTask(hosting->stop(started.id, StopMode::hangUp), 60s);
    EXPECT_EQ(registry->execution(started.id)->exit, ExitStatus::exited(7));
}

TEST_F(RemoteEnds, ADeadPaneWhoseEndTmuxHasNotReapedYetIsAskedAgain) {
    connect();
    const Execution started = launchAgent({QStringLiteral("exit"), QStringLiteral("7")});
    ASSERT_TRUE(test::runUntil([&] { return pane(sessionOf(started.id)).value_or(std::pair{0, false}).second; }, 20s));
    // tmux there answers its first listing of every pane as it does between the pane's close and the reaping
    // of its process: dead, with neither status nor signal.
    const QString wrapper = sshd->home() + QStringLiteral("/unreaped-tmux");
    const QString asked = wrapper + QStringLiteral(".asked");
    QFile file(wrapper);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(#!/bin/sh
case " $* " in
*" list-panes -a "*)
  if [ ! -e "$0.asked" ]; then
    : >"$0.asked"
    /usr/bin/tmux "$@" | sed 's/^\([^ ]*\) \([^ ]*\) 1 [^ ]* [^ ]*$/\1 \2 1  /'
    exit
  fi ;;
esac
exec /usr/bin/tmux "$@"
)");
    file.close();
    ASSERT_TRUE(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    RemoteMachineRecord* record = hosting->machineRecord(machine);
    ASSERT_NE(record, nullptr);
    record->link->tmux->executable = wrapper;

    runTask(hosting->stop(started.id, StopMode::hangUp), 60s);
    EXPECT_TRUE(QFileInfo::exists(asked)) << "the listing went through the stand-in";
    EXPECT_EQ(registry->execution(started.id)->exit, ExitStatus::exited(7));
}

TEST_F(RemoteEnds, AwayAStopOnlyLogsAndClearsWaitForTheNextConnect) {
    connect();
    const Execution live = launchAgent({QStringLiteral("wait")});
    const Execution ended = launchAgent({QStringLiteral("exit"), QStringLiteral("0")});
    ASSERT_TRUE(test::runUntil([&] { return pane(sessionOf(ended.id)).value_or(std::pair{0, false}).second; }, 20s));
    // The dead pane its viewer shows is not reset there, so the viewer stays and the end keeps the tmux session.
    runner->intercept = [](const RemoteScript& script) -> std::optional<QByteArray> {
        if (!script.body.contains(u"copy-mode -H") || script.body.contains(u"kill-session")) return std::nullopt;
        return QByteArray("end\n");
    };
    test::LogCapture log;
    EXPECT_EQ(tickUntilEnded(ended.id), ExitStatus::exited(0));
    runner->intercept = {};
    EXPECT_TRUE(pane(sessionOf(ended.id)).has_value());
    EXPECT_NE(registry->entries.at(ended.id).terminal, nullptr);
    EXPECT_EQ(log.count(sessionOf(ended.id) + QStringLiteral(" on ") + machine.rawValue() +
                        QStringLiteral(": its dead pane was not reset; its viewer stays until the session is cleared")),
              1)
        << log.take().join(u'\n').toStdString();

    dropLink();
    runTask(hosting->stop(live.id, StopMode::kill), 60s);
    EXPECT_EQ(log.count(live.id.description() + QStringLiteral(" can't be stopped: ") + machine.rawValue() +
                        QStringLiteral(" is not connected")),
              1);
    EXPECT_TRUE(registry->execution(live.id)->isLive());
    EXPECT_FALSE(processHasEnded(live.pid->number()));

    // Released twice while away: one clear is owed for the session.
    runTask(hosting->releaseEnded(), 60s);
    runTask(hosting->releaseEnded(), 60s);
    const auto pending = hosting->machines().value(machine).pendingClears;
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.value(sessionOf(ended.id)).id, ended.id);

    connect();
    EXPECT_TRUE(hosting->machines().value(machine).pendingClears.isEmpty());
    EXPECT_FALSE(pane(sessionOf(ended.id)).has_value());
    EXPECT_FALSE(QFileInfo::exists(runtime() + QStringLiteral("/launches/") + ended.id.description()));
    EXPECT_TRUE(registry->execution(live.id)->isLive());
}

TEST_F(RemoteEnds, APaneWhoseProcessLivesIsLeftAloneAndNotRetried) {
    connect();
    const Execution started = launchAgent({QStringLiteral("wait")});
    // A listing that finds no server there ends the session, yet its own pane lives on.
    runner->intercept = [](const RemoteScript& script) -> std::optional<QByteArray> {
        if (!script.body.contains(u"#{pane_dead_status}")) return std::nullopt;
        return QByteArray("state\tno-server\nend\n");
    };
    test::LogCapture log;
    HostingTick missing;
    receive(missing);
    runner->intercept = {};
    EXPECT_EQ(registry->execution(started.id)->exit, ExitStatus::serverEnded());
    EXPECT_EQ(log.count(sessionOf(started.id) + QStringLiteral(" on ") + machine.rawValue() +
                        QStringLiteral(" was left alone: its own pane is alive")),
              1)
        << log.take().join(u'\n').toStdString();
    EXPECT_TRUE(pane(sessionOf(started.id)).has_value());
    EXPECT_TRUE(QFileInfo::exists(runtime() + QStringLiteral("/launches/") + started.id.description()));
    EXPECT_TRUE(hosting->machines().value(machine).pendingClears.isEmpty());
}

TEST_F(RemoteEnds, TicksOfOtherConnectionsUnknownNamesAndBusyListingsChangeNothing) {
    connect();
    auto remoteHeard = std::make_shared<RemoteHeard>();
    auto remoteListening = listenRemote(hosting->remoteEvents(), remoteHeard);
    const Execution started = launchAgent({QStringLiteral("wait")});
    tmux({QStringLiteral("kill-session"), QStringLiteral("-t"), u'=' + sessionOf(started.id)});
    const HostingTick tick = tickNow();

    const int runsBefore = runner->runs;
    runTask(hosting->receive(tick, machine, currentConnection() - 1), 60s);
    EXPECT_EQ(runner->runs, runsBefore);
    EXPECT_TRUE(registry->execution(started.id)->isLive());

    // While a listing is out, a tick that misses the pane asks nothing more.
    hosting->machineRecord(machine)->readingExits = true;
    receive(tick);
    EXPECT_EQ(runner->runs, runsBefore);
    EXPECT_TRUE(registry->execution(started.id)->isLive());
    hosting->machineRecord(machine)->readingExits = false;

    // Names and pids nobody holds here.
    HostingTick strangers = tickNow();
    strangers.panes.insert(QStringLiteral("vq-") + ExecutionID().description(), {RemotePane{.session = QStringLiteral("x"), .pid = 1}});
    strangers.pidFiles.insert(ExecutionID().description(), 1);
    strangers.panes.insert(sessionOf(started.id), {RemotePane{.session = sessionOf(started.id), .pid = started.pid->number()}});
    receive(strangers);
    EXPECT_TRUE(registry->execution(started.id)->isLive());

    // Its session was the last there, so that tmux ended with it.
    receive(tick);
    EXPECT_EQ(registry->execution(started.id)->exit, ExitStatus::serverEnded());
    // One answer per connection, whatever the number of ticks; none once it answered with a complete listing.
    EXPECT_TRUE(test::runUntil([&] { return !remoteHeard->of<RemoteHostingEvent::Answered>().isEmpty(); }));
    EXPECT_EQ(remoteHeard->of<RemoteHostingEvent::Answered>().size(), 1);
    EXPECT_TRUE(remoteHeard->of<RemoteHostingEvent::Answered>().first().listedCompletely);
    connect();
    receive(tickNow());
    test::runUntil([] { return false; }, 100ms);
    EXPECT_EQ(remoteHeard->of<RemoteHostingEvent::Answered>().size(), 1);
}

} // namespace
} // namespace corvane
