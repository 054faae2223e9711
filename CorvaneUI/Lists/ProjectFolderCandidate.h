#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Projects/ProjectFolderRule.h"

#include <QString>

#include <optional>

namespace corvane {

struct ProjectGroup;

// A folder offered to one of the person's projects.
struct ProjectFolderCandidate {
    // Canonical for its computer.
    ProjectKey key;
    QString name;
    // The repository's common git folder when the repository's other worktrees join too.
    std::optional<QString> commonGitDirectory;

    // None for the group of sessions without a folder. A main worktree's group offers its repository's
    // common git folder; a linked worktree's offers only itself.
    static std::optional<ProjectFolderCandidate> from(const ProjectGroup& group);
    // The folder rule that takes the folder in from `includedAt`.
    ProjectFolderRule rule(Date includedAt) const;

    bool operator==(const ProjectFolderCandidate&) const = default;
};

size_t qHash(const ProjectFolderCandidate& candidate, size_t seed = 0) noexcept;

} // namespace corvane
