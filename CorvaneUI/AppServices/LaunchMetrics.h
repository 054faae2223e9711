#pragma once

#include <optional>

namespace corvane::LaunchMetrics {

// Marks the program's start: called on the first line of `main`, so that the measure leaves out whatever ran
// in the process before it was the program (a shell that execs it, after installing and building).
void markStart();
// Logs once per process how long after the program's start (the process's when none was marked) the session
// browser had its first rows; later calls do nothing. Main thread.
void recordBrowserReady();
// Seconds since the marked start; since the process's start when none was marked.
std::optional<double> elapsedSinceStart();
// Seconds since this process started, from its start time in the process table; none when that cannot
// be read or lies in the future.
std::optional<double> elapsedSinceProcessStart();

namespace detail {
// Lets the next `recordBrowserReady()` log again (tests of the once-per-process rule).
void forgetRecordingForTests();
} // namespace detail

} // namespace corvane::LaunchMetrics
