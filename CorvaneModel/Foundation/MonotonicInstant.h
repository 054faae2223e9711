#pragma once

#include <chrono>

namespace corvane {

// A point on the monotonic clock (CLOCK_MONOTONIC), which measures intervals and is unaffected by
// changes of the wall clock. A virtual clock in tests hands out instants of the same type.
using MonotonicInstant = std::chrono::steady_clock::time_point;

} // namespace corvane
