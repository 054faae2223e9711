#pragma once

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Concurrency/SerialQueue.h"
#include "CorvaneCore/Concurrency/UnfinishedWork.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QPromise>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace corvane {

// Starts the task `start` makes on `queue`'s thread, whose loop resumes it after each of its waits, and
// resumes the caller on its own thread with its result, or with the exception it threw, unchanged. For a
// chain of waits (processes, workers) whose steps should not each wait for a busy caller's thread; what
// `start` holds must be safe to use from the queue's thread. The queue lives until the task has ended; the
// task counts as unfinished work until then.
template <class F>
auto runOnQueue(std::shared_ptr<SerialQueue> queue, F start)
    -> QCoro::Task<typename std::invoke_result_t<F&>::value_type> {
    using T = typename std::invoke_result_t<F&>::value_type;
    auto promise = std::make_shared<QPromise<detail::WorkerOutcome<T>>>();
    QFuture<detail::WorkerOutcome<T>> future = promise->future();
    promise->start();
    queue->post([queue, promise, start = std::move(start)]() mutable {
        [](std::shared_ptr<SerialQueue> held, std::shared_ptr<QPromise<detail::WorkerOutcome<T>>> told,
           F making) -> QCoro::Task<void> {
            // Until the queue is let go, the end of the program waits for it: left suspended, it would hold
            // the queue.
            auto counted = std::make_shared<const UnfinishedWork>();
            detail::WorkerOutcome<T> outcome;
            try {
                if constexpr (std::is_void_v<T>) {
                    co_await making();
                } else {
                    outcome.value.emplace(co_await making());
                }
            } catch (...) {
                outcome.error = std::current_exception();
            }
            told->addResult(std::move(outcome));
            told->finish();
            // Let go on the application's thread, which waits for the queue's thread to end should this be the
            // last hold: a queue ended on its own thread leaves its thread to be deleted later there, which a
            // program on its way out may never do.
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application, [last = std::move(held), counted = std::move(counted)] {}, Qt::QueuedConnection);
        }(std::move(queue), std::move(promise), std::move(start));
    });
    return detail::outcomeOf<T>(std::move(future));
}

} // namespace corvane
