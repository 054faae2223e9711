/*
 * Each subscription has a queue shared by the hub, its stream and any pending awaiter. A post
 * picks the receiving queues under the hub's lock, then appends to each under that queue's own
 * lock and wakes a waiting reader after releasing it. The hub's lock and a queue's lock are never
 * held together, which leaves no lock order to keep. Ending a stream marks its queue before
 * removing it from the hub.
 */
#include "CorvaneCore/Processes/EventHub.h"

#include "CorvaneCore/Concurrency/Resumption.h"

#include <utility>
#include <vector>

namespace corvane {

// Apart from the constant `wantsActivity`, the fields are guarded by `lock`. `waiter` is set only
// while a reader is suspended with nothing buffered.
struct EventHub::Queue {
    explicit Queue(bool activity)
        : wantsActivity(activity) {}
    const bool wantsActivity;
    std::mutex lock;
    std::deque<ProcessEvent> events;
    std::shared_ptr<Resumption> waiter;
    bool ended = false;
};

EventHub::Stream EventHub::subscribe(bool includingActivity) {
    auto queue = std::make_shared<Queue>(includingActivity);
    std::lock_guard guard(m_lock);
    const quint64 id = m_nextID++;
    m_subscribers.emplace(id, queue);
    if (includingActivity) ++m_activitySubscribers;
    return Stream(weak_from_this(), id, std::move(queue));
}

void EventHub::unsubscribe(quint64 id) {
    const auto found = m_subscribers.find(id);
    if (found == m_subscribers.end()) return;
    // Counted down only for an id still present, so removing one twice cannot skew the count.
    if (found->second->wantsActivity) --m_activitySubscribers;
    m_subscribers.erase(found);
}

void EventHub::post(const ProcessEvent& event) {
    std::vector<std::shared_ptr<Queue>> receivers;
    {
        std::lock_guard guard(m_lock);
        const bool activity = event.isActivity();
        receivers.reserve(m_subscribers.size());
        for (const auto& [id, queue] : m_subscribers)
            if (!activity || queue->wantsActivity) receivers.push_back(queue);
    }
    for (const auto& queue : receivers) {
        std::shared_ptr<Resumption> waiter;
        {
            std::lock_guard guard(queue->lock);
            // The stream may have ended since the receivers were picked; its queue must not fill
            // again.
            if (queue->ended) continue;
            queue->events.push_back(event);
            // Taking the waiter out under the lock means one suspension is posted once, even with
            // two posts racing.
            waiter = std::exchange(queue->waiter, {});
        }
        if (waiter) waiter->post();
    }
}

int EventHub::activitySubscribers() const {
    std::lock_guard guard(m_lock);
    return m_activitySubscribers;
}

void EventHub::postStarted(const Execution& execution) {
    if (execution.role == ExecutionRole::agent) post({ProcessEvent::Started{execution}});
}

void EventHub::postEnded(const Execution& execution) {
    switch (execution.role) {
    case ExecutionRole::agent:
        post({ProcessEvent::Exited{execution}});
        break;
    case ExecutionRole::shell:
        post({ProcessEvent::ShellEnded{execution}});
        break;
    case ExecutionRole::console:
        post({ProcessEvent::ConsoleEnded{execution}});
        break;
    }
}

// --- Stream ---

EventHub::Stream& EventHub::Stream::operator=(Stream&& other) noexcept {
    if (this != &other) {
        // Without this check, a self-move would end the stream's own subscription.
        end();
        m_hub = std::move(other.m_hub);
        m_id = other.m_id;
        m_queue = std::move(other.m_queue);
    }
    return *this;
}

EventHub::Stream::~Stream() {
    end();
}

EventHub::Stream::NextAwaiter EventHub::Stream::next() {
    return NextAwaiter(m_queue);
}

void EventHub::Stream::end() {
    if (!m_queue) return;
    std::shared_ptr<Resumption> waiter;
    {
        std::lock_guard guard(m_queue->lock);
        m_queue->ended = true;
        m_queue->events.clear();
        waiter = std::exchange(m_queue->waiter, {});
    }
    if (waiter) waiter->post();
    // The hub is held weakly, so a stream may outlive it; then there is nothing to unsubscribe
    // from.
    if (const auto hub = m_hub.lock()) {
        std::lock_guard guard(hub->m_lock);
        hub->unsubscribe(m_id);
    }
    m_hub.reset();
}

bool EventHub::Stream::NextAwaiter::await_ready() {
    if (!m_queue) return true;
    std::lock_guard guard(m_queue->lock);
    return m_queue->ended || !m_queue->events.empty();
}

bool EventHub::Stream::NextAwaiter::await_suspend(std::coroutine_handle<> handle) {
    std::lock_guard guard(m_queue->lock);
    // An event or the end can arrive between `await_ready` and here. Checking again under the lock
    // that stores the waiter keeps that wake-up from being lost; false continues the reader at
    // once.
    if (m_queue->ended || !m_queue->events.empty()) return false;
    m_resumption = Resumption::of(handle);
    m_queue->waiter = m_resumption;
    return true;
}

std::optional<ProcessEvent> EventHub::Stream::NextAwaiter::await_resume() {
    // The wait is over, so the destructor has nothing left to withdraw.
    m_resumption.reset();
    if (!m_queue) return std::nullopt;
    std::lock_guard guard(m_queue->lock);
    if (m_queue->ended || m_queue->events.empty()) return std::nullopt;
    ProcessEvent event = std::move(m_queue->events.front());
    m_queue->events.pop_front();
    return event;
}

EventHub::Stream::NextAwaiter::NextAwaiter(NextAwaiter&& other) noexcept
    : m_queue(std::move(other.m_queue))
    , m_resumption(std::move(other.m_resumption)) {}

EventHub::Stream::NextAwaiter::~NextAwaiter() {
    // A reader destroyed while suspended must never be resumed.
    if (m_resumption) m_resumption->withdraw();
}

} // namespace corvane
