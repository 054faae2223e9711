#pragma once

// Cancellation for coroutines, which QCoro does not have. An owner keeps a CancellationSource and
// hands tokens to the work it starts; when the owner goes, the source cancels, and the work sees it
// by checking `isCancelled()` after each `co_await`, or is woken by a callback (a cancellable sleep
// stops its timer, a wait on a process stops waiting).
//
// Single-threaded: sources, tokens and registrations are used on one thread (the main thread); only
// `isCancelled()` of a token copied into work on a worker thread may be asked there. Callbacks run
// synchronously inside `cancel()`, in the order they were registered.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace corvane {

namespace detail {
struct CancellationState;
}

class CancellationRegistration;

// What work throws when it stops because its token was cancelled.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// A cheap, copyable view of a source's cancellation. A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const;
    void throwIfCancelled() const {
        if (isCancelled()) throw CancellationError();
    }

    // Runs `callback` once, when the token is cancelled; at once when it already is. The callback
    // stays registered while the returned registration lives; dropping the registration before the
    // cancellation unregisters it. A callback must not throw.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

    // True for copies of one source's token.
    bool operator==(const CancellationToken&) const = default;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state)
        : m_state(std::move(state)) {}
    std::shared_ptr<detail::CancellationState> m_state;
};

// Unregisters its callback when it goes (unless the callback has already run).
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration();

    void reset();

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id)
        : m_state(std::move(state))
        , m_id(id) {}
    std::weak_ptr<detail::CancellationState> m_state;
    std::uint64_t m_id = 0;
};

// Held by the owner of some work; cancels its token when cancelled or when it goes.
class CancellationSource {
public:
    CancellationSource();
    // Also cancelled when `parent` is cancelled (work started on behalf of other work).
    explicit CancellationSource(const CancellationToken& parent);
    CancellationSource(CancellationSource&&) noexcept = default;
    CancellationSource& operator=(CancellationSource&& other) noexcept;
    CancellationSource(const CancellationSource&) = delete;
    CancellationSource& operator=(const CancellationSource&) = delete;
    ~CancellationSource();

    CancellationToken token() const { return CancellationToken(m_state); }
    bool isCancelled() const;
    // Idempotent; the callbacks run once, at the first call.
    void cancel();

private:
    std::shared_ptr<detail::CancellationState> m_state;
    CancellationRegistration m_parent;
};

} // namespace corvane
