#pragma once

#include "CorvaneCore/ProjectFiles/LineDiff.h"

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

} // namespace corvane
