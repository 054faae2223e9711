/*
 * Converts a chunk's mode to its raw text and back; both directions spell the texts out, so they
 * must be changed together.
 */
#include "CorvaneModel/Providers/QueryChunk.h"

namespace corvane {

QString toRaw(QueryChunk::Mode mode) {
    return mode == QueryChunk::Mode::append ? QStringLiteral("append") : QStringLiteral("replaceAll");
}

template <>
std::optional<QueryChunk::Mode> fromRaw<QueryChunk::Mode>(const QString& raw) {
    // The match is exact and case-sensitive; other text gives none.
    if (raw == QLatin1String("append")) return QueryChunk::Mode::append;
    if (raw == QLatin1String("replaceAll")) return QueryChunk::Mode::replaceAll;
    return std::nullopt;
}

} // namespace corvane
