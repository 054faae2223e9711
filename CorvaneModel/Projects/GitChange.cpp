#include "CorvaneModel/Projects/GitChange.h"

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
    default:
        return Mark::modified;
    }
}

size_t qHash(const GitChange& c, size_t seed) noexcept {
    const auto mark = [](std::optional<GitChange::Mark> m) { return m ? static_cast<int>(*m) : -1; };
    const auto text = [](const std::optional<QString>& t) { return t ? qHash(*t) ^ 1u : size_t(0); };
    return qHashMulti(seed, c.path, mark(c.staged), mark(c.unstaged), text(c.indexObject), text(c.indexMode),
                      c.isUntracked, text(c.conflict), c.isSubmodule, c.isExactName);
}

size_t qHash(const GitChangeList& list, size_t seed) noexcept {
    return qHashMulti(seed, qHashRange(list.changes.cbegin(), list.changes.cend()), list.isComplete);
}

size_t qHash(const GitListedHead& listed, size_t seed) noexcept {
    return qHashMulti(seed, listed.head, listed.commit.value_or(QString()), listed.commit.has_value());
}

} // namespace corvane
