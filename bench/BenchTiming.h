#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace corvane::bench {

// Best of several rounds, in seconds: the least disturbed run says most about the code itself.
inline double timeBest(int rounds, const std::function<void()>& work) {
    double best = 1e100;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    return best;
}

// Seconds one run of `work` takes.
inline double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A duration in milliseconds.
inline double ms(std::chrono::steady_clock::duration elapsed) {
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

// Seconds from `start` until now.
inline double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the two sides of a round, `first` first in even rounds and `second` first in odd ones, so that neither side
// always meets what the other left warm.
inline void alternately(int round, const std::function<void()>& first, const std::function<void()>& second) {
    if (round % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

// The upper median: the middle value, or the upper of the two middle ones.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace corvane::bench
