// The window's actions on a session's process made over the lower parts and a real runner alone, without the
// window model; the runner's launches are scripted and its stop waits short.

#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowPartsRunnerSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

class WindowActionsAloneTest : public WindowActionPartsTest {
protected:
    void SetUp() override {
        WindowActionPartsTest::SetUp();
        // The wait is four of passingTime's 50 ms steps, while its default 200 steps move the
        // clock by 10 seconds, so a stop that gets no answer times out well before passingTime
        // gives up.
        runner().setStopTimeout(std::chrono::milliseconds(200));
        runner().setAvailability(
            {{runner::claudeHere(),
              ProviderAvailability::installed("/bin/claude", "2.0", ProviderCapabilities::resume)}});
        // Both scripted launches record their argument and answer at once with an execution made
        // from 500 for a resume or 600 for a new session. An empty resumed and startedIn therefore
        // show that a restart reached neither launcher.
        world.launcher.resume =
            [this](SessionSummary summary, std::optional<QString>,
                   SessionLauncher::RemoteControlPolicy) -> QCoro::Task<SessionLauncher::Launch> {
            resumed.append(summary.key().rawValue());
            co_return SessionLauncher::Launch{runner::execution(500), summary.key()};
        };
        world.launcher.startSession =
            [this](QString folder, ProviderInstance instance) -> QCoro::Task<SessionLauncher::Launch> {
            startedIn.append(folder);
            co_return SessionLauncher::Launch{runner::execution(600),
                                              SessionKey::launch(ExecutionID(), instance.machine)};
        };
    }
    SessionRunner& runner() { return *world.runner; }

    // Moves the runner's clock on while the event loop runs, until the condition holds.
    bool passingTime(const std::function<bool()>& condition, int steps = 200) {
        for (int i = 0; i < steps; ++i) {
            if (condition()) return true;
            world.advance(std::chrono::milliseconds(50));
        }
        // The last step may be the one that makes the condition true, so it is checked once more
        // after the loop.
        return condition();
    }

    QStringList resumed;
    QStringList startedIn;
};

} // namespace

TEST_F(WindowActionsAloneTest, RestartRefusals) {
    const SessionSummary none = runner::listed(QStringLiteral("claude:none"));
    actions->restart(none);
    EXPECT_TRUE(actions->restarting().isEmpty()) << "nothing runs: nothing to restart";
    EXPECT_FALSE(actions->canRestart(none));

    // The agent is being updated here: refused at once, no launch counted.
    const RunningSession updatingEntry = runner::entry(QStringLiteral("claude:updating"));
    world.put(updatingEntry);
    const SessionSummary updating = runner::listed(QStringLiteral("claude:updating"));
    // Restartable before the provider is marked as updating, so the refusal below can be put down
    // to the update.
    ASSERT_TRUE(actions->canRestart(updating));
    runner().bindableUpdating().setValue({ProviderID::claudeCode});
    EXPECT_FALSE(actions->canRestart(updating));
    actions->restart(updating);
    ASSERT_TRUE(runner().launchFailure());
    EXPECT_EQ(runner().launchFailure()->userMessage(), QStringLiteral("Claude Code is being updated."));
    EXPECT_TRUE(actions->restarting().isEmpty());
    EXPECT_TRUE(runner().launching().isEmpty());
    // Both are put back for the next part: an agent still marked as updating would have its
    // restart refused at once, and the old failure would satisfy the check for one even if the
    // timeout reported nothing.
    runner().bindableUpdating().setValue({});
    runner().setLaunchFailure(std::nullopt);

    // A process that ignores the stop: nothing launched, the process keeps running.
    RunningSession stubborn = runner::entry(QStringLiteral("claude:placeholder"));
    // The entry is keyed by its own execution instead of by a conversation, as a launch is before
    // its conversation is known.
    stubborn.session = SessionKey::launch(stubborn.execution.id);
    world.put(stubborn);
    const SessionSummary launched = runner::listed(stubborn.session.rawValue());
    actions->restart(launched);
    // No event loop turn lies between the restart and these checks, so the session has to be
    // marked before restart returns.
    EXPECT_TRUE(actions->isRestarting(launched));
    EXPECT_TRUE(actions->isStarting(launched.key()));
    ASSERT_TRUE(passingTime([&] { return actions->restarting().isEmpty(); }));
    ASSERT_TRUE(runner().launchFailure());
    EXPECT_EQ(runner().launchFailure()->userMessage(),
              QStringLiteral("Claude Code did not stop, so it was not restarted."));
    // Both lists are checked because a restart may go through either launcher, and starting a
    // second process beside one that is still live would be wrong through both.
    EXPECT_TRUE(startedIn.isEmpty() && resumed.isEmpty());
    EXPECT_TRUE(runner().running(stubborn.session)->isLive());
    EXPECT_TRUE(runner().launching().isEmpty()) << "the counted launch ended";
}
