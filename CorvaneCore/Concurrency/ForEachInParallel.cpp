/*
 * The caller and its pool helpers draw indices from one shared atomic counter until it runs out or
 * a piece throws; the caller then waits for the helpers it started and rethrows the first error.
 */
#include "CorvaneCore/Concurrency/ForEachInParallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

struct SharedRun {
    const std::function<void(qsizetype)>* work = nullptr;
    qsizetype count = 0;
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::condition_variable helpersEnded;
    int helpersRunning = 0;
    std::exception_ptr error;

    // Takes pieces until none is left or one has failed.
    void takePieces() {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const qsizetype index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count) return;
            try {
                (*work)(index);
            } catch (...) {
                const std::lock_guard guard(lock);
                if (!error) error = std::current_exception();
                failed = true;
            }
        }
    }
};

} // namespace

void forEachInParallel(qsizetype count, const std::function<void(qsizetype)>& work, QThreadPool* pool) {
    if (count <= 0) return;
    const auto run = std::make_shared<SharedRun>();
    run->work = &work;
    run->count = count;
    // The caller is one of the workers: 3 pieces on a pool of 8 threads ask for 2 helpers, while a
    // single piece or a null pool asks for none.
    const qsizetype helpers = std::min<qsizetype>(count - 1, pool ? pool->maxThreadCount() : 0);
    for (qsizetype i = 0; i < helpers; ++i) {
        {
            // Counted before the start, because a helper may finish before tryStart returns and
            // would otherwise take the count below zero.
            const std::lock_guard guard(run->lock);
            ++run->helpersRunning;
        }
        const bool started = pool->tryStart([run] {
            run->takePieces();
            const std::lock_guard guard(run->lock);
            if (--run->helpersRunning == 0) run->helpersEnded.notify_all();
        });
        if (!started) {
            const std::lock_guard guard(run->lock);
            --run->helpersRunning;
            break;
        }
    }
    run->takePieces();
    // The helpers use `work` through a pointer to the caller's object, so none may still be
    // running when this returns or throws.
    std::unique_lock guard(run->lock);
    run->helpersEnded.wait(guard, [&] { return run->helpersRunning == 0; });
    if (run->error) std::rethrow_exception(run->error);
}

} // namespace corvane
