#pragma once

#include <optional>

namespace corvane::LaunchMetrics {

// Logs once per process how long after the process started the session browser had its first rows;
// later calls do nothing. Main thread.
void recordBrowserReady();
// Seconds since this process started, from its start time in the process table; none when that cannot
// be read or lies in the future.
std::optional<double> elapsedSinceProcessStart();

namespace detail {
// Lets the next `recordBrowserReady()` log again (tests of the once-per-process rule).
void forgetRecordingForTests();
} // namespace detail

} // namespace corvane::LaunchMetrics
