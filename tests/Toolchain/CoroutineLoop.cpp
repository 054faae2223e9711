// Compiled alone and optimised as the program is, so that nothing the driver does can hide the fault.
#include "CoroutineLoopTask.h"

namespace corvane::toolchain {

LoopTask LoopOwner::ticking(int generation) {
    const LoopWatch alive{lifetime};
    while (true) {
        auto waiting = sleepWith(30'000'000'000, alive.token());
        const bool slept = co_await std::move(waiting);
        if (!slept || alive.isGone() || generation != this->generation || !shown) co_return;
        refresh();
    }
}

} // namespace corvane::toolchain
