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

} // namespace
} // namespace corvane::test::runner
