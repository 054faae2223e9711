#pragma once

#include "CorvaneModel/Providers/FormatNotice.h"

#include <QHash>
#include <QList>
#include <QString>

namespace corvane {

// The tally of one parse pass: what an adapter could not read. Every field may be changed.
struct ParseHealth {
    static constexpr int notUnderstoodKept = 5;

    qint64 filesSeen = 0;
    qint64 linesFailedToDecode = 0;
    // Records passed over, by their type text.
    QHash<QString, qint64> recordsSkippedByType;
    qint64 sessionsWithoutQueries = 0;
    qint64 filesFailedToRead = 0;
    // Transcripts whose format was not understood; sums keep the most recently modified few.
    QList<UnreadTranscript> notUnderstood;

    bool operator==(const ParseHealth&) const = default;
};

// Counts added; per-type counts merged; an entry of the right side replaces a left one for the same
// file, and the `notUnderstoodKept` most recently modified entries are kept.
ParseHealth operator+(const ParseHealth& left, const ParseHealth& right);

size_t qHash(const ParseHealth& health, size_t seed = 0) noexcept;

} // namespace corvane
