#pragma once

// The one form of the store's observation streams:
//
//     StoreObservation<QList<SessionSummary>> stream = store.observeSessions(filter);
//     while (std::optional<StoreResult<QList<SessionSummary>>> element = co_await stream.next()) {
//         if (const auto* sessions = std::get_if<QList<SessionSummary>>(&*element)) show(*sessions);
//         else report(std::get<CorvaneError>(*element));   // the last element: the stream ends after it
//     }
//
// A stream follows a value observation of the index database: its first element is the current value,
// then one element after each commit that changed what the fetch read and gave a different value. A failed
// fetch is logged (category `store`, error level, "<what> observation stopped: <description>"), delivered
// once as `CorvaneError::databaseUnavailable` carrying the description, and ends the stream. Letting the
// stream go stops the observation. A stream lives on the thread that made it (a QCoreApplication must
// exist); fetches run on the pool's reader threads.

#include "CorvaneCore/Database/ValueObservation.h"
#include "CorvaneModel/CorvaneError.h"
#include "CorvaneModel/Log.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {

// One element of a store stream: a value, or the failure that ends the stream.
template <class T>
using StoreResult = std::variant<T, CorvaneError>;

namespace store::detail {

// The description an observation failure carries.
inline QString failureDescription(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const CorvaneError& corvaneError) {
        return corvaneError.underlyingDescription().value_or(corvaneError.userMessage());
    } catch (const std::exception& exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

template <class T>
struct StreamState : std::enable_shared_from_this<StreamState<T>> {
    std::deque<StoreResult<T>> queue;
    bool newestOnly = false;
    bool finished = false;
    bool started = false;
    bool wakePosted = false;
    // Set while the observation is inside one of its callbacks: it must not be destroyed there.
    bool delivering = false;
    std::coroutine_handle<> waiter;
    std::function<void()> start;
    db::ObservationBase* observation = nullptr;

    ~StreamState() { stopObservation(); }

    void stopObservation() {
        db::ObservationBase* current = std::exchange(observation, nullptr);
        if (!current) return;
        if (delivering)
            current->deleteLater();
        else
            delete current;
    }

    void push(StoreResult<T> element) {
        if (finished) return;
        // A stream that keeps only the newest element replaces what the consumer has not taken yet.
        if (newestOnly) queue.clear();
        queue.push_back(std::move(element));
        wake();
    }

    void finish() {
        finished = true;
        wake();
    }

    void wake() {
        if (!waiter || wakePosted) return;
        wakePosted = true;
        auto resume = [weak = this->weak_from_this()] {
            const auto state = weak.lock();
            if (!state) return;
            state->wakePosted = false;
            if (auto handle = std::exchange(state->waiter, {})) handle.resume();
        };
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(resume), Qt::QueuedConnection);
        else
            resume();
    }

    void startOnce() {
        if (started) return;
        started = true;
        if (start) std::exchange(start, {})();
    }
};

} // namespace store::detail

template <class T>
class StoreObservation {
public:
    enum class Buffering {
        newestOnly, // the consumer gets the newest value it has not taken yet; older ones are dropped
        unbounded,  // every value, in order
    };
    enum class Start {
        whenMade,         // the observation starts as the stream is made
        onFirstIteration, // it starts with the consumer's first `next()`
    };

    // Observes `fetch` on `pool`. `what` names the stream in the failure's log line ("session").
    static StoreObservation observe(std::shared_ptr<db::DatabasePool> pool,
                                    std::function<T(SQLite::Database&)> fetch, Buffering buffering,
                                    Start start, QString what) {
        StoreObservation stream;
        auto state = stream.m_state;
        state->newestOnly = buffering == Buffering::newestOnly;
        std::weak_ptr<store::detail::StreamState<T>> weak = state;
        state->start = [weak, pool = std::move(pool), fetch = std::move(fetch),
                        what = std::move(what)]() mutable {
            const auto state = weak.lock();
            if (!state) return;
            auto onValue = [weak](const T& value) {
                if (const auto state = weak.lock()) {
                    state->delivering = true;
                    state->push(value);
                    state->delivering = false;
                }
            };
            auto onError = [weak, what](std::exception_ptr error) {
                const QString description = store::detail::failureDescription(error);
                qCCritical(Log::store, "%s observation stopped: %s", qUtf8Printable(what),
                           qUtf8Printable(Log::privateText(description)));
                if (const auto state = weak.lock()) {
                    state->delivering = true;
                    state->push(CorvaneError::databaseUnavailable(description));
                    state->finish();
                    state->delivering = false;
                }
            };
            auto* observation = new db::ValueObservation<T>(std::move(pool), std::move(fetch),
                                                            std::move(onValue), std::move(onError));
            state->observation = observation;
            observation->start();
        };
        if (start == Start::whenMade) state->startOnce();
        return stream;
    }

    // A stream that delivers the given elements and ends; for values that need no database.
    static StoreObservation of(std::initializer_list<StoreResult<T>> elements) {
        StoreObservation stream;
        for (const auto& element : elements)
            stream.m_state->queue.push_back(element);
        stream.m_state->finished = true;
        stream.m_state->started = true;
        return stream;
    }

    StoreObservation(StoreObservation&&) noexcept = default;
    StoreObservation& operator=(StoreObservation&&) noexcept = default;
    StoreObservation(const StoreObservation&) = delete;
    StoreObservation& operator=(const StoreObservation&) = delete;
    ~StoreObservation() = default;

    class NextAwaiter {
    public:
        bool await_ready() {
            m_state->startOnce();
            return !m_state->queue.empty() || m_state->finished;
        }
        void await_suspend(std::coroutine_handle<> handle) noexcept {
            Q_ASSERT_X(!m_state->waiter, "StoreObservation::next", "a stream has one consumer");
            m_state->waiter = handle;
            m_handle = handle;
        }
        std::optional<StoreResult<T>> await_resume() {
            m_handle = {};
            if (m_state->queue.empty()) return std::nullopt;
            std::optional<StoreResult<T>> element(std::move(m_state->queue.front()));
            m_state->queue.pop_front();
            return element;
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
        friend class StoreObservation;
        explicit NextAwaiter(std::shared_ptr<store::detail::StreamState<T>> state)
            : m_state(std::move(state)) {}
        std::shared_ptr<store::detail::StreamState<T>> m_state;
        std::coroutine_handle<> m_handle;
    };

    // The next element; nullopt once the stream has ended and everything was taken.
    [[nodiscard]] NextAwaiter next() { return NextAwaiter(m_state); }

private:
    StoreObservation()
        : m_state(std::make_shared<store::detail::StreamState<T>>()) {}
    std::shared_ptr<store::detail::StreamState<T>> m_state;
};

} // namespace corvane
