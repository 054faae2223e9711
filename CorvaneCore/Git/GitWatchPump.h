#pragma once

#include "CorvaneModel/Files/FileWatchEvent.h"

#include <QCoro/QCoroAsyncGenerator>

#include <coroutine>
#include <functional>
#include <memory>

namespace corvane {

// Reads a watch stream and hands each event on, then says when the stream ended by itself. Unlike a task
// it can be dropped while it waits for the next event, which ends the watch at once; dropped while it
// hands an event on (the receiver replaced the watch), it goes at the next turn of the event loop.
class GitWatchPump {
public:
    using Receive = std::function<void(const FileWatchEvent&)>;
    using Ended = std::function<void()>;

    static std::shared_ptr<GitWatchPump> start(QCoro::AsyncGenerator<FileWatchEvent> stream, Receive receive,
                                               Ended ended);
    // Drops the pump: at once when it waits, later when it is handing an event on.
    static void release(std::shared_ptr<GitWatchPump> pump);

    ~GitWatchPump();
    GitWatchPump(const GitWatchPump&) = delete;
    GitWatchPump& operator=(const GitWatchPump&) = delete;

    struct State {
        bool handing = false;
        bool released = false;
    };
    struct Frame;

private:
    explicit GitWatchPump(std::coroutine_handle<> handle, std::shared_ptr<State> state)
        : m_handle(handle)
        , m_state(std::move(state)) {}
    std::coroutine_handle<> m_handle;
    std::shared_ptr<State> m_state;
};

} // namespace corvane
