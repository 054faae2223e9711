#pragma once

// What the fuzz targets share: a failed check stops the run with the input, so that libFuzzer keeps it
// as a finding.

#include <QByteArray>
#include <QByteArrayView>
#include <QHashFunctions>
#include <QString>

#include <QList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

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

// `input` cut into chunks of 1 to 64 bytes, their lengths drawn from a hash of the input and `seed`: for
// readers of a stream, which must read it alike however it arrives.
inline QList<QByteArrayView> chunksOf(QByteArrayView input, std::size_t seed) {
    QList<QByteArrayView> chunks;
    quint64 state = qHash(input, seed) | 1;
    for (qsizetype at = 0; at < input.size();) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const qsizetype length = std::min<qsizetype>(qsizetype(state % 64) + 1, input.size() - at);
        chunks.append(input.sliced(at, length));
        at += length;
    }
    return chunks;
}

// The input cut at its first NUL, the rest being the second part (empty without a NUL): for readers that
// take two texts.
inline std::pair<QByteArray, QByteArray> splitAtNul(const QByteArray& input) {
    const qsizetype at = input.indexOf('\0');
    if (at < 0) return {input, {}};
    return {input.first(at), input.sliced(at + 1)};
}

// Where to cut `bytes` to try its prefixes, as lengths from 0 to its size: every one of a text of at most `most`
// bytes; of a longer one, both sides of its first record ends (a line feed or a NUL), where a cut answer most often
// still looks whole, and lengths spread evenly between.
inline QList<qsizetype> cuts(QByteArrayView bytes, qsizetype most = 256) {
    QList<qsizetype> lengths;
    const qsizetype size = bytes.size();
    if (size <= most) {
        for (qsizetype length = 0; length <= size; ++length) lengths.append(length);
        return lengths;
    }
    for (qsizetype at = 0; at < size && lengths.size() < most; ++at) {
        if (bytes[at] == '\n' || bytes[at] == '\0') lengths << at << at + 1;
    }
    const qsizetype steps = std::max<qsizetype>(most / 8, 8);
    for (qsizetype step = 0; step <= steps; ++step) lengths.append(size * step / steps);
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}

} // namespace corvane::fuzz
