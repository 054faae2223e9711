#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace corvane {

// The time a component sees, and the one way it waits for time to pass. Services receive a clock
// instead of reading the system's, so that tests can run their timers in virtual time and so that
// another computer's files can be read with that computer's clock skew corrected.
//
// Implementations: the system clock (wall time, the steady clock, sleeps on a timer of the event
// loop) and a virtual clock for tests, whose time moves only when the test advances it; advancing
// resumes, in deadline order, every sleep whose deadline has been reached.
//
// Used on the main thread only, like the coroutines that sleep on it.
class WallClock {
public:
    virtual ~WallClock();

    // The current date and time as the component using the clock must see it.
    virtual Date now() const = 0;

    // The current instant of the monotonic clock that deadlines and intervals are measured on.
    virtual MonotonicInstant monotonicNow() const = 0;

    // Resumes the caller once `monotonicNow()` has reached `deadline`, or when `token` is cancelled,
    // whichever comes first: true when the deadline was reached, false when cancelled. A deadline
    // already passed resumes at the next turn of the event loop with true; a token already cancelled
    // gives false. A cancelled sleep releases its timer at once.
    virtual QCoro::Task<bool> sleepUntil(MonotonicInstant deadline, CancellationToken token) = 0;

    QCoro::Task<bool> sleepUntil(MonotonicInstant deadline) {
        return sleepUntil(deadline, CancellationToken());
    }
    // Sleeps for `duration` from now, measured on the monotonic clock.
    QCoro::Task<bool> sleep(std::chrono::nanoseconds duration, CancellationToken token);
    QCoro::Task<bool> sleep(std::chrono::nanoseconds duration) {
        return sleep(duration, CancellationToken());
    }

protected:
    WallClock() = default;
    WallClock(const WallClock&) = default;
    WallClock& operator=(const WallClock&) = default;
};

} // namespace corvane
