#pragma once

#include <cstdio>

namespace corvane::bench {

// A figure is only worth printing when the work it timed was done: each bench counts what it timed (rows
// delivered, searches answered, frames painted) and hands the count here. A shortfall is printed, naming
// the figure, and turns the run's status non-zero through `workStatus`.

inline int& workShortfalls() {
    static int count = 0;
    return count;
}

// Notes that `figure` did `done` units of the `asked` it timed; false (and a line on stderr) when short.
inline bool expectWork(const char* figure, long long done, long long asked, const char* unit = "units") {
    if (done == asked) return true;
    std::fprintf(stderr, "%s: did %lld of %lld %s; the figure is not a measurement\n", figure, done, asked, unit);
    ++workShortfalls();
    return false;
}

// At least `done` units (for work that may legitimately do more, as frames painted while output arrives).
inline bool expectAtLeast(const char* figure, long long done, long long asked, const char* unit = "units") {
    if (done >= asked) return true;
    std::fprintf(stderr, "%s: did %lld of %lld %s; the figure is not a measurement\n", figure, done, asked, unit);
    ++workShortfalls();
    return false;
}

// The run's exit status: `status` when it already says failure, 3 when a figure fell short, else 0.
inline int workStatus(int status = 0) {
    if (status != 0) return status;
    return workShortfalls() ? 3 : 0;
}

} // namespace corvane::bench
