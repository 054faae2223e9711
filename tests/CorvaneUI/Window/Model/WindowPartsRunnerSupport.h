#pragma once

// The parts that act on a session's process, made over the lower parts and a real runner without the window
// model: the list's presentation, the thread follower, the shells and the window's actions.

#include "CorvaneUI/AppServices/FirstStop.h"
#include "CorvaneUI/Runner/RunnerTestSupport.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowPartsSupport.h"
#include "support/MachinesWorld.h"

namespace corvane::test {

class WindowActionPartsTest : public WindowPartsWithListTest {
protected:
    void SetUp() override {
        WindowPartsWithListTest::SetUp();
        makeList(world.runner.get(), &machines.model);
        threads = makeThreads(world.runner.get());
        shells = makeShells(world.runner.get(), &machines.model);
        actions = std::make_unique<WindowActions>(WindowActions::Services{
            .store = *store,
            .clock = *clock,
            .tabs = *tabs,
            .shells = *shells,
            .threads = *threads,
            .list = *list,
            .openSessions = open,
            .firstStop = firstStop,
            .runner = world.runner.get(),
        });
    }
    void TearDown() override {
        settle();
        actions.reset();
        shells.reset();
        threads.reset();
        WindowPartsWithListTest::TearDown();
    }

    runner::RunnerWorld world;
    ModelMachines machines;
    FirstStop firstStop{nullptr};
    std::unique_ptr<ThreadFollower> threads;
    std::unique_ptr<WindowShells> shells;
    std::unique_ptr<WindowActions> actions;
};

} // namespace corvane::test
