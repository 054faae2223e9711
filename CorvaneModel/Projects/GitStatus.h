#pragma once

#include "CorvaneModel/Projects/GitChange.h"
#include "CorvaneModel/Projects/GitHead.h"

#include <QString>

#include <optional>
#include <variant>

namespace corvane {

// How many paths of a working tree have which kind of change.
struct GitChangeCounts {
    qint64 staged = 0;
    qint64 unstaged = 0;
    qint64 untracked = 0;
    qint64 conflicted = 0;
    // False when the listing the counts come from was cut short.
    bool isComplete = true;

    bool operator==(const GitChangeCounts&) const = default;
};

size_t qHash(const GitChangeCounts& counts, size_t seed = 0) noexcept;

// Why no status check result is available.
class GitNotCheckedReason {
public:
    enum class Kind { timedOut, tooSlow, failed };

    // The check ran past its deadline and was stopped.
    static GitNotCheckedReason timedOut() { return GitNotCheckedReason(Kind::timedOut, {}); }
    // Checks are too slow here, so they run only when the person comes back to the window.
    static GitNotCheckedReason tooSlow() { return GitNotCheckedReason(Kind::tooSlow, {}); }
    static GitNotCheckedReason failed(QString why) {
        return GitNotCheckedReason(Kind::failed, std::move(why));
    }

    Kind kind() const { return m_kind; }
    // What `failed` carries; empty for the other cases.
    const QString& text() const { return m_text; }

    bool operator==(const GitNotCheckedReason&) const = default;

private:
    GitNotCheckedReason(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text)) {}
    Kind m_kind;
    QString m_text;
};

size_t qHash(const GitNotCheckedReason& reason, size_t seed = 0) noexcept;

// The change state of a working tree.
class ChangeState {
public:
    enum class Kind { clean, dirty, checking, notChecked };

    static ChangeState clean() { return ChangeState(Clean{}); }
    static ChangeState dirty(GitChangeCounts counts) { return ChangeState(counts); }
    // A check is under way and nothing is known yet.
    static ChangeState checking() { return ChangeState(Checking{}); }
    static ChangeState notChecked(GitNotCheckedReason reason) { return ChangeState(std::move(reason)); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // True for `dirty` only, whatever its counts.
    bool isDirty() const { return kind() == Kind::dirty; }
    std::optional<GitChangeCounts> counts() const;
    std::optional<GitNotCheckedReason> notCheckedReason() const;

    bool operator==(const ChangeState&) const = default;

private:
    struct Clean {
        bool operator==(const Clean&) const = default;
    };
    struct Checking {
        bool operator==(const Checking&) const = default;
    };
    using Value = std::variant<Clean, GitChangeCounts, Checking, GitNotCheckedReason>;
    explicit ChangeState(Value value)
        : m_value(std::move(value)) {}
    Value m_value;
};

size_t qHash(const ChangeState& state, size_t seed = 0) noexcept;

// The upstream of HEAD and how far the two have gone apart, where known.
struct GitUpstream {
    QString name;
    std::optional<qint64> ahead;
    std::optional<qint64> behind;

    bool operator==(const GitUpstream&) const = default;
};

size_t qHash(const GitUpstream& upstream, size_t seed = 0) noexcept;

// What git said about a working tree.
struct GitStatus {
    QString repositoryName;
    QString worktreeRoot;
    QString gitDirectory;
    QString commonGitDirectory;
    GitHead head;
    // Raised by one each time the git service sees HEAD change; a higher generation is newer.
    qint64 generation = 0;
    ChangeState changes;
    std::optional<GitUpstream> upstream;
    bool watchesWorkingTree = false;
    // The changed paths, when they were listed.
    std::optional<GitChangeList> changeList;
    std::optional<QString> headCommit;

    // The branch name for a branch or an unborn HEAD; none when detached.
    std::optional<QString> branch() const;
    bool isDetachedHead() const { return head.kind() == GitHead::Kind::detached; }
    bool isUnborn() const { return head.kind() == GitHead::Kind::unborn; }
    // The two git folders differ (compared as standardized paths).
    bool isLinkedWorktree() const;
    GitListedHead listedHead() const { return {head, headCommit}; }

    bool operator==(const GitStatus&) const = default;
};

size_t qHash(const GitStatus& status, size_t seed = 0) noexcept;

// What the git service learnt about a folder.
class GitObservation {
public:
    enum class Kind { notARepository, gitNotFound, refused, unavailable, repository };

    // Not inside a working tree (also when git cannot enter a folder that does not exist).
    static GitObservation notARepository() { return GitObservation(NotARepository{}); }
    static GitObservation gitNotFound() { return GitObservation(GitNotFound{}); }
    // git would not work there for lack of permission or distrust of ownership; git's message.
    static GitObservation refused(QString message) { return GitObservation(Refused{std::move(message)}); }
    static GitObservation unavailable(QString why) { return GitObservation(Unavailable{std::move(why)}); }
    static GitObservation repository(GitStatus status) { return GitObservation(std::move(status)); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // The status of `repository`; none for every other case.
    std::optional<GitStatus> status() const;
    // The text of `refused` and `unavailable`; empty for the others.
    QString text() const;

    bool operator==(const GitObservation&) const = default;

private:
    struct NotARepository {
        bool operator==(const NotARepository&) const = default;
    };
    struct GitNotFound {
        bool operator==(const GitNotFound&) const = default;
    };
    struct Refused {
        QString text;
        bool operator==(const Refused&) const = default;
    };
    struct Unavailable {
        QString text;
        bool operator==(const Unavailable&) const = default;
    };
    using Value = std::variant<NotARepository, GitNotFound, Refused, Unavailable, GitStatus>;
    explicit GitObservation(Value value)
        : m_value(std::move(value)) {}
    Value m_value;
};

size_t qHash(const GitObservation& observation, size_t seed = 0) noexcept;

} // namespace corvane
