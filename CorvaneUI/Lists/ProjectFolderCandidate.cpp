/*
 * Derives a folder candidate from a project group, and from the candidate a folder rule that
 * carries the same key and common git folder.
 */
#include "CorvaneUI/Lists/ProjectFolderCandidate.h"

#include "CorvaneUI/Lists/ProjectGroup.h"

namespace corvane {

namespace {

// The path as the remote side spells it: trailing "/" dropped while more than the root is left.
QString withoutTrailingSlash(QString path) {
    // "/srv/a//" becomes "/srv/a", "//" stops at "/", and an empty path comes back unchanged.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

std::optional<ProjectFolderCandidate> ProjectFolderCandidate::from(const ProjectGroup& group) {
    if (!group.project) return std::nullopt;
    const ProjectRef& project = *group.project;
    ProjectFolderCandidate candidate{
        .key = ProjectKey::withCanonicalPath(project.machine,
                                             project.machine ? ProjectKey::canonicalOnAnotherMachine(project.path)
                                                             : ProjectKey::canonical(project.path)),
        .name = project.displayName(),
    };
    // Candidates compare this as text, so without the trimming "/srv/a/.git/" and "/srv/a/.git"
    // would make two unequal candidates of one folder.
    if (project.commonGitDirectory && !project.isLinkedWorktree())
        candidate.commonGitDirectory = withoutTrailingSlash(*project.commonGitDirectory);
    return candidate;
}

ProjectFolderRule ProjectFolderCandidate::rule(Date includedAt) const {
    return ProjectFolderRule{.folder = key, .commonGitDirectory = commonGitDirectory, .includedAt = includedAt};
}

// Presence is hashed beside the text, so a missing common git folder and an empty one feed the
// hash differently, as equality also tells them apart.
size_t qHash(const ProjectFolderCandidate& candidate, size_t seed) noexcept {
    return qHashMulti(seed, candidate.key.rawValue(), candidate.name, candidate.commonGitDirectory.has_value(),
                      candidate.commonGitDirectory.value_or(QString()));
}

} // namespace corvane
