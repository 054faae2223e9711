#pragma once

#include <atomic>
#include <coroutine>
#include <memory>

namespace corvane {

// The receiving end of a wake-up: a coroutine suspended on one thread that something else (another
// thread, a timer, a cancellation) resumes later. The resumption always runs on the coroutine's own
// thread, and it re-checks there, at the last moment, that the coroutine may still be resumed: the
// awaiter withdraws it when it goes (its frame destroyed while suspended), and a withdrawn or already
// resumed coroutine is left alone. Nothing the waker captured is trusted beyond that check.
//
//     void await_suspend(std::coroutine_handle<> handle) { m_resumption = Resumption::of(handle); ... }
//     ~Awaiter() { if (m_resumption) m_resumption->withdraw(); }
//     // the waker, on any thread:
//     resumption->post();
//
// The coroutine's thread runs an event loop for as long as coroutines are suspended there; once it
// has finished, posted resumptions are dropped. The frame is destroyed on the coroutine's thread.
//
// A frame that can be destroyed while suspended (an AsyncGenerator its consumer drops) awaits only
// awaiters that withdraw this way: a QCoro::Task it awaited would resume it after its frame had gone.
class Resumption : public std::enable_shared_from_this<Resumption> {
public:
    // Made on the thread of the suspended coroutine (in its awaiter's await_suspend).
    static std::shared_ptr<Resumption> of(std::coroutine_handle<> handle);
    Resumption(const Resumption&) = delete;
    Resumption& operator=(const Resumption&) = delete;

    // Any thread: resumes the coroutine from its own thread's event loop, unless it has been withdrawn
    // or resumed by then. Never resumes it inside this call.
    void post();
    // The coroutine's thread: resumes it now unless it has been withdrawn or resumed already.
    void resumeNow();
    // Whether the caller runs on the coroutine's thread.
    bool isHere() const;
    // The coroutine's thread, when the awaiter goes: the coroutine is never resumed from now on.
    void withdraw();

    struct Inbox;

private:
    Resumption(std::coroutine_handle<> handle, std::shared_ptr<Inbox> inbox);

    std::coroutine_handle<> m_handle;
    std::shared_ptr<Inbox> m_inbox;
    std::atomic<bool> m_spent = false;
};

} // namespace corvane
