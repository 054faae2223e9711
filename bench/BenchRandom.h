#pragma once

#include <cstdint>

namespace corvane::bench {

// A deterministic xorshift generator, so every run of a benchmark measures the same data.
struct Random {
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return std::uint32_t(state);
    }
    int below(int n) { return int(next() % std::uint32_t(n)); }
};

} // namespace corvane::bench
