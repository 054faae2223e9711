#pragma once

#include "CorvaneCore/Processes/ProcessEvent.h"

#include <QtGlobal>

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace corvane {

class Resumption;

// Fans the process manager's events out to every subscriber. Posting never waits for a reader: each
// subscription buffers without bound. Every operation may be called from any thread; the hub's lock is
// never held while a reader is woken. Held by std::shared_ptr (subscriptions hold it weakly).
class EventHub : public std::enable_shared_from_this<EventHub> {
public:
    struct Queue;

    // One subscriber's end: its events in the order they were posted. Ending it (or destroying it)
    // removes the subscription. Move-only; one coroutine awaits `next()` at a time, on one thread.
    class Stream {
    public:
        class NextAwaiter {
        public:
            bool await_ready();
            bool await_suspend(std::coroutine_handle<> handle);
            // None once the stream has been ended.
            std::optional<ProcessEvent> await_resume();
            NextAwaiter(NextAwaiter&& other) noexcept;
            NextAwaiter& operator=(NextAwaiter&&) = delete;
            ~NextAwaiter();

        private:
            friend class Stream;
            explicit NextAwaiter(std::shared_ptr<Queue> queue)
                : m_queue(std::move(queue)) {}
            std::shared_ptr<Queue> m_queue;
            std::shared_ptr<Resumption> m_resumption;
        };

        Stream(Stream&& other) noexcept = default;
        Stream& operator=(Stream&& other) noexcept;
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;
        ~Stream();

        // The next event, waiting while none is buffered.
        [[nodiscard]] NextAwaiter next();
        // Stops the subscription; buffered events are dropped. Idempotent.
        void end();

    private:
        friend class EventHub;
        Stream(std::weak_ptr<EventHub> hub, quint64 id, std::shared_ptr<Queue> queue)
            : m_hub(std::move(hub))
            , m_id(id)
            , m_queue(std::move(queue)) {}
        std::weak_ptr<EventHub> m_hub;
        quint64 m_id = 0;
        std::shared_ptr<Queue> m_queue;
    };

    EventHub() = default;
    EventHub(const EventHub&) = delete;
    EventHub& operator=(const EventHub&) = delete;

    // Activity events reach only subscriptions that ask for them.
    Stream subscribe(bool includingActivity);
    void post(const ProcessEvent& event);
    // How many subscriptions want activity: producers skip the work of an activity event at 0.
    int activitySubscribers() const;

    // `started`, for agents only.
    void postStarted(const Execution& execution);
    // `exited`, `shellEnded` or `consoleEnded` by the execution's role.
    void postEnded(const Execution& execution);

private:
    // Under the lock.
    void unsubscribe(quint64 id);

    mutable std::mutex m_lock;
    std::unordered_map<quint64, std::shared_ptr<Queue>> m_subscribers;
    quint64 m_nextID = 1;
    int m_activitySubscribers = 0;
};

} // namespace corvane
