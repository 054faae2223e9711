#pragma once

#include "CorvaneModel/Foundation/WallClock.h"

namespace corvane {

// This computer's clock: wall time from the system, instants from the steady clock, sleeps on a
// precise timer of the calling thread's event loop (a short one wakes at its deadline to the microsecond,
// not the millisecond). A sleep resumes on the thread it slept on, whether its timer fired or it was
// cancelled.
class SystemWallClock final : public WallClock {
public:
    Date now() const override;
    MonotonicInstant monotonicNow() const override;
    QCoro::Task<bool> sleepUntil(MonotonicInstant deadline, CancellationToken token) override;
    using WallClock::sleepUntil;

    // One shared instance for code that is given no clock.
    static SystemWallClock& shared();
};

// Sleeps on the system clock: true when `duration` has passed, false when `token` was cancelled first.
QCoro::Task<bool> sleepFor(std::chrono::nanoseconds duration, CancellationToken token = CancellationToken());

} // namespace corvane
