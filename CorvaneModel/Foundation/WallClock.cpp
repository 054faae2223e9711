/*
 * Fixes the deadline when `sleep` is called, not when its task is awaited, then leaves the waiting
 * to `sleepUntil`.
 */
#include "CorvaneModel/Foundation/WallClock.h"

namespace corvane {

WallClock::~WallClock() = default;

QCoro::Task<bool> WallClock::sleep(std::chrono::nanoseconds duration, CancellationToken token) {
    const auto deadline = monotonicNow() + std::chrono::duration_cast<MonotonicInstant::duration>(duration);
    return sleepUntil(deadline, std::move(token));
}

} // namespace corvane
