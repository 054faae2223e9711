#pragma once

#include "CorvaneCore/Git/GitTiming.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"

#include <optional>

namespace corvane::gitpacing {

using Duration = GitTiming::Duration;

// A delay that doubles with each failure in a row from `base` up to `cap`: none before the first failure,
// and no further doubling after the ninth.
Duration backOff(int failures, Duration base, Duration cap);

// When a HEAD check asked for at `first` and last at `last` runs: a short quiet period after the newest
// request, but never later than the cap after the oldest.
MonotonicInstant headDue(MonotonicInstant first, MonotonicInstant last, const GitTiming& timing);

// What the pause between two status checks of a worktree depends on.
struct ChangesPace {
    int consecutiveTimeouts = 0;
    int machineFailures = 0;
    // HEAD moved, or the program itself wrote, since the last check started.
    bool headMoved = false;
    bool wrote = false;
    std::optional<Duration> estimate;
};

// The least time from the end of one status check to the start of the next.
Duration changesGap(const ChangesPace& pace, const GitTiming& timing);

// The expected cost of the next check: a running mean that halves the weight of older checks.
Duration nextEstimate(std::optional<Duration> estimate, Duration cost);

} // namespace corvane::gitpacing
