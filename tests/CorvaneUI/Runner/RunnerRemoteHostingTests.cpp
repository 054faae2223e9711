// The runner over a process manager whose other computer is a private sshd: a session started there is
// running, and after the program starts again the connect's adoption hands it back to the runner.
#include "RunnerTestSupport.h"

#include "../../CorvaneCore/Processes/RemoteHostingTestSupport.h"

namespace corvane::test::runner {
namespace {

using namespace std::chrono_literals;

class RunnerOverAnotherComputer : public remote::RemoteHosting {
protected:
    void SetUp() override {
        RemoteHosting::SetUp();
        if (HasFatalFailure()) return;
        launcher.startSession = [this](QString where, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            const ExecutionID id;
            const SessionKey key = SessionKey::launch(id, instance.machine);
            LaunchSpec spec = remoteAgent({QStringLiteral("print"), QStringLiteral("ready"), QStringLiteral("wait")});
            spec.workingDirectory = where;
            auto launching = manager->launch(spec, instance.provider, id, key);
            const Execution execution = co_await std::move(launching);
            co_return SessionLauncher::Launch{execution, key};
        };
        makeRunner();
    }
    void TearDown() override {
        dropRunner();
        RemoteHosting::TearDown();
    }

    void makeRunner() {
        terminals = std::make_unique<TerminalViewRegistry>(TerminalViewRegistry::Renderer::raster,
                                                           QApplication::clipboard(), *clock);
        runner = std::make_unique<SessionRunner>(SessionRunner::Services{.launcher = launcher.calls(),
                                                                         .processes = manager.get(),
                                                                         .terminals = terminals.get(),
                                                                         .inspector = std::make_shared<SystemProcessInspector>(),
                                                                         .clock = clock});
        runner->start();
    }
    void dropRunner() {
        runner.reset();
        terminals.reset();
    }

    ScriptedLauncher launcher;
    std::unique_ptr<TerminalViewRegistry> terminals;
    std::unique_ptr<SessionRunner> runner;
};

TEST_F(RunnerOverAnotherComputer, ASessionStartedThereIsHeldAgainAfterARestart) {
    connect();
    const ProviderInstance there{machine, ProviderID::claudeCode};
    const auto key = runTask(runner->startSession(folder, there, {}), 90s);
    ASSERT_TRUE(key.has_value());
    const auto started = runner->running(*key);
    ASSERT_TRUE(started.has_value());
    EXPECT_TRUE(started->isLive());
    EXPECT_EQ(started->execution.host.machine(), machine);
    const ExecutionID id = started->id();

    // The program quits and starts again: the connect adopts the session, and the runner takes it in.
    dropRunner();
    makeRemoteManager();
    makeRunner();
    connect();
    EXPECT_TRUE(runUntil([&] { return runner->running(SessionKey::launch(id, machine)).has_value(); }, 20s));
    const auto adopted = runner->running(SessionKey::launch(id, machine));
    ASSERT_TRUE(adopted.has_value());
    EXPECT_EQ(adopted->id(), id);
    EXPECT_TRUE(adopted->isLive());
    EXPECT_TRUE(runUntil([&] { return runner->attachCommand(SessionKey::launch(id, machine)).has_value(); }, 20s));
    EXPECT_TRUE(runner->attachCommand(SessionKey::launch(id, machine))->contains(u"attach -t"))
        << runner->attachCommand(SessionKey::launch(id, machine))->toStdString();
}

} // namespace
} // namespace corvane::test::runner
