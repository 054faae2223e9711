/*
 * Hashes the answer types for Qt's hash containers by passing one seed through the fields in a
 * fixed order, so that equal values get equal hashes.
 */
#include "CorvaneCore/Git/GitWriteOutcomes.h"

namespace corvane {

size_t qHash(const GitWriteOutcome& outcome, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(outcome.kind()), outcome.text());
}

size_t qHash(const GitFileDiff& diff, size_t seed) noexcept {
    seed = qHash(diff.notes, seed);
    // Each hunk's hash seeds the next, so the order of the hunks counts, as it does for equality.
    for (const LineDiff::Hunk& hunk : diff.hunks)
        seed = LineDiff::qHash(hunk, seed);
    return seed;
}

size_t qHash(const GitDiffOutcome& outcome, size_t seed) noexcept {
    seed = qHashMulti(seed, static_cast<int>(outcome.kind()), outcome.text());
    return outcome.fileDiff() ? qHash(*outcome.fileDiff(), seed) : seed;
}

size_t qHash(const GitCommitOutcome& outcome, size_t seed) noexcept {
    seed = qHashMulti(seed, static_cast<int>(outcome.kind()), outcome.text());
    if (outcome.changes()) seed = qHash(*outcome.changes(), seed);
    return outcome.head() ? qHash(*outcome.head(), seed) : seed;
}

size_t qHash(const StagedEntry& entry, size_t seed) noexcept {
    // Whether a value is present is hashed too, which tells an absent mode from an empty one.
    return qHashMulti(seed, entry.path, entry.indexMode.value_or(QString()), entry.indexMode.has_value(),
                      entry.indexObject.value_or(QString()), entry.indexObject.has_value());
}

} // namespace corvane
