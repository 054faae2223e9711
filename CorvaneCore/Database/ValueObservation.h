#pragma once

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Database/DatabasePool.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane::db {

// The part of an observation that listens to commits; Qt signals cannot live in a template.
class ObservationBase : public QObject {
    Q_OBJECT
public:
    explicit ObservationBase(DatabasePool& pool);

    // Once it has delivered, a commit that says more of its run follows is answered by one fetch when
    // the run's last commit comes, or `spacing` after the first unanswered one, whichever is sooner: a
    // list read whole costs its run a few reads, not one per write.
    static constexpr std::chrono::milliseconds runSpacing{1000};
    void coalesceRuns(std::chrono::milliseconds spacing = runSpacing) { m_runSpacing = spacing; }

protected:
    virtual void refetch() = 0;
    // Tables the last fetch read; empty until the first fetch ends.
    QSet<QString> m_region;
    bool m_haveRegion = false;

private:
    void onCommit(const corvane::db::DatabaseChange& change);

    // Zero: every commit is answered at once.
    std::chrono::milliseconds m_runSpacing{0};
    // Set while commits of a run wait for their fetch.
    QTimer* m_runWait = nullptr;
};

// Fetches a value, delivers it, and fetches again after every commit that changed a table the last fetch
// read (or any schema change); a value equal to the last one delivered is dropped. Commits during a fetch
// make one fetch after it. A fetch that took long waits as long again before the next: a stream of
// commits (an index being built) then costs an observation at most half of a reader, not all of it.
// Fetches run on reader threads; callbacks run on the thread that started the observation. Destroying the
// observation (or the object that owns it) stops it. A failed fetch is reported once and ends the
// observation.
template <class T>
class ValueObservation : public ObservationBase {
public:
    using Fetch = std::function<T(SQLite::Database&)>;

    ValueObservation(std::shared_ptr<DatabasePool> pool, Fetch fetch, std::function<void(const T&)> onValue,
                     std::function<void(std::exception_ptr)> onError = {})
        : ObservationBase(*pool)
        , m_pool(std::move(pool))
        , m_fetch(std::move(fetch))
        , m_onValue(std::move(onValue))
        , m_onError(std::move(onError)) {}

    // Starts the first fetch; call once.
    void start() { refetch(); }

protected:
    void refetch() override {
        if (m_failed) return;
        if (m_fetching) {
            m_dirty = true;
            return;
        }
        run();
    }

private:
    QCoro::Task<> run() {
        // Destroying the observation, or a callback that does, ends the loop quietly.
        const auto alive = m_lifetime.watch();
        m_fetching = true;
        do {
            m_dirty = false;
            const auto began = std::chrono::steady_clock::now();
            try {
                auto task = m_pool->trackedRead(m_fetch);
                auto [value, tracked] = co_await std::move(task);
                if (alive.isGone()) co_return;
                m_region = std::move(tracked.tables);
                m_haveRegion = true;
                if (!m_last || !(*m_last == value)) {
                    m_last = std::move(value);
                    m_onValue(*m_last);
                    if (alive.isGone()) co_return;
                }
            } catch (...) {
                if (alive.isGone()) co_return;
                m_failed = true;
                m_fetching = false;
                if (m_onError) m_onError(std::current_exception());
                co_return;
            }
            const auto took = std::chrono::steady_clock::now() - began;
            if (m_dirty && took > spacedAfter) {
                // Ends at once when the observation goes.
                auto pausing =
                    sleepFor(std::min<std::chrono::nanoseconds>(took, longestSpacing), alive.token());
                co_await std::move(pausing);
                if (alive.isGone()) co_return;
            }
        } while (m_dirty);
        m_fetching = false;
    }

    // Fetches shorter than two frames follow their commits at once.
    static constexpr std::chrono::milliseconds spacedAfter{32};
    static constexpr std::chrono::milliseconds longestSpacing{1000};

    std::shared_ptr<DatabasePool> m_pool;
    Fetch m_fetch;
    std::function<void(const T&)> m_onValue;
    std::function<void(std::exception_ptr)> m_onError;
    std::optional<T> m_last;
    bool m_fetching = false;
    bool m_dirty = false;
    bool m_failed = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane::db
