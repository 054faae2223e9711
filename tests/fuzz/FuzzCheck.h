#pragma once

// What the fuzz targets share: a failed check stops the run with the input, so that libFuzzer keeps it
// as a finding.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace corvane::fuzz {

[[noreturn]] inline void fail(const char* what, const QByteArray& input) {
    std::fprintf(stderr, "check failed: %s\ninput: %s\n", what, input.toPercentEncoding().constData());
    std::abort();
}

inline void check(bool condition, const char* what, const QByteArray& input) {
    if (!condition) fail(what, input);
}

inline QByteArray bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The input cut at its first NUL, the rest being the second part (empty without a NUL): for readers that
// take two texts.
inline std::pair<QByteArray, QByteArray> splitAtNul(const QByteArray& input) {
    const qsizetype at = input.indexOf('\0');
    if (at < 0) return {input, {}};
    return {input.first(at), input.sliced(at + 1)};
}

} // namespace corvane::fuzz
