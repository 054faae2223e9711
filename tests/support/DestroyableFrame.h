#pragma once

// A coroutine that starts at once and whose frame the test destroys by hand while it is suspended, as
// the owner of a stream or a view does when it goes in the middle of a wait. QCoro tasks never destroy
// a suspended frame, so they cannot show what happens then.

#include <coroutine>
#include <exception>
#include <utility>

namespace corvane::test {

class DestroyableFrame {
public:
    struct promise_type {
        DestroyableFrame get_return_object() {
            return DestroyableFrame(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };

    DestroyableFrame(DestroyableFrame&& other) noexcept
        : m_handle(std::exchange(other.m_handle, {})) {}
    DestroyableFrame& operator=(DestroyableFrame&&) = delete;
    ~DestroyableFrame() { destroy(); }

    bool isDone() const { return m_handle && m_handle.done(); }
    void destroy() {
        if (m_handle) std::exchange(m_handle, {}).destroy();
    }

private:
    explicit DestroyableFrame(std::coroutine_handle<promise_type> handle)
        : m_handle(handle) {}
    std::coroutine_handle<promise_type> m_handle;
};

} // namespace corvane::test
