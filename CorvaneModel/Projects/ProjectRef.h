#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProjectKey.h"

#include <QString>

#include <optional>

namespace corvane {

// One project folder on one computer, with what git said about it. Folder paths are absolute paths
// on the computer named by `machine` (absent: this computer).
struct ProjectRef {
    QString path;
    // Top of the git working tree that holds the folder.
    std::optional<QString> repositoryRoot;
    // The working tree's own git folder, and the one all working trees of the repository share.
    std::optional<QString> gitDirectory;
    std::optional<QString> commonGitDirectory;
    // The folder no longer exists.
    bool isMissing = false;
    std::optional<MachineID> machine;

    ProjectKey id() const { return ProjectKey(machine, path); }
    ProjectKey key() const { return id(); }
    // The last component of the path.
    QString folderName() const;
    // Both git folders are known and their canonical paths differ.
    bool isLinkedWorktree() const;
    // For a linked worktree, the name of its repository.
    std::optional<QString> repositoryName() const;
    // For a linked worktree of a non-bare repository, the folder above the common ".git".
    std::optional<QString> worktreeParent() const;
    std::optional<ProjectKey> worktreeParentKey() const;
    // "repository · folder" for a linked worktree whose repository name differs from its folder name;
    // the folder name otherwise.
    QString displayName() const;

    bool operator==(const ProjectRef&) const = default;
};

size_t qHash(const ProjectRef& project, size_t seed = 0) noexcept;

} // namespace corvane
