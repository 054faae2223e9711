#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace corvane::bench {

// How a bench reports. A figure is printed with its goal and whether it met it; a missed goal is news, not
// a failure, so it leaves the exit status alone. A figure is only worth printing when the work it timed was
// done: each bench counts what it timed (rows delivered, searches answered, frames painted) and hands the
// count to `expectWork`; a shortfall is printed and turns the status non-zero through `workStatus`.
//
// Under scripts/run-benches, CORVANE_BENCH_REPORT names a file that each report is also appended to, one
// tab-separated line each, which the runner turns into its table:
//   figure <name> <value> <unit> <goal> met|missed
//   work   <figure> <done> <asked> <unit>
//   goals  met|missed                 (a bench's own verdict on goals it does not report one by one)
//   load   start|end <the three load averages>

namespace detail {

// Tabs and line breaks would split a report line.
inline std::string field(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

inline void record(const std::string& line) {
    const char* path = std::getenv("CORVANE_BENCH_REPORT");
    if (!path || !*path) return;
    // Opened for each line, so that what was reported survives a crash later in the run.
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

// The 1, 5 and 15 minute load averages, as /proc/loadavg gives them.
inline std::string loadAverages() {
    std::string text;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        double one = 0, five = 0, fifteen = 0;
        if (std::fscanf(file, "%lf %lf %lf", &one, &five, &fifteen) == 3) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.2f %.2f %.2f", one, five, fifteen);
            text = buffer;
        }
        std::fclose(file);
    }
    return text.empty() ? std::string("unknown") : text;
}

// The figures are ratios taken on a shared machine: every bench prints the load it ran under, as it starts
// and as it ends, whatever else it prints. A bench that starts itself as a helper program (a pane's
// program, a reference window) prints it once: the first process marks the environment it passes on.
struct LoadWatch {
    std::string start = loadAverages();
    bool owner = false;
    LoadWatch() {
        const std::string self = std::to_string(::getpid());
        const char* marked = std::getenv("CORVANE_BENCH_LOAD_OWNER");
        owner = !marked || self == marked;
        if (!owner) return;
        ::setenv("CORVANE_BENCH_LOAD_OWNER", self.c_str(), 1);
        record("load\tstart\t" + start);
    }
    ~LoadWatch() {
        if (!owner) return;
        const std::string end = loadAverages();
        std::fflush(stdout);
        std::printf("load averages (1, 5, 15 min): %s at the start, %s at the end\n", start.c_str(), end.c_str());
        std::fflush(stdout);
        record("load\tend\t" + end);
    }
};
inline const LoadWatch loadWatch;

inline std::string number(double value) {
    char buffer[64];
    const double size = std::fabs(value);
    const int decimals = size >= 100 ? 1 : size >= 1 ? 2 : 3;
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

} // namespace detail

// What a figure is judged against.
struct Goal {
    enum class Kind { atMost, atLeast, under, exactly };
    Kind kind;
    double bound;

    bool met(double value) const {
        switch (kind) {
        case Kind::atMost: return value <= bound;
        case Kind::atLeast: return value >= bound;
        case Kind::under: return value < bound;
        case Kind::exactly: return value == bound;
        }
        return false;
    }
    std::string text(const char* unit) const {
        const char* words = kind == Kind::atMost    ? "at most "
                            : kind == Kind::atLeast ? "at least "
                            : kind == Kind::under   ? "under "
                                                    : "";
        char shown[32];
        std::snprintf(shown, sizeof shown, "%g", bound);
        std::string out = words + std::string(shown);
        if (unit && *unit) out += std::string(" ") + unit;
        return out;
    }
};

inline Goal atMost(double bound) { return {Goal::Kind::atMost, bound}; }
inline Goal atLeast(double bound) { return {Goal::Kind::atLeast, bound}; }
inline Goal under(double bound) { return {Goal::Kind::under, bound}; }
inline Goal exactly(double bound) { return {Goal::Kind::exactly, bound}; }

// The value as printf's "%.<decimals>f" shows it: a bench that prints a figure itself judges what it printed.
inline double printed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return std::strtod(buffer, nullptr);
}

// Whether `value` meets `goal` as it is printed: a figure shown as "1.10" against "at most 1.1" meets it, and one
// that misses is never printed as a number that would meet it.
inline bool judged(double value, Goal goal) {
    return goal.met(std::strtod(detail::number(value).c_str(), nullptr));
}

// Prints "name: value unit (goal: ...)", with "MISSED" when the goal is not met, and reports it; gives
// whether it was met. `unit` is empty for a ratio.
inline bool figure(const char* name, double value, const char* unit, Goal goal) {
    const bool met = judged(value, goal);
    std::string shown = detail::number(value);
    if (unit && *unit) shown += std::string(" ") + unit;
    std::printf("%s: %s (goal: %s)%s\n", name, shown.c_str(), goal.text(unit).c_str(), met ? "" : "   MISSED");
    std::fflush(stdout);
    detail::record("figure\t" + detail::field(name) + "\t" + detail::number(value) + "\t" + detail::field(unit) +
                   "\t" + goal.text(unit) + "\t" + (met ? "met" : "missed"));
    return met;
}

inline int& workShortfalls() {
    static int count = 0;
    return count;
}

namespace detail {
inline bool shortfall(const char* figure, long long done, long long asked, const char* unit) {
    std::fprintf(stderr, "%s: did %lld of %lld %s; the figure is not a measurement\n", figure, done, asked, unit);
    record("work\t" + field(figure) + "\t" + std::to_string(done) + "\t" + std::to_string(asked) + "\t" +
           field(unit));
    ++workShortfalls();
    return false;
}
} // namespace detail

// Notes that `figure` did `done` units of the `asked` it timed; false (and a line on stderr) when short.
inline bool expectWork(const char* figure, long long done, long long asked, const char* unit = "units") {
    return done == asked || detail::shortfall(figure, done, asked, unit);
}

// At least `done` units (for work that may legitimately do more, as frames painted while output arrives).
inline bool expectAtLeast(const char* figure, long long done, long long asked, const char* unit = "units") {
    return done >= asked || detail::shortfall(figure, done, asked, unit);
}

// The run's exit status: `status` when it already says failure (an error, not a missed goal), 3 when a
// figure fell short of its work, else 0.
// The exit status of a bench whose figure fell below its bar: a failed run, though its work was done.
inline constexpr int belowBarStatus = 4;

inline int workStatus(int status = 0) {
    if (status != 0) return status;
    return workShortfalls() ? 3 : 0;
}

// For a bench that prints its goals itself and judges them together: reports that verdict and gives the
// exit status, which a missed goal leaves at 0.
inline int goalStatus(bool goalsMet) {
    if (!goalsMet) std::printf("a goal was missed\n");
    detail::record(std::string("goals\t") + (goalsMet ? "met" : "missed"));
    return workStatus();
}

} // namespace corvane::bench
