#include "CorvaneCore/Git/GitWatchPump.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <exception>

namespace corvane {

// A coroutine that starts at once, stays at its end until its owner destroys it, and can be destroyed
// while it waits.
struct GitWatchPump::Frame {
    struct promise_type {
        Frame get_return_object() { return Frame{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

namespace {

GitWatchPump::Frame pumpEvents(QCoro::AsyncGenerator<FileWatchEvent> stream,
                               std::shared_ptr<GitWatchPump::State> state, GitWatchPump::Receive receive,
                               GitWatchPump::Ended ended) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (state->released) co_return;
        state->handing = true;
        receive(*it);
        state->handing = false;
        if (state->released) co_return;
        co_await ++it;
    }
    if (state->released) co_return;
    state->handing = true;
    ended();
    state->handing = false;
}

} // namespace

std::shared_ptr<GitWatchPump> GitWatchPump::start(QCoro::AsyncGenerator<FileWatchEvent> stream,
                                                  Receive receive, Ended ended) {
    auto state = std::make_shared<State>();
    // Held before the first event: a stream that answers at once is handed on inside this call.
    state->handing = true;
    auto frame = pumpEvents(std::move(stream), state, std::move(receive), std::move(ended));
    state->handing = false;
    return std::shared_ptr<GitWatchPump>(new GitWatchPump(frame.handle, std::move(state)));
}

void GitWatchPump::release(std::shared_ptr<GitWatchPump> pump) {
    if (!pump) return;
    pump->m_state->released = true;
    if (!pump->m_state->handing) return;
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [pump = std::move(pump)] {}, Qt::QueuedConnection);
}

GitWatchPump::~GitWatchPump() {
    if (m_handle) m_handle.destroy();
}

} // namespace corvane
