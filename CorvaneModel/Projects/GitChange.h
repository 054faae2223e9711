#pragma once

#include "CorvaneModel/Projects/GitHead.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One changed path of a working tree, as git's machine-readable status lists it.
struct GitChange {
    // The change on one side (HEAD to index, or index to working tree).
    enum class Mark { modified, added, deleted, typeChanged };

    // Relative to the top of the working tree; an untracked folder ends in "/".
    QString path;
    std::optional<Mark> staged;
    std::optional<Mark> unstaged;
    // Object name and octal mode in the index; absent for conflicts and untracked paths.
    std::optional<QString> indexObject;
    std::optional<QString> indexMode;
    bool isUntracked = false;
    // git's two-letter conflict code for a path in conflict.
    std::optional<QString> conflict;
    bool isSubmodule = false;
    // A submodule checked out at another commit than the index records (git's "C"); false when only its
    // own files changed, which live in its own repository.
    bool hasNewSubmoduleCommit = false;
    // False when git's bytes for the path were not valid UTF-8, so `path` only approximates the name.
    bool isExactName = true;

    // The mark of one status letter: "." is none, R and C count as added, unknown letters as modified.
    static std::optional<Mark> markFromStatusLetter(QChar letter);

    bool isFolder() const { return isUntracked && path.endsWith(u'/'); }

    bool operator==(const GitChange&) const = default;
};

size_t qHash(const GitChange& change, size_t seed = 0) noexcept;

// The changed paths of a working tree, in git's order.
struct GitChangeList {
    QList<GitChange> changes;
    // False when git's listing was cut short, so paths may be missing.
    bool isComplete = true;

    static GitChangeList empty() { return {{}, true}; }

    bool operator==(const GitChangeList&) const = default;
};

size_t qHash(const GitChangeList& list, size_t seed = 0) noexcept;

// HEAD as git listed it, with the commit it points at when there is one.
struct GitListedHead {
    GitHead head;
    std::optional<QString> commit;

    bool operator==(const GitListedHead&) const = default;
};

size_t qHash(const GitListedHead& listed, size_t seed = 0) noexcept;

} // namespace corvane
