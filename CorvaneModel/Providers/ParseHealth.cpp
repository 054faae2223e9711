/*
 * Adds up the tallies of parse passes and hashes them. The sum is not symmetric: for the list of
 * transcripts that were not understood, the right side's entries win, so the newer tally belongs
 * on the right.
 */
#include "CorvaneModel/Providers/ParseHealth.h"

#include <algorithm>

namespace corvane {

ParseHealth operator+(const ParseHealth& left, const ParseHealth& right) {
    ParseHealth sum = left;
    sum.filesSeen += right.filesSeen;
    sum.linesFailedToDecode += right.linesFailedToDecode;
    sum.sessionsWithoutQueries += right.sessionsWithoutQueries;
    sum.filesFailedToRead += right.filesFailedToRead;
    // A type the left side lacks starts at zero: {a: 2} plus {a: 1, b: 3} gives {a: 3, b: 3}.
    for (auto it = right.recordsSkippedByType.cbegin(); it != right.recordsSkippedByType.cend(); ++it)
        sum.recordsSkippedByType[it.key()] += it.value();
    // With nothing to merge in, the left list stays as it is, neither sorted nor shortened.
    if (right.notUnderstood.isEmpty()) return sum;
    QList<UnreadTranscript> joined;
    for (const UnreadTranscript& entry : left.notUnderstood) {
        const bool replaced =
            std::any_of(right.notUnderstood.cbegin(), right.notUnderstood.cend(),
                        [&](const UnreadTranscript& other) { return other.path == entry.path; });
        if (!replaced) joined.append(entry);
    }
    joined.append(right.notUnderstood);
    // Newest first, so the cut below drops the oldest; entries with equal times keep left before
    // right.
    std::stable_sort(joined.begin(), joined.end(), [](const UnreadTranscript& a, const UnreadTranscript& b) {
        return a.modifiedAt > b.modifiedAt;
    });
    if (joined.size() > ParseHealth::notUnderstoodKept) joined.resize(ParseHealth::notUnderstoodKept);
    sum.notUnderstood = joined;
    return sum;
}

size_t qHash(const ParseHealth& health, size_t seed) noexcept {
    size_t hash = qHashMulti(seed, health.filesSeen, health.linesFailedToDecode,
                             health.sessionsWithoutQueries, health.filesFailedToRead);
    // QHash has no fixed iteration order, so each pair is hashed on its own and combined with XOR,
    // which gives equal maps the same result.
    for (auto it = health.recordsSkippedByType.cbegin(); it != health.recordsSkippedByType.cend(); ++it)
        hash ^= qHashMulti(0, it.key(), it.value());
    for (const UnreadTranscript& entry : health.notUnderstood)
        hash = qHashMulti(hash, entry);
    return hash;
}

} // namespace corvane
