// The runner destroyed while its tasks wait: nothing they do afterwards touches it.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace {

TEST(RunnerLifetime, DestroyedWhileItsSurveyLaunchAndStopWait) {
    RunnerWorld world;
    auto surveyGate = std::make_shared<Channel<bool>>();
    auto surveySender = surveyGate->sender();
    world.launcher.survey = [surveyGate]() -> QCoro::Task<LiveSurvey> {
        const auto gate = surveyGate;
        co_await gate->next();
        co_return LiveSurvey{};
    };
    auto launchGate = std::make_shared<Channel<bool>>();
    auto launchSender = launchGate->sender();
    world.launcher.startSession = [launchGate](QString, ProviderInstance) -> QCoro::Task<SessionLauncher::Launch> {
        const auto gate = launchGate;
        co_await gate->next();
        const ExecutionID id;
        co_return SessionLauncher::Launch{execution(1), SessionKey::launch(id)};
    };
    world.runner->start();
    world.settle();
    ASSERT_EQ(world.launcher.surveys, 1) << "the survey loop waits in its survey";
    auto launching = world.runner->startSession("/w", claudeHere(), {});
    const RunningSession made = entry("claude:a");
    world.put(made);
    // The process manager does not know the execution: the stop returns and the wait polls the entry.
    auto stopping = world.runner->stopAndWait(made.session);
    world.settle();

    world.runner.reset();
    surveySender.send(true);
    launchSender.send(true);
    world.advance(std::chrono::seconds(1));
    EXPECT_THROW(runTask(std::move(launching)), CancellationError);
    EXPECT_FALSE(runTask(std::move(stopping))) << "a wait cut short answers false";
    world.advance(std::chrono::seconds(5));
}

// Both wait on something that is not the runner's (the end of a hang-up, the console's stop): the
// runner goes meanwhile, and what they do after the wait must not read it.
TEST(RunnerLifetime, DestroyedWhileAbandoningALaunchOrWaitingForTheConsolesStop) {
    RunnerWorld world;
    const RunningSession launched = entry("claude:a");
    world.put(launched);
    // The process manager does not know the execution: the hang-up returns and the wait polls the entry.
    auto abandoning = world.runner->abandonLaunch(launched.session);
    auto consoleGate = std::make_shared<Channel<bool>>();
    auto consoleSender = consoleGate->sender();
    bool consoleStopped = false;
    auto quitting = world.runner->quit(QuitPrompt::Choice::stopEverythingAndQuit,
                                       [consoleGate, &consoleStopped]() -> QCoro::Task<void> {
                                           const auto gate = consoleGate;
                                           co_await gate->next();
                                           consoleStopped = true;
                                       });
    world.advance(std::chrono::milliseconds(100));
    ASSERT_FALSE(consoleStopped);

    world.runner.reset();
    consoleSender.send(true);
    world.advance(std::chrono::seconds(1));
    EXPECT_TRUE(consoleStopped);
    EXPECT_THROW(runTask(std::move(abandoning)), CancellationError);
    EXPECT_THROW(runTask(std::move(quitting)), CancellationError);
}

} // namespace
} // namespace corvane::test::runner
