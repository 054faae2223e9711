#include "CorvaneCore/Git/GitWriteOutcomes.h"

namespace corvane {

size_t qHash(const GitWriteOutcome& outcome, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(outcome.kind()), outcome.text());
}

size_t qHash(const GitFileDiff& diff, size_t seed) noexcept {
    seed = qHash(diff.notes, seed);
    for (const LineDiff::Hunk& hunk : diff.hunks)
        seed = LineDiff::qHash(hunk, seed);
    return seed;
}

size_t qHash(const GitDiffOutcome& outcome, size_t seed) noexcept {
    seed = qHashMulti(seed, static_cast<int>(outcome.kind()), outcome.text());
    return outcome.fileDiff() ? qHash(*outcome.fileDiff(), seed) : seed;
}

} // namespace corvane
