#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstring>

namespace corvane {

// How far two runs of characters agree from their start and from their end. Whole chunks are compared
// with memcmp first: a reload compares megabytes.
namespace commonEnds {

inline constexpr qsizetype chunk = 4096;

// The length of the start `a` and `b` share, both `n` long at least.
template <typename Char>
qsizetype start(const Char* a, const Char* b, qsizetype n) {
    qsizetype p = 0;
    while (p < n) {
        const qsizetype count = std::min(chunk, n - p);
        if (std::memcmp(a + p, b + p, size_t(count) * sizeof(Char)) != 0) break;
        p += count;
    }
    while (p < n && a[p] == b[p])
        ++p;
    return p;
}

// The length of the end the runs ending at `aEnd` and `bEnd` share, at most `limit`.
template <typename Char>
qsizetype end(const Char* aEnd, const Char* bEnd, qsizetype limit) {
    qsizetype s = 0;
    while (s < limit) {
        const qsizetype count = std::min(chunk, limit - s);
        if (std::memcmp(aEnd - s - count, bEnd - s - count, size_t(count) * sizeof(Char)) != 0) break;
        s += count;
    }
    while (s < limit && aEnd[-1 - s] == bEnd[-1 - s])
        ++s;
    return s;
}

} // namespace commonEnds

} // namespace corvane
