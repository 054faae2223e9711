#pragma once

// The smallest shape of a loop that g++ 12 compiles wrong with basic-block SLP vectorisation on (-O2 and -O3):
// a coroutine takes a two-word token into its frame once, then, in a loop, hands a copy of it by value to a
// sleep it awaits and destroys the sleep's task at the end of each turn. The vectoriser builds the next turn's
// argument from the frame's two words before it loads them, so on the turn that resumes from a suspension
// the argument is made of whatever the resumer left in two registers. `-fchecking` makes the compiler see it
// ("definition in block ... does not dominate use").

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace corvane::toolchain {

// Starts at once and resumes its waiters, in order, from a copy of their list when it ends, as QCoro's tasks do.
struct LoopTask {
    struct promise_type {
        std::vector<std::coroutine_handle<>> waiters;
        bool value = true;
        LoopTask get_return_object() { return LoopTask{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        struct Final {
            bool await_ready() noexcept { return false; }
            void await_suspend(std::coroutine_handle<promise_type> handle) noexcept {
                const auto waiters = handle.promise().waiters;
                for (const auto waiter : waiters) waiter.resume();
            }
            void await_resume() noexcept {}
        };
        Final final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    explicit LoopTask(std::coroutine_handle<promise_type> handle)
        : handle(handle) {}
    LoopTask(LoopTask&& other) noexcept
        : handle(other.handle) {
        other.handle = nullptr;
    }
    ~LoopTask(); // out of line, as the wrong build needs
    bool await_ready() const noexcept { return !handle || handle.done(); }
    void await_suspend(std::coroutine_handle<> waiter) { handle.promise().waiters.push_back(waiter); }
    bool await_resume() { return handle.promise().value; }
    std::coroutine_handle<promise_type> handle;
};

struct LoopToken {
    std::shared_ptr<int> state;
    bool isGone() const;
};

struct LoopWatch {
    LoopToken alive;
    const LoopToken& token() const { return alive; }
    bool isGone() const { return alive.isGone(); }
};

LoopTask sleepWith(long nanoseconds, LoopToken token);

struct LoopOwner {
    LoopToken lifetime;
    int generation = 0;
    bool shown = false;
    void refresh();
    LoopTask ticking(int generation);
};

} // namespace corvane::toolchain
