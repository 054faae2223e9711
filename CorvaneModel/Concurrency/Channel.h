#pragma once

// An unbounded queue from any number of producers to one consumer coroutine:
//
//     Channel<Event> channel;
//     startProducer(channel.sender());
//     while (std::optional<Event> event = co_await channel.next()) { ... }
//
// `next()` is a plain C++20 awaitable, so it works inside QCoro::Task and QCoro::AsyncGenerator.
// It gives the values in the order they were sent, then nullopt once the channel is finished and
// drained. The channel finishes when a sender calls `finish()` or when the last sender goes.
//
// The Channel object is the consumer's end: when it goes, the consumer is gone. Queued values are
// dropped, `send` returns false from then on, and the producers' `consumerGone()` token is cancelled.
//
// A channel made with `ChannelBuffering::newestOnly` keeps only the newest value the consumer has not
// taken yet, for consumers that want the latest state rather than every step; one made with
// `keepingNewest(n)` keeps the n newest, dropping the oldest, for consumers that may fall behind a while.
//
// Single-threaded: both ends live on one thread (the main thread). A suspended consumer is resumed
// from the event loop, never inside `send` or `finish`, so a producer never runs consumer code in the
// middle of its own; a QCoreApplication must exist.

#include "CorvaneModel/Concurrency/CancellationToken.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

#include <algorithm>
#include <coroutine>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

enum class ChannelBuffering {
    unbounded,  // every value, in order
    newestOnly, // a new value replaces the ones not taken yet
};

namespace detail {

template <class T>
struct ChannelState : std::enable_shared_from_this<ChannelState<T>> {
    explicit ChannelState(std::size_t keep)
        : keep(keep) {}
    // How many values not taken yet are kept; 0 keeps every one.
    const std::size_t keep;
    std::deque<T> queue;
    bool finished = false;
    bool consumerGone = false;
    std::coroutine_handle<> waiter; // the consumer, suspended in next()
    bool wakePosted = false;
    CancellationSource consumerGoneSource;

    bool hasAnswer() const { return !queue.empty() || finished || consumerGone; }

    void wake() {
        if (!waiter || wakePosted) return;
        wakePosted = true;
        // Re-checked when it runs: the consumer it was posted for may have gone since, and the one
        // waiting now (a later consumer that took the value at once) must not wake to nothing.
        auto resume = [weak = this->weak_from_this()] {
            const auto state = weak.lock();
            if (!state) return;
            state->wakePosted = false;
            if (!state->hasAnswer()) return;
            if (auto handle = std::exchange(state->waiter, {})) handle.resume();
        };
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, std::move(resume), Qt::QueuedConnection);
        } else {
            resume();
        }
    }

    void finish() {
        if (finished) return;
        finished = true;
        wake();
    }

    void consumerLeaves() {
        consumerGone = true;
        queue.clear();
        wake();
        consumerGoneSource.cancel();
    }
};

// Shared by all copies of the senders of one channel; finishes the channel when the last goes.
template <class T>
struct ChannelSenders {
    explicit ChannelSenders(std::shared_ptr<ChannelState<T>> s)
        : state(std::move(s)) {}
    ~ChannelSenders() { state->finish(); }
    std::shared_ptr<ChannelState<T>> state;
};

} // namespace detail

// A producer's end; cheap to copy. A default-constructed sender belongs to no channel.
template <class T>
class ChannelSender {
public:
    ChannelSender() = default;

    // Queues `value` for the consumer; false (and the value dropped) when the channel is finished or
    // its consumer is gone.
    bool send(T value) const {
        if (!m_senders) return false;
        auto& state = *m_senders->state;
        if (state.finished || state.consumerGone) return false;
        state.queue.push_back(std::move(value));
        if (state.keep > 0)
            while (state.queue.size() > state.keep) state.queue.pop_front();
        state.wake();
        return true;
    }

    // No more values: the consumer gets what is queued, then nullopt.
    void finish() const {
        if (m_senders) m_senders->state->finish();
    }

    bool isConsumerGone() const { return !m_senders || m_senders->state->consumerGone; }

    // Cancelled when the consumer goes: a producer stops its work through it.
    CancellationToken consumerGone() const {
        return m_senders ? m_senders->state->consumerGoneSource.token() : CancellationToken();
    }

private:
    template <class>
    friend class Channel;
    explicit ChannelSender(std::shared_ptr<detail::ChannelSenders<T>> senders)
        : m_senders(std::move(senders)) {}
    std::shared_ptr<detail::ChannelSenders<T>> m_senders;
};

// The consumer's end. Move-only; one coroutine awaits `next()` at a time.
template <class T>
class Channel {
public:
    class NextAwaiter {
    public:
        bool await_ready() const noexcept { return m_state->hasAnswer(); }

        void await_suspend(std::coroutine_handle<> handle) noexcept {
            Q_ASSERT_X(!m_state->waiter, "Channel::next", "a channel has one consumer");
            m_state->waiter = handle;
            m_handle = handle;
        }

        std::optional<T> await_resume() {
            m_handle = {};
            if (m_state->consumerGone || m_state->queue.empty()) return std::nullopt;
            std::optional<T> value(std::move(m_state->queue.front()));
            m_state->queue.pop_front();
            return value;
        }

        NextAwaiter(NextAwaiter&& other) noexcept
            : m_state(std::move(other.m_state))
            , m_handle(std::exchange(other.m_handle, {})) {}
        NextAwaiter& operator=(NextAwaiter&&) = delete;

        // A consumer destroyed while suspended must not be resumed.
        ~NextAwaiter() {
            if (m_handle && m_state && m_state->waiter == m_handle) m_state->waiter = {};
        }

    private:
        friend class Channel;
        explicit NextAwaiter(std::shared_ptr<detail::ChannelState<T>> state)
            : m_state(std::move(state)) {}
        std::shared_ptr<detail::ChannelState<T>> m_state;
        std::coroutine_handle<> m_handle;
    };

    explicit Channel(ChannelBuffering buffering = ChannelBuffering::unbounded)
        : m_state(std::make_shared<detail::ChannelState<T>>(buffering == ChannelBuffering::newestOnly ? 1 : 0)) {}
    // Keeps the `count` newest values not taken yet (at least one).
    static Channel keepingNewest(std::size_t count) { return Channel(std::max<std::size_t>(count, 1), 0); }
    Channel(Channel&&) noexcept = default;
    Channel& operator=(Channel&& other) noexcept {
        if (this != &other) {
            leave();
            m_state = std::move(other.m_state);
            m_senders = std::move(other.m_senders);
        }
        return *this;
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() { leave(); }

    // A sender for this channel. The channel finishes once every sender it gave out is gone, so keep
    // one for as long as values may come.
    ChannelSender<T> sender() {
        if (!m_state) return {};
        auto senders = m_senders.lock();
        if (!senders) {
            senders = std::make_shared<detail::ChannelSenders<T>>(m_state);
            m_senders = senders;
        }
        return ChannelSender<T>(std::move(senders));
    }

    // The next value; nullopt once the channel is finished and drained.
    [[nodiscard]] NextAwaiter next() {
        Q_ASSERT_X(m_state, "Channel::next", "moved-from channel");
        return NextAwaiter(m_state);
    }

private:
    Channel(std::size_t keep, int)
        : m_state(std::make_shared<detail::ChannelState<T>>(keep)) {}

    void leave() {
        if (const auto state = std::exchange(m_state, {})) state->consumerLeaves();
    }

    std::shared_ptr<detail::ChannelState<T>> m_state;
    std::weak_ptr<detail::ChannelSenders<T>> m_senders;
};

} // namespace corvane
