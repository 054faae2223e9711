// The console's own process through the real process manager on a private tmux server.
#include "PhoneConsoleTestSupport.h"

#include "CorvaneCore/Processes/ProcessManager.h"

namespace corvane::test::phone {
namespace process_tests {

TEST(LivePhoneConsoleProcess, IsLiveOnlyWhileTheManagerHoldsItRunning) {
    RunnerWorld world(true);
    LivePhoneConsoleProcess process(ConsoleLauncher(nullptr, world.processes.get(), world.configuration),
                                    world.processes.get(), {});
    QTemporaryDir folder;
    const auto launch = [&](const QString& program) {
        return runTask(world.launchShellProgram(folder.path(), claudeHere(), program)).execution.id;
    };

    const ExecutionID running = launch("exec sleep 1000");
    EXPECT_TRUE(runTask(process.isLive(running)));
    EXPECT_FALSE(runTask(process.isLive(ExecutionID())));

    const ExecutionID ending = launch("exit 0");
    EXPECT_TRUE(runUntil([&] { return !runTask(process.isLive(ending)); }));
    ASSERT_TRUE(world.processes->execution(ending));

    // Stopped and forgotten.
    runTask(process.stop(running));
    EXPECT_TRUE(runUntil([&] { return !runTask(process.isLive(running)); }));
    runTask(process.discard(running));
    EXPECT_FALSE(world.processes->execution(running));
    EXPECT_FALSE(runTask(process.isLive(running)));

    // Once the manager has gone: nothing is live and the events have ended.
    const ExecutionID last = launch("exec sleep 1000");
    world.runner.reset();
    world.processes.reset();
    EXPECT_FALSE(runTask(process.isLive(last)));
    EventHub::Stream events = process.events();
    EXPECT_FALSE(runTask([](EventHub::Stream& stream) -> QCoro::Task<bool> {
        co_return (co_await stream.next()).has_value();
    }(events)));
}

TEST(LivePhoneConsoleProcess, EveryLaunchAsksTheAvailabilityAnew) {
    RunnerWorld world(true);
    QList<ProviderAvailability> answers = {ProviderAvailability::notInstalled(),
                                           ProviderAvailability::unusable("It needs signing in.")};
    int asked = 0;
    LivePhoneConsoleProcess process(ConsoleLauncher(nullptr, world.processes.get(), world.configuration),
                                    world.processes.get(), [&]() -> QCoro::Task<ProviderAvailability> {
                                        co_return answers.at(asked++ % answers.size());
                                    });
    QStringList errors;
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            runTask(process.launch(ConsoleLaunchOptions{}));
        } catch (const CorvaneError& error) {
            errors.append(error.userMessage());
        }
    }
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], CorvaneError::providerNotInstalled(ProviderID::claudeCode).userMessage());
    EXPECT_EQ(errors[1], CorvaneError::providerUnusable(ProviderID::claudeCode, "It needs signing in.").userMessage());
}

} // namespace process_tests
} // namespace corvane::test::phone
