/*
 * Turns git's status letters into marks and hashes the change records, with absent optional fields
 * taking part in the hash.
 */
#include "CorvaneModel/Projects/GitChange.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

std::optional<GitChange::Mark> GitChange::markFromStatusLetter(QChar letter) {
    switch (letter.unicode()) {
    case u'.':
        return std::nullopt;
    case u'A':
    case u'R':
    case u'C':
        return Mark::added;
    case u'D':
        return Mark::deleted;
    case u'T':
        return Mark::typeChanged;
    // "M" has no case of its own and arrives here too.
    default:
        return Mark::modified;
    }
}

size_t qHash(const GitChange& c, size_t seed) noexcept {
    // The enumerators count up from 0, so -1 for no mark cannot coincide with `modified`.
    const auto mark = [](std::optional<GitChange::Mark> m) { return m ? static_cast<int>(*m) : -1; };
    return qHashMulti(seed, c.path, mark(c.staged), mark(c.unstaged), qHashOptional(c.indexObject),
                      qHashOptional(c.indexMode), c.isUntracked, qHashOptional(c.conflict), c.isSubmodule,
                      c.hasNewSubmoduleCommit, c.isExactName);
}

// The range hash depends on order, as list equality does: the same paths in another order make a
// different list.
size_t qHash(const GitChangeList& list, size_t seed) noexcept {
    return qHashMulti(seed, qHashRange(list.changes.cbegin(), list.changes.cend()), list.isComplete);
}

size_t qHash(const GitListedHead& listed, size_t seed) noexcept {
    return qHashMulti(seed, listed.head, listed.commit.value_or(QString()), listed.commit.has_value());
}

} // namespace corvane
