/*
 * Reads and hashes what is known of a repository. `ChangeState` and `GitObservation` each hold one
 * variant, and their accessors give a value only for the matching alternative. Both take their
 * kind from the variant's index, so the enumerators and the alternatives must stay in the same
 * order.
 */
#include "CorvaneModel/Projects/GitStatus.h"

#include "CorvaneModel/Foundation/Hashing.h"

#include <QDir>

namespace corvane {

size_t qHash(const GitChangeCounts& c, size_t seed) noexcept {
    return qHashMulti(seed, c.staged, c.unstaged, c.untracked, c.conflicted, c.isComplete);
}

size_t qHash(const GitNotCheckedReason& reason, size_t seed) noexcept {
    return qHashMulti(seed, static_cast<int>(reason.kind()), reason.text());
}

std::optional<GitChangeCounts> ChangeState::counts() const {
    if (const auto* counts = std::get_if<GitChangeCounts>(&m_value)) return *counts;
    return std::nullopt;
}

std::optional<GitNotCheckedReason> ChangeState::notCheckedReason() const {
    if (const auto* reason = std::get_if<GitNotCheckedReason>(&m_value)) return *reason;
    return std::nullopt;
}

// The kind must go in: clean and checking both lack counts and a reason, so they would otherwise
// hash alike.
size_t qHash(const ChangeState& state, size_t seed) noexcept {
    // The global name is spelled out because the overloads in this namespace hide it for a plain
    // int.
    seed = ::qHash(static_cast<int>(state.kind()), seed);
    seed = qHashOptional(state.counts(), seed);
    return qHashOptional(state.notCheckedReason(), seed);
}

size_t qHash(const GitUpstream& u, size_t seed) noexcept {
    return qHashOptional(u.behind, qHashOptional(u.ahead, qHash(u.name, seed)));
}

std::optional<QString> GitStatus::branch() const {
    // A detached HEAD's text is a commit, which must not pass for a branch name.
    if (head.kind() == GitHead::Kind::detached) return std::nullopt;
    return head.text();
}

bool GitStatus::isLinkedWorktree() const {
    // The cleaning works on the text alone: "/r/.git/" and "/r/x/../.git" both become "/r/.git",
    // but symbolic links are not resolved.
    return QDir::cleanPath(gitDirectory) != QDir::cleanPath(commonGitDirectory);
}

size_t qHash(const GitStatus& s, size_t seed) noexcept {
    seed = qHashMulti(seed, s.repositoryName, s.worktreeRoot, s.gitDirectory, s.commonGitDirectory, s.head,
                      s.generation, s.changes);
    seed = qHashOptional(s.upstream, seed);
    seed = ::qHash(s.watchesWorkingTree, seed);
    seed = qHashOptional(s.changeList, seed);
    return qHashOptional(s.headCommit, seed);
}

std::optional<GitStatus> GitObservation::status() const {
    if (const auto* status = std::get_if<GitStatus>(&m_value)) return *status;
    return std::nullopt;
}

QString GitObservation::text() const {
    if (const auto* refused = std::get_if<Refused>(&m_value)) return refused->text;
    if (const auto* unavailable = std::get_if<Unavailable>(&m_value)) return unavailable->text;
    return {};
}

size_t qHash(const GitObservation& o, size_t seed) noexcept {
    return qHashOptional(o.status(), qHashMulti(seed, static_cast<int>(o.kind()), o.text()));
}

} // namespace corvane
