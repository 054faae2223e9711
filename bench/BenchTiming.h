#pragma once

#include <algorithm>
#include <chrono>
#include <functional>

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

} // namespace corvane::bench
