// The program's own tmux server ending under its sessions (a crash, a kill-server): told at once, with how it
// ended where its keeper could tell, and the next launch starts a new server.
#include "LaunchTestSupport.h"

#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include <QProcess>

#include <signal.h>

namespace corvane::test::launching {
namespace {

class ServerEnds : public Launching {
protected:
    QString endsRecord() const { return tmuxFolder.path() + QStringLiteral("/tmux.ends"); }

    qint32 serverPid() {
        const Result<qint32> pid = runTask(manager->tmux()->serverProcess());
        return pid ? *pid : 0;
    }

    ExecutionID launchWaiting() {
        const ExecutionID id;
        runTask(manager->launch(agent({QStringLiteral("focus-reports"), QStringLiteral("wait")}), ProviderID::codex,
                                id, std::nullopt));
        EXPECT_TRUE(manager->execution(id) && manager->execution(id)->isLive());
        return id;
    }

    std::optional<ProcessEvent::ServerEnded> serverEnd(const Heard& heard) const {
        const auto ends = heard.of<ProcessEvent::ServerEnded>();
        return ends.isEmpty() ? std::nullopt : std::optional(ends.last());
    }
};

TEST_F(ServerEnds, ACrashedServerEndsItsSessionsAsSuchSaysHowAndTheNextLaunchStartsAnother) {
    makeManager();
    auto heard = std::make_shared<Heard>();
    auto listening = listen(manager->events(), heard);
    const ExecutionID first = launchWaiting();
    const ExecutionID second = launchWaiting();
    const qint32 crashed = serverPid();
    ASSERT_NE(crashed, 0);
    // A line of an earlier server that had the same number is not this one's.
    {
        QFile record(endsRecord());
        ASSERT_TRUE(record.open(QIODevice::Append));
        record.write(QByteArray::number(crashed) + " 1 9\n");
    }

    ::kill(crashed, SIGSEGV);
    ASSERT_TRUE(runUntil([&] { return serverEnd(*heard).has_value(); }));
    const ProcessEvent::ServerEnded told = *serverEnd(*heard);
    EXPECT_EQ(told.machine, std::nullopt);
    EXPECT_EQ(told.how, ExitStatus::signalled(SIGSEGV));
    QSet<ExecutionID> ended;
    for (const Execution& execution : told.ended) ended.insert(execution.id);
    EXPECT_EQ(ended, (QSet<ExecutionID>{first, second}));
    for (const ExecutionID& id : {first, second}) {
        EXPECT_EQ(manager->execution(id)->exit, ExitStatus::serverEnded());
        EXPECT_TRUE(manager->entries().at(id).slot->isSealed());
    }
    // Each end is also its own, once: the tab of each says how it ended.
    EXPECT_EQ(heard->of<ProcessEvent::Exited>().size(), 2);
    EXPECT_TRUE(runUntil([&] { return !QFile::exists(endsRecord()); })) << "the record was not cleared";

    const ExecutionID third = launchWaiting();
    const qint32 next = serverPid();
    EXPECT_NE(next, 0);
    EXPECT_NE(next, crashed);
    // The new server is watched as the first was: killed from outside, it is told without a signal's name.
    runTask(manager->tmux()->run({QStringLiteral("kill-server")}, false));
    ASSERT_TRUE(runUntil([&] { return serverEnd(*heard) && serverEnd(*heard)->ended.size() == 1; }));
    EXPECT_EQ(serverEnd(*heard)->ended.first().id, third);
    EXPECT_EQ(serverEnd(*heard)->how, ExitStatus::exited(0));
    EXPECT_EQ(manager->execution(third)->exit, ExitStatus::serverEnded());
}

TEST_F(ServerEnds, AServerStartedWithoutAKeeperIsStillToldWhenItEnds) {
    makeManager(true, std::nullopt, false);
    auto heard = std::make_shared<Heard>();
    auto listening = listen(manager->events(), heard);
    const ExecutionID id = launchWaiting();
    ::kill(serverPid(), SIGKILL);
    ASSERT_TRUE(runUntil([&] { return serverEnd(*heard).has_value(); }));
    EXPECT_EQ(serverEnd(*heard)->how, std::nullopt);
    EXPECT_EQ(manager->execution(id)->exit, ExitStatus::serverEnded());
}

// A program hung up from outside waits a moment to learn whether its server is ending too: the manager may go
// meanwhile, and nothing of it runs afterwards.
TEST_F(ServerEnds, TheManagerGoesWhileAHungUpProgramsEndWaitsForTheServer) {
    makeManager();
    const ExecutionID id = launchWaiting();
    ASSERT_NE(serverPid(), 0);
    ::kill(manager->execution(id)->pid->number(), SIGHUP);
    // Long enough for the end to be heard, well within the wait for the server.
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    manager.reset();
    runUntil([] { return false; }, std::chrono::milliseconds(1500));
}

// The keeper writes down its server's end alone, with its start, before it collects the process: the pane
// processes it collects once their server has gone leave no line.
TEST_F(ServerEnds, TheKeepersRecordHoldsItsServersEndAlone) {
    const QString socket = tmuxFolder.socket();
    QProcess keeper;
    keeper.start(QStringLiteral(CORVANE_HOOK_PATH),
                 {QStringLiteral("tmux-server"), endsRecord(), QStringLiteral("/usr/bin/tmux"), QStringLiteral("-S"),
                  socket, QStringLiteral("-f"), QStringLiteral("/dev/null"), QStringLiteral("new-session"),
                  QStringLiteral("-d"), QStringLiteral("sh -c 'sleep 600 & sleep 700 & exec sleep 800'")});
    ASSERT_TRUE(keeper.waitForFinished(10000));
    ASSERT_EQ(keeper.exitCode(), 0);
    QProcess asking;
    asking.start(QStringLiteral("/usr/bin/tmux"), {QStringLiteral("-S"), socket, QStringLiteral("display"),
                                                   QStringLiteral("-p"), QStringLiteral("#{pid}")});
    ASSERT_TRUE(asking.waitForFinished(5000));
    const qint32 server = asking.readAllStandardOutput().trimmed().toInt();
    ASSERT_GT(server, 0);
    const std::optional<quint64> ticks = SystemProcessInspector().startTicks(server);
    ASSERT_TRUE(ticks);

    ::kill(server, SIGSEGV);
    ASSERT_TRUE(runUntil([&] { return TmuxServer::recordedEnd(endsRecord(), server, *ticks).has_value(); }));
    EXPECT_EQ(TmuxServer::recordedEnd(endsRecord(), server, *ticks), std::optional<int>(SIGSEGV));
    EXPECT_EQ(TmuxServer::recordedEnd(endsRecord(), server, *ticks + 1), std::nullopt);
    // The pane's processes end with their terminal and come to the keeper, which ends once it has collected all.
    EXPECT_TRUE(runUntil([&] { return processesNaming(endsRecord()) == 0; }, std::chrono::seconds(10)));
    QFile record(endsRecord());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll().count('\n'), 1);
}

} // namespace
} // namespace corvane::test::launching
