/*
 * Names a repository from its paths, compared as path keys, and hashes locations and HEAD answers
 * over the fields that their equality compares.
 */
#include "CorvaneCore/Git/GitWorktreeLocation.h"

#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Projects/RepositoryName.h"

namespace corvane {

namespace {

// A key "/work/app" gives "app"; a key without a slash is returned whole.
QString lastComponentOfPath(const QString& path) {
    const QString key = pathKey(path);
    const qsizetype slash = key.lastIndexOf(u'/');
    return slash < 0 ? key : key.mid(slash + 1);
}

} // namespace

QString GitWorktreeLocation::repositoryName() const {
    if (pathKey(gitDirectory) == pathKey(commonGitDirectory)) return lastComponentOfPath(root);
    return RepositoryName::ofCommonGitDirectory(commonGitDirectory).value_or(lastComponentOfPath(root));
}

size_t qHash(const GitWorktreeLocation& location, size_t seed) noexcept {
    return qHashMulti(seed, location.root, location.gitDirectory, location.commonGitDirectory);
}

size_t qHash(const GitHeadAnswer& answer, size_t seed) noexcept {
    // The has_value flag tells a missing commit from an empty one.
    return qHashMulti(seed, answer.head, answer.commit.value_or(QString()), answer.commit.has_value());
}

} // namespace corvane
