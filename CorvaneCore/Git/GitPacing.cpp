/*
 * Computes, without any state or clock of its own, when the next git check may run.
 */
#include "CorvaneCore/Git/GitPacing.h"

#include <algorithm>

namespace corvane::gitpacing {

Duration backOff(int failures, Duration base, Duration cap) {
    if (failures < 1) return Duration::zero();
    // The factor stops at 256, which keeps the shift in range: with a base of 1 s, failures 1, 2,
    // 3 and 9 give 1, 2, 4 and 256 s before the cap.
    const long factor = failures > 9 ? 256 : 1L << (failures - 1);
    return std::min(base * factor, cap);
}

MonotonicInstant headDue(MonotonicInstant first, MonotonicInstant last, const GitTiming& timing) {
    return std::min(last + timing.headDebounce, first + timing.headDebounceCap);
}

Duration changesGap(const ChangesPace& pace, const GitTiming& timing) {
    // The order ranks the reasons: after a time-out even a moved HEAD waits the full cap.
    if (pace.consecutiveTimeouts > 0) return timing.changesGapCap;
    if (pace.machineFailures > 0)
        return backOff(pace.machineFailures, timing.headRetry, timing.changesGapCap);
    if (pace.headMoved || pace.wrote) return timing.changesMinimumGap;
    const auto scaled = std::chrono::duration_cast<Duration>(pace.estimate.value_or(Duration::zero()) *
                                                             timing.changesGapFactor);
    return std::clamp(scaled, timing.changesMinimumGap, timing.changesGapCap);
}

Duration nextEstimate(std::optional<Duration> estimate, Duration cost) {
    return estimate ? (*estimate + cost) / 2 : cost;
}

} // namespace corvane::gitpacing
