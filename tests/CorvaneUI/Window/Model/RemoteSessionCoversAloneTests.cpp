// What covers the terminal of a session on another computer, made over the window's actions and the parts
// below them with a real runner, without the window model.

#include "CorvaneUI/Machines/RemoteSessionWording.h"
#include "CorvaneUI/Window/Model/RemoteSessionCovers.h"
#include "CorvaneUI/Window/Model/WindowPartsRunnerSupport.h"

#include "RemoteSessionsOnStudio.h"

using namespace corvane;
using namespace corvane::test;
using Overlay = RemoteSessionWording::Overlay;

namespace {

class RemoteSessionCoversAloneTest : public RemoteSessionsOnStudio<WindowActionPartsTest> {
protected:
    void SetUp() override {
        RemoteSessionsOnStudio::SetUp();
        covers = std::make_unique<RemoteSessionCovers>(RemoteSessionCovers::Services{
            .clock = *clock,
            .tabs = *tabs,
            .shells = *shells,
            .actions = *actions,
            .list = *list,
            .machines = &machines.model,
            .runner = world.runner.get(),
        });
    }
    void TearDown() override {
        // Queued tasks run out while the covers still exist, and the covers go before the base's
        // teardown, because they were built from references to the fixture's own clock, tabs,
        // shells, actions and list.
        settle();
        covers.reset();
        RemoteSessionsOnStudio::TearDown();
    }

    std::unique_ptr<RemoteSessionCovers> covers;
};

} // namespace

// claude:live is both held by the runner and awaited. The unreachable overlay it gets carries no
// "comes back here" detail, which shows that the entry is asked first and the waiting tab's
// wording is left out.
TEST_F(RemoteSessionCoversAloneTest, AHeldEntryDecidesTheOverlayAloneEvenWhileAwaited) {
    machines.setState("studio", MachineState::unreachable(Date(), {}));
    const RunningSession live = putThere("claude:live", tmuxThere());
    putThere("claude:ended", tmuxThere(), true);
    putThere("claude:direct", ExecutionHost::remoteDirect(studio()));
    putThere("claude:view", ExecutionHost::remoteForeignTmux(studio(), "%1"));
    await({runner::listed(there("claude:live"))});

    const Overlay unreachable{.title = QStringLiteral("studio is unreachable \u00B7 Reconnecting\u2026"),
                              .action = Overlay::Action::tryNow,
                              .isWaiting = true};
    EXPECT_EQ(covers->remoteOverlay(runner::listed(there("claude:live"))), unreachable);
    // A view of the person's own tmux there is covered just like a session in Corvane's tmux.
    EXPECT_EQ(covers->remoteOverlay(runner::listed(there("claude:view"))), unreachable);
    EXPECT_EQ(covers->remoteOverlay(runner::listed(there("claude:ended"))), std::nullopt);
    EXPECT_EQ(covers->remoteOverlay(runner::listed(there("claude:direct"))), std::nullopt);
    EXPECT_EQ(covers->remoteOverlay(runner::listed(there("claude:nothing"))), std::nullopt)
        << "neither held nor awaited";
    setConnected(true);
    // The key is still awaited here. Were the entry not held, a connected computer would give the
    // "Waiting for studio to answer" cover instead of none.
    EXPECT_EQ(covers->remoteOverlay(runner::listed(there("claude:live"))), std::nullopt);
}
