#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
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

// The caller's side of work done elsewhere: resumes from the caller's event loop once `future` has finished,
// with the result or the exception, unchanged.
template <class T>
QCoro::Task<T> outcomeOf(QFuture<WorkerOutcome<T>> future) {
    // The watcher delivers `finished` as a posted event even for a future that has already finished.
    QFutureWatcher<WorkerOutcome<T>> watcher;
    watcher.setFuture(future);
    auto finishing = qCoro(&watcher, &QFutureWatcherBase::finished);
    co_await std::move(finishing);
    WorkerOutcome<T> outcome = future.takeResult();
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
}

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
    return detail::outcomeOf<T>(std::move(future));
}

} // namespace corvane
