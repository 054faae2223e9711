#pragma once

#include <QCoro/QCoroTask>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

namespace detail {

template <class T>
struct WorkerOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct WorkerOutcome<void> {
    std::exception_ptr error;
};

// A watcher is let go of with deleteLater, disconnected first: the frame that holds it may end inside the
// watcher's own `finished`, and a frame destroyed while it waits must not be resumed after.
struct WatcherRelease {
    void operator()(QFutureWatcherBase* watcher) const {
        watcher->disconnect();
        watcher->deleteLater();
    }
};

// Waits for `finished`, resuming the caller inside its delivery. QCoro's signal awaiter queues the resumption
// once more: the caller then waited behind everything posted while the watcher's own event was on its way,
// which at start-up was a window's first frame and an icon theme's read.
struct WatcherFinished {
    QFutureWatcherBase& watcher;
    QMetaObject::Connection connection;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) {
        connection = QObject::connect(&watcher, &QFutureWatcherBase::finished, &watcher, [this, caller] {
            QObject::disconnect(connection);
            caller.resume();
        });
    }
    void await_resume() const noexcept {}
};

} // namespace detail

// Runs `work` on a thread of `pool` and resumes the caller on its own thread with the result, or with
// the exception `work` threw, unchanged (QFuture alone would wrap it). Blocking work (file reading,
// hashing, SQLite, waits for processes) goes through here so that the main thread never blocks. A pool
// limited to one thread runs work in the order it was given. The caller always resumes from its event
// loop, never inside the call that started the work: what it does next must not depend on whether the
// worker happened to answer before the caller suspended.
template <class F>
auto runOnWorker(F work, QThreadPool* pool = QThreadPool::globalInstance())
    -> QCoro::Task<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    QFuture<detail::WorkerOutcome<T>> future = QtConcurrent::run(pool, [work = std::move(work)]() mutable {
        detail::WorkerOutcome<T> outcome;
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    // The watcher delivers `finished` as a posted event even for a future that has already finished.
    const std::unique_ptr<QFutureWatcher<detail::WorkerOutcome<T>>, detail::WatcherRelease> watcher(
        new QFutureWatcher<detail::WorkerOutcome<T>>());
    watcher->setFuture(future);
    // Named: g++ 12 destroys a temporary awaiter twice.
    detail::WatcherFinished finished{*watcher, {}};
    co_await finished;
    detail::WorkerOutcome<T> outcome = future.result();
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

} // namespace corvane
