// Runs the loop for three turns, resuming each sleep as a timer would, and fails when a sleep is handed
// anything but the watch's own token.
#include "CoroutineLoopTask.h"

#include <cstdio>
#include <cstdlib>

namespace corvane::toolchain {

LoopTask::~LoopTask() {
    if (handle && handle.done()) handle.destroy();
}

bool LoopToken::isGone() const {
    return !state;
}

void LoopOwner::refresh() {}

namespace {

std::coroutine_handle<> sleeper;
const int* expected = nullptr;
int turns = 0;

struct Suspend {
    bool await_ready() { return false; }
    void await_suspend(std::coroutine_handle<> handle) { sleeper = handle; }
    void await_resume() {}
};

} // namespace

LoopTask sleepWith(long, LoopToken token) {
    ++turns;
    if (token.state.get() != expected) {
        std::printf("turn %d: the sleep was handed another token (%p, not %p)\n", turns,
                    static_cast<const void*>(token.state.get()), static_cast<const void*>(expected));
        // Ends here: the copy holds two words that are not a token, and destroying it would crash.
        std::fflush(stdout);
        std::_Exit(1);
    }
    Suspend suspend;
    co_await suspend;
}

} // namespace corvane::toolchain

int main() {
    using namespace corvane::toolchain;
    LoopOwner owner;
    owner.lifetime.state = std::make_shared<int>(1);
    expected = owner.lifetime.state.get();
    owner.shown = true;
    LoopTask ticking = owner.ticking(0);
    while (turns < 3 && sleeper) {
        const auto next = sleeper;
        sleeper = nullptr;
        next.resume();
    }
    if (turns < 3) return 1;
    std::printf("3 turns, each sleep handed the watch's own token\n");
    return 0;
}
