#pragma once

#include "CorvaneModel/Files/LineDiff.h"
#include "CorvaneModel/Projects/GitChange.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The answer of a stage, unstage or discard.
class GitWriteOutcome {
public:
    enum class Kind {
        // git ran and refused, failed or did not answer in time.
        failed,
        // git cannot be used at all: not found, cannot be started, the other computer is away.
        unavailable,
        done,
    };

    static GitWriteOutcome failed(QString text) { return GitWriteOutcome(Kind::failed, std::move(text)); }
    static GitWriteOutcome unavailable(QString text) {
        return GitWriteOutcome(Kind::unavailable, std::move(text));
    }
    static GitWriteOutcome done() { return GitWriteOutcome(Kind::done, {}); }

    Kind kind() const { return m_kind; }
    // The words for the person; empty for `done`.
    const QString& text() const { return m_text; }

    bool operator==(const GitWriteOutcome&) const = default;

private:
    GitWriteOutcome(Kind kind, QString text)
        : m_kind(kind)
        , m_text(std::move(text)) {}
    Kind m_kind;
    QString m_text;
};

size_t qHash(const GitWriteOutcome& outcome, size_t seed = 0) noexcept;

// One file's diff as git printed it.
struct GitFileDiff {
    // The header notes, such as "new file mode 120000", in order.
    QStringList notes;
    QList<LineDiff::Hunk> hunks;

    bool operator==(const GitFileDiff&) const = default;
};

size_t qHash(const GitFileDiff& diff, size_t seed = 0) noexcept;

// The answer of a file diff.
class GitDiffOutcome {
public:
    enum class Kind { diff, failed, unavailable, noChanges, binary, tooLarge };

    static GitDiffOutcome diff(GitFileDiff diff) { return GitDiffOutcome(Kind::diff, {}, std::move(diff)); }
    static GitDiffOutcome failed(QString text) { return GitDiffOutcome(Kind::failed, std::move(text), {}); }
    static GitDiffOutcome unavailable(QString text) {
        return GitDiffOutcome(Kind::unavailable, std::move(text), {});
    }
    static GitDiffOutcome noChanges() { return GitDiffOutcome(Kind::noChanges, {}, {}); }
    static GitDiffOutcome binary() { return GitDiffOutcome(Kind::binary, {}, {}); }
    static GitDiffOutcome tooLarge() { return GitDiffOutcome(Kind::tooLarge, {}, {}); }

    Kind kind() const { return m_kind; }
    // The words of `failed` and `unavailable`; empty for the others.
    const QString& text() const { return m_text; }
    // The diff of `diff`; none for the others.
    const std::optional<GitFileDiff>& fileDiff() const { return m_diff; }

    bool operator==(const GitDiffOutcome&) const = default;

private:
    GitDiffOutcome(Kind kind, QString text, std::optional<GitFileDiff> diff)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_diff(std::move(diff)) {}
    Kind m_kind;
    QString m_text;
    std::optional<GitFileDiff> m_diff;
};

size_t qHash(const GitDiffOutcome& outcome, size_t seed = 0) noexcept;

// The answer of a commit.
class GitCommitOutcome {
public:
    enum class Kind {
        // A commit was made; the text is its short name (may be empty).
        committed,
        // Nothing was done: what is staged now is not what the caller expected.
        stagedChanged,
        // Nothing was done: HEAD is not the head the caller expected.
        headMoved,
        // No commit was made; the text says why.
        failed,
        // No commit was made because the person stopped it.
        stopped,
        // No commit was made because git could not be asked at all.
        notMade,
        // The commit was interrupted and whether it was made is not known.
        unavailable,
    };

    static GitCommitOutcome committed(QString shortName) {
        return {Kind::committed, std::move(shortName), {}, {}};
    }
    static GitCommitOutcome stagedChanged(GitChangeList changes, GitListedHead head) {
        return {Kind::stagedChanged, {}, std::move(changes), std::move(head)};
    }
    static GitCommitOutcome headMoved(GitChangeList changes, GitListedHead head) {
        return {Kind::headMoved, {}, std::move(changes), std::move(head)};
    }
    static GitCommitOutcome failed(QString text) { return {Kind::failed, std::move(text), {}, {}}; }
    static GitCommitOutcome stopped() { return {Kind::stopped, {}, {}, {}}; }
    static GitCommitOutcome notMade(QString text) { return {Kind::notMade, std::move(text), {}, {}}; }
    static GitCommitOutcome unavailable(QString text) { return {Kind::unavailable, std::move(text), {}, {}}; }

    Kind kind() const { return m_kind; }
    // The short name of `committed`, or the words of `failed`, `notMade` and `unavailable`.
    const QString& text() const { return m_text; }
    // The status just read, for `stagedChanged` and `headMoved`.
    const std::optional<GitChangeList>& changes() const { return m_changes; }
    const std::optional<GitListedHead>& head() const { return m_head; }

    bool operator==(const GitCommitOutcome&) const = default;

private:
    GitCommitOutcome(Kind kind, QString text, std::optional<GitChangeList> changes,
                     std::optional<GitListedHead> head)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_changes(std::move(changes))
        , m_head(std::move(head)) {}
    Kind m_kind;
    QString m_text;
    std::optional<GitChangeList> m_changes;
    std::optional<GitListedHead> m_head;
};

size_t qHash(const GitCommitOutcome& outcome, size_t seed = 0) noexcept;

// One path as the index held it when a commit started.
struct StagedEntry {
    QString path;
    // Octal, "000000" when the path is removed from the index.
    std::optional<QString> indexMode;
    // Hexadecimal, all "0" when the path is removed from the index.
    std::optional<QString> indexObject;

    bool operator==(const StagedEntry&) const = default;
};

size_t qHash(const StagedEntry& entry, size_t seed = 0) noexcept;

} // namespace corvane
