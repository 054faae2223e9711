/*
 * Works out from a project's two git folders whether it is a linked worktree, and from that its
 * repository name, parent folder and display name. The isLinkedWorktree check comes first in
 * repositoryName and worktreeParent, which is why they may then read commonGitDirectory without
 * testing it.
 */
#include "CorvaneModel/Projects/ProjectRef.h"

#include "CorvaneModel/Foundation/Hashing.h"
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Projects/RepositoryName.h"

#include <QHashFunctions>

namespace corvane {

namespace {

QString canonicalOn(const std::optional<MachineID>& machine, const QString& path) {
    return machine ? ProjectKey::canonicalOnAnotherMachine(path) : ProjectKey::canonical(path);
}

} // namespace

QString ProjectRef::folderName() const {
    return lastPathComponent(path);
}

bool ProjectRef::isLinkedWorktree() const {
    // In a main working tree both are the same folder, such as "/r/.git". A linked one has its
    // own, such as "/r/.git/worktrees/fix", beside the shared "/r/.git".
    return gitDirectory && commonGitDirectory &&
           canonicalOn(machine, *gitDirectory) != canonicalOn(machine, *commonGitDirectory);
}

std::optional<QString> ProjectRef::repositoryName() const {
    if (!isLinkedWorktree()) return std::nullopt;
    return RepositoryName::ofCommonGitDirectory(*commonGitDirectory);
}

std::optional<QString> ProjectRef::worktreeParent() const {
    if (!isLinkedWorktree()) return std::nullopt;
    const QString common = canonicalOn(machine, *commonGitDirectory);
    const qsizetype slash = common.lastIndexOf(u'/');
    // For "/src/app/.git" the last slash is at 8, with ".git" after it and "/src/app" before it. A
    // bare "/src/app.git" stops here, having no ".git" folder to step out of.
    if (common.mid(slash + 1) != u".git") return std::nullopt;
    return canonicalOn(machine, common.left(slash));
}

std::optional<ProjectKey> ProjectRef::worktreeParentKey() const {
    if (const auto parent = worktreeParent()) return ProjectKey(machine, *parent);
    return std::nullopt;
}

QString ProjectRef::displayName() const {
    const QString folder = folderName();
    const std::optional<QString> repository = repositoryName();
    if (repository && *repository != folder) return *repository + QStringLiteral(" \u00B7 ") + folder;
    return folder;
}

size_t qHash(const ProjectRef& p, size_t seed) noexcept {
    return qHashMulti(seed, p.path, qHashOptional(p.repositoryRoot), qHashOptional(p.gitDirectory),
                      qHashOptional(p.commonGitDirectory), p.isMissing,
                      p.machine ? p.machine->rawValue() : QString(), p.machine.has_value());
}

} // namespace corvane
