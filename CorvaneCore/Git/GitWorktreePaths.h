#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::gitpaths {

// Whether `folder` is the home folder (links in the home folder's path resolved), "/" or a folder above
// the home folder, compared by whole path components. Such a folder is never watched whole. Resolving
// the links reads the file system: like the readers below, it runs on a worker.
bool isHomeOrAbove(const QString& folder, const QString& home);

// The folders in their order without those inside another of them and without repeats.
QStringList outermost(const QStringList& folders);

// The first component of `path` below `root`; none outside the root, at the root itself, or for ".git".
std::optional<QString> topLevelName(const QString& path, const QString& root);

// The names of the folders directly in `root` that are not symbolic links, hidden ones included, in
// listing order; an unreadable folder gives none.
QStringList topLevelFolders(const QString& root);

// False only when the volume of `folder` reports a network or user-space file system: their events
// cannot be trusted. A folder whose volume cannot be asked counts as local.
bool isLocalVolume(const QString& folder);

// The real paths of the repository's linked worktrees, read from the "gitdir" file of every entry of
// the common git folder's "worktrees"; unreadable or relative entries and vanished folders are skipped.
QStringList linkedWorktrees(const QString& commonGitDirectory);

// The key followed by "/", or "/" alone for the root: what the paths below a folder begin with.
QString prefixBelow(const QString& key);

} // namespace corvane::gitpaths
