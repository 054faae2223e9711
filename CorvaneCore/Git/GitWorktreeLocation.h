#pragma once

#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Projects/GitHead.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace corvane {

// The worktree that holds a folder, as git reports it. All three are absolute folder paths.
struct GitWorktreeLocation {
    QString root;
    // The worktree's own git folder; for a linked worktree its folder under the common one's "worktrees".
    QString gitDirectory;
    // The repository's shared git folder; equal to `gitDirectory` for the main worktree.
    QString commonGitDirectory;

    // The repository's name: a linked worktree is named after its repository, not its own folder.
    QString repositoryName() const;

    bool operator==(const GitWorktreeLocation&) const = default;
};

size_t qHash(const GitWorktreeLocation& location, size_t seed = 0) noexcept;

// How a repository stores its references.
enum class GitRefFormat { files, reftable };

inline size_t qHash(GitRefFormat format, size_t seed = 0) noexcept {
    return qHashEnum(format, seed);
}

// A location read on another computer, with the reference format git reported there.
struct GitMachineLocation {
    GitWorktreeLocation location;
    GitRefFormat format = GitRefFormat::files;

    bool operator==(const GitMachineLocation&) const = default;
};

// The answer of the HEAD check.
struct GitHeadAnswer {
    GitHead head;
    // The full commit name of HEAD.
    std::optional<QString> commit;

    bool operator==(const GitHeadAnswer&) const = default;
};

size_t qHash(const GitHeadAnswer& answer, size_t seed = 0) noexcept;

} // namespace corvane
