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
// stream go stops the observation; a fetch that takes the stream's token may stop halfway then, by throwing
// `CancellationError`, which is neither logged nor delivered. A stream lives on the thread that made it (a
// QCoreApplication must exist); fetches run on the pool's reader threads.

#include "CorvaneCore/Database/ValueObservation.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/CorvaneError.h"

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

// Keeps the observation alive for as long as the stream and starts it once.
template <class T>
struct StreamState {
    ChannelSender<StoreResult<T>> sender;
    std::function<void()> start;
    // Set while the observation is inside one of its callbacks: it must not be destroyed there.
    bool delivering = false;
    db::ObservationBase* observation = nullptr;
    // Cancels the fetches' token when the stream is let go, after the observation is gone.
    CancellationSource letGo;

    ~StreamState() {
        db::ObservationBase* current = std::exchange(observation, nullptr);
        if (!current) return;
        if (delivering)
            current->deleteLater();
        else
            delete current;
    }

    void startOnce() {
        if (start) std::exchange(start, {})();
    }
};

} // namespace store::detail

template <class T>
class StoreObservation {
public:
    using Buffering = ChannelBuffering;
    enum class Start {
        whenMade,         // the observation starts as the stream is made
        onFirstIteration, // it starts with the consumer's first `next()`
    };

    // How the stream follows a run of writes that says more of it follows (an index's backlog).
    enum class Runs {
        eachCommit, // a fetch after each commit, as any other
        coalesced,  // one fetch for many of the run's commits (`db::ObservationBase::coalesceRuns`)
    };

    // Observes `fetch` on `pool`. `what` names the stream in the failure's log line ("session").
    static StoreObservation observe(std::shared_ptr<db::DatabasePool> pool,
                                    std::function<T(SQLite::Database&)> fetch, Buffering buffering,
                                    Start start, QString what, Runs runs = Runs::eachCommit) {
        return observeStoppable(
            std::move(pool), [fetch = std::move(fetch)](SQLite::Database& db, const CancellationToken&) {
                return fetch(db);
            },
            buffering, start, std::move(what), runs);
    }

    // The same with a fetch that is handed a token cancelled when the stream is let go: a long fetch
    // whose value nobody waits for any more can stop where it is.
    static StoreObservation observeStoppable(
        std::shared_ptr<db::DatabasePool> pool, std::function<T(SQLite::Database&, const CancellationToken&)> fetch,
        Buffering buffering, Start start, QString what, Runs runs = Runs::eachCommit) {
        StoreObservation stream(buffering);
        std::weak_ptr<store::detail::StreamState<T>> weak = stream.m_state;
        const CancellationToken letGo = stream.m_state->letGo.token();
        stream.m_state->start = [weak, letGo, pool = std::move(pool), fetch = std::move(fetch),
                                 what = std::move(what), runs]() mutable {
            const auto state = weak.lock();
            if (!state) return;
            auto onValue = [weak](const T& value) {
                if (const auto state = weak.lock()) {
                    state->delivering = true;
                    state->sender.send(value);
                    state->delivering = false;
                }
            };
            auto onError = [weak, what, letGo](std::exception_ptr error) {
                // A fetch that stopped because nobody waits for it is no failure.
                if (letGo.isCancelled()) return;
                const QString description = store::detail::failureDescription(error);
                qCCritical(Log::store, "%s observation stopped: %s", qUtf8Printable(what),
                           qUtf8Printable(Log::privateText(description)));
                if (const auto state = weak.lock()) {
                    state->delivering = true;
                    state->sender.send(CorvaneError::databaseUnavailable(description));
                    state->sender.finish();
                    state->delivering = false;
                }
            };
            auto* observation = new db::ValueObservation<T>(
                std::move(pool),
                [fetch = std::move(fetch), letGo](SQLite::Database& db) { return fetch(db, letGo); },
                std::move(onValue), std::move(onError));
            state->observation = observation;
            if (runs == Runs::coalesced) observation->coalesceRuns();
            observation->start();
        };
        if (start == Start::whenMade) stream.m_state->startOnce();
        return stream;
    }

    // A stream that delivers the given elements and ends; for values that need no database.
    static StoreObservation of(std::initializer_list<StoreResult<T>> elements) {
        StoreObservation stream(Buffering::unbounded);
        for (const auto& element : elements)
            stream.m_state->sender.send(element);
        stream.m_state->sender = {};
        return stream;
    }

    StoreObservation(StoreObservation&&) noexcept = default;
    StoreObservation& operator=(StoreObservation&&) noexcept = default;
    StoreObservation(const StoreObservation&) = delete;
    StoreObservation& operator=(const StoreObservation&) = delete;
    // The channel goes first, so the observation never sends to a consumer that is gone.
    ~StoreObservation() = default;

    // The next element; nullopt once the stream has ended and everything was taken.
    [[nodiscard]] auto next() {
        m_state->startOnce();
        return m_channel.next();
    }

private:
    explicit StoreObservation(Buffering buffering)
        : m_state(std::make_shared<store::detail::StreamState<T>>())
        , m_channel(buffering) {
        m_state->sender = m_channel.sender();
    }
    std::shared_ptr<store::detail::StreamState<T>> m_state;
    Channel<StoreResult<T>> m_channel;
};

} // namespace corvane
