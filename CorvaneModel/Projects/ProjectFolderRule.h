#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProjectKey.h"

#include <QString>

#include <optional>

namespace corvane {

// One folder rule of a user project: sessions started in the folder (or inside it), and optionally
// in any worktree of the same repository, join the project.
struct ProjectFolderRule {
    ProjectKey folder;
    // The repository's common git folder when the rule takes in every worktree of it.
    std::optional<QString> commonGitDirectory;
    // Sessions that began at or after this moment join; `includesExisting` takes in every session.
    Date includedAt;

    // 1970-01-01 00:00:00 UTC.
    static constexpr Date includesExisting = Date::fromUnix(0);

    bool includesWorktrees() const { return commonGitDirectory.has_value(); }

    // Whether a session started in `folder` (a repository with the given common git folder) joins.
    bool matches(const ProjectKey& folder, const std::optional<QString>& commonGitDirectory) const;
    // Whether `path` is `folderPath` or lies inside it, comparing texts (no file system).
    static bool contains(const QString& folderPath, const QString& path);

    bool operator==(const ProjectFolderRule&) const = default;
};

size_t qHash(const ProjectFolderRule& rule, size_t seed = 0) noexcept;

QJsonValue toJson(const ProjectFolderRule& rule);
template <>
ProjectFolderRule fromJson<ProjectFolderRule>(const QJsonValue& value);

} // namespace corvane
