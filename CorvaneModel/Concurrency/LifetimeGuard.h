#pragma once

// The one way an object keeps its member coroutines from running against it once it has gone.
//
// QCoro cannot cancel a coroutine: a member coroutine suspended when callers destroy its object is
// resumed later all the same (a worker finished, a command answered, a timer fired) and would then
// read freed members. An object whose member coroutines can be suspended when it goes holds a guard
// and awaits through it:
//
//     class Reader {
//     public:
//         QCoro::Task<Turns> turns() {
//             auto parsing = runOnWorker(parse);
//             auto parsed = co_await m_lifetime(std::move(parsing)); // throws once this reader is gone
//             m_cache.insert(parsed);                                // `this` is alive here
//             co_return parsed.turns;
//         }
//     private:
//         Cache m_cache;
//         LifetimeGuard m_lifetime;
//     };
//
// - `co_await m_lifetime(awaitable)` awaits as `co_await awaitable` would; when the owner went while
//   it waited, it throws CancellationError instead of giving the value, so nothing after it runs and
//   the caller awaiting the coroutine learns that the work was cancelled.
// - Where the coroutine decides for itself (after a `co_yield`, in a catch block, or to end quietly),
//   it takes a watch before its first suspension and asks it after each one:
//         const auto alive = m_lifetime.watch();
//         co_yield value;
//         if (alive.isGone()) co_return;
//   The watch lives in the coroutine's frame; the guard member itself must not be read once the
//   coroutine has been suspended.
// - A `catch (...)` around a guarded await also catches its CancellationError: it rethrows it, or
//   asks a watch before it touches `this`.
// - `token()` is cancelled when the owner goes: handed to sleeps, channels and commands, it stops at
//   once the work that waits for nobody.
//
// A coroutine that only touches `this` before its first suspension, or that holds its object alive
// (`shared_from_this()` in its frame), needs no guard. Whoever resumes a coroutine from elsewhere makes
// the same check on the coroutine's own thread before resuming it (Channel's waiter, Resumption).
//
// Single-threaded like the cancellation it rests on: the owner is destroyed on the thread its
// coroutines resume on (the main thread for services and models).

#include "CorvaneModel/Concurrency/CancellationToken.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace corvane {

namespace detail {

template <class T>
concept LifetimeAwaiter = requires(T& awaiter) {
    { awaiter.await_ready() } -> std::convertible_to<bool>;
    awaiter.await_suspend(std::coroutine_handle<>());
    awaiter.await_resume();
};

// The awaiter `co_await awaitable` would use inside a QCoro task.
template <class T>
decltype(auto) lifetimeAwaiterOf(T& awaitable) {
    if constexpr (LifetimeAwaiter<T>)
        return (awaitable);
    else if constexpr (requires { awaitable.operator co_await(); })
        return awaitable.operator co_await();
    else
        return QCoro::detail::awaiter_type_t<std::remove_cvref_t<T>>{awaitable};
}

// Holds the awaitable (by value when given a temporary) for the whole wait. The awaiter is taken from
// it at the first look, once the compiler has put this object where it stays.
template <class A>
class GuardedAwait {
    using Awaitable = std::remove_reference_t<A>;
    static constexpr bool awaitsItself = LifetimeAwaiter<Awaitable>;
    using Awaiter = std::conditional_t<
        awaitsItself, std::monostate,
        std::optional<std::remove_cvref_t<decltype(lifetimeAwaiterOf(std::declval<Awaitable&>()))>>>;

public:
    GuardedAwait(CancellationToken alive, A&& awaitable)
        : m_alive(std::move(alive))
        , m_awaitable(std::forward<A>(awaitable)) {}

    bool await_ready() { return awaiter().await_ready(); }
    template <class Promise>
    auto await_suspend(std::coroutine_handle<Promise> handle) {
        return awaiter().await_suspend(handle);
    }
    decltype(auto) await_resume() {
        m_alive.throwIfCancelled();
        return awaiter().await_resume();
    }

private:
    auto& awaiter() {
        if constexpr (awaitsItself) {
            return static_cast<Awaitable&>(m_awaitable);
        } else {
            if (!m_awaiter) m_awaiter.emplace(lifetimeAwaiterOf(m_awaitable));
            return *m_awaiter;
        }
    }

    CancellationToken m_alive;
    A m_awaitable;
    [[no_unique_address]] Awaiter m_awaiter;
};

} // namespace detail

class LifetimeGuard {
public:
    // The guard's view kept in a coroutine's frame.
    class Watch {
    public:
        bool isGone() const { return m_alive.isCancelled(); }
        // CancellationError when the owner is gone.
        void throwIfGone() const { m_alive.throwIfCancelled(); }
        // Awaits `awaitable`, then throws CancellationError when the owner went meanwhile.
        template <class A>
        [[nodiscard]] detail::GuardedAwait<A> operator()(A&& awaitable) const {
            return detail::GuardedAwait<A>(m_alive, std::forward<A>(awaitable));
        }
        const CancellationToken& token() const { return m_alive; }

    private:
        friend class LifetimeGuard;
        explicit Watch(CancellationToken alive)
            : m_alive(std::move(alive)) {}
        CancellationToken m_alive;
    };

    LifetimeGuard() = default;
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    Watch watch() const { return Watch(m_owner.token()); }
    template <class A>
    [[nodiscard]] detail::GuardedAwait<A> operator()(A&& awaitable) const {
        return watch()(std::forward<A>(awaitable));
    }
    // Cancelled when the owner goes.
    CancellationToken token() const { return m_owner.token(); }

private:
    CancellationSource m_owner; // cancels when it goes
};

} // namespace corvane
