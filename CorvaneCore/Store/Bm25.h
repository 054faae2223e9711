#pragma once

#include <cmath>
#include <cstdint>

namespace corvane::store::bm25 {

// The builtin bm25 of the full-text index, piece by piece, with the same operations in the same order so
// that values computed outside the index come out bit-identical to its own.
inline constexpr double k1 = 1.2;
inline constexpr double b = 0.75;

// The weight of a phrase that `matches` of the index's `rows` rows hold; a phrase in more than half of
// them would weigh nothing or less, and weighs almost nothing instead.
inline double idf(std::int64_t rows, std::int64_t matches) {
    double value = std::log((rows - matches + 0.5) / (matches + 0.5));
    if (value <= 0.0) value = 1e-6;
    return value;
}

inline double averageLength(std::int64_t rows, std::int64_t tokens) {
    return (double)tokens / (double)rows;
}

// One phrase's share of a row's score: it grows with `frequency` and shrinks as `length` grows. A row's
// bm25 value is -1.0 times the sum of its phrases' shares, added in phrase order from 0.0.
inline double share(double idf, double frequency, double length, double averageLength) {
    return idf * ((frequency * (k1 + 1.0)) / (frequency + k1 * (1 - b + b * length / averageLength)));
}

} // namespace corvane::store::bm25
