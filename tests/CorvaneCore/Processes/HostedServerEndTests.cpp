// The program's own tmux server ending under its sessions (a crash, a kill-server): told at once, with how it
// ended where its keeper could tell, and the next launch starts a new server.
#include "LaunchTestSupport.h"

#include <signal.h>

namespace corvane::test::launching {
namespace {

class ServerEnds : public Launching {
protected:
    // Held launches through a server that starts by the built helper's keeper, as the program's does.
    void makeKeptManager() {
        configuration = CoreConfiguration::standard(support.path());
        const QString configurationFile = tmuxFolder.path() + QStringLiteral("/tmux.conf");
        QFile file(configurationFile);
        if (file.open(QIODevice::WriteOnly)) file.write(TmuxServer::configurationText().toUtf8());
        file.close();
        const TmuxServer server =
            TmuxServer(QStringLiteral("/usr/bin/tmux"), tmuxFolder.socket(), configurationFile, runner,
                       std::make_shared<SystemProcessInspector>())
                .withKeeper(QStringLiteral(CORVANE_HOOK_PATH), tmuxFolder.path() + QStringLiteral("/tmux.ends"));
        manager = std::make_unique<ProcessManager>(clock, loginEnvironment(captured), configuration, server);
    }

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
    makeKeptManager();
    auto heard = std::make_shared<Heard>();
    auto listening = listen(manager->events(), heard);
    const ExecutionID first = launchWaiting();
    const ExecutionID second = launchWaiting();
    const qint32 crashed = serverPid();
    ASSERT_NE(crashed, 0);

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
    makeManager();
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

} // namespace
} // namespace corvane::test::launching
