#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

namespace corvane {

// A pause that something else can cut short: a watcher sleeps between two looks, and a visibility
// handler wakes it when a window comes back into view. A wake that arrives while nobody sleeps is kept
// for the next sleep, which then returns at once; further wakes before that sleep count as one.
//
// Main thread only.
class WakeableSleep {
public:
    explicit WakeableSleep(std::shared_ptr<WallClock> clock);
    ~WakeableSleep();
    WakeableSleep(const WakeableSleep&) = delete;
    WakeableSleep& operator=(const WakeableSleep&) = delete;

    // Returns once `duration` has passed on the clock, or earlier when woken or when `token` (the
    // waiter's) is cancelled; the caller cannot tell a wake from the time running out. Throws
    // CancellationError when this pause is destroyed while it sleeps.
    QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token = CancellationToken());

    // Ends the sleep under way, or makes the next one return at once.
    void wake();

private:
    std::shared_ptr<WallClock> m_clock;
    // Cancels the current sleep; none between sleeps.
    std::shared_ptr<CancellationSource> m_sleeper;
    bool m_woken = false;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
