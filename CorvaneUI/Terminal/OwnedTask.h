#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

namespace corvane {

// A coroutine whose frame belongs to its owner: it starts at once, and destroying the owner destroys
// the frame wherever it is suspended, so that what the frame holds (a stream it reads, a turn it waits
// for) is released at once instead of waiting for a resumption that never comes. Used for loops that
// their owner stops from outside. The owner must not destroy it while it runs.
class OwnedTask {
public:
    struct promise_type {
        OwnedTask get_return_object() {
            return OwnedTask(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };

    OwnedTask() = default;
    OwnedTask(OwnedTask&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {})) {}
    OwnedTask& operator=(OwnedTask&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    OwnedTask(const OwnedTask&) = delete;
    OwnedTask& operator=(const OwnedTask&) = delete;
    ~OwnedTask() { reset(); }

    bool isDone() const { return !m_handle || m_handle.done(); }
    void reset() {
        if (auto handle = std::exchange(m_handle, {})) handle.destroy();
    }

private:
    explicit OwnedTask(std::coroutine_handle<promise_type> handle)
        : m_handle(handle) {}
    std::coroutine_handle<promise_type> m_handle;
};

} // namespace corvane
