/*
 * Compares folder paths and reads what the file system says about a worktree's folders, its volume
 * and its linked worktrees. The comparisons use prefixes that end in a slash, so "/a/b" is below
 * "/a" but "/ab" is not. The readers report no errors: a failed read becomes an empty list, a
 * skipped entry or "local". Nothing is kept between calls.
 */
#include "CorvaneCore/Git/GitWorktreePaths.h"

#include "CorvaneModel/Foundation/PathKey.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <linux/magic.h>
#include <sys/vfs.h>

namespace corvane::gitpaths {

namespace {

bool isStrictlyInside(const QString& key, const QString& outer) {
    return key != outer && key.startsWith(prefixBelow(outer));
}

} // namespace

QString prefixBelow(const QString& key) {
    // The root already ends in a slash; a second one would give "//", which no ordinary path
    // begins with.
    return key == QLatin1String("/") ? key : key + QLatin1Char('/');
}

bool isHomeOrAbove(const QString& folder, const QString& home) {
    const QString p = pathKey(folder);
    const QString resolved = QFileInfo(home).canonicalFilePath();
    // canonicalFilePath() is empty for a home folder that does not exist; the path as given is
    // compared then.
    const QString h = pathKey(resolved.isEmpty() ? home : resolved);
    // With home "/home/u", "/home" matches through "/home/" and "/ho" does not. The root is tested
    // apart, as "//" would match nothing.
    return p == h || p == QLatin1String("/") || h.startsWith(p + QLatin1Char('/'));
}

QStringList outermost(const QStringList& folders) {
    QStringList keys;
    for (const QString& folder : folders)
        keys.append(pathKey(folder));
    QStringList kept;
    QStringList keptKeys;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QString& key = keys[i];
        if (keptKeys.contains(key)) continue;
        // Tested against all folders, not just those kept so far, so a parent listed later still
        // removes its child: "/a/b", "/c", "/a", "/c" gives "/c", "/a".
        const bool inside = std::any_of(keys.begin(), keys.end(),
                                        [&](const QString& other) { return isStrictlyInside(key, other); });
        if (inside) continue;
        kept.append(folders[i]);
        keptKeys.append(key);
    }
    return kept;
}

std::optional<QString> topLevelName(const QString& path, const QString& root) {
    const QString prefix = prefixBelow(root);
    if (!path.startsWith(prefix)) return std::nullopt;
    const QStringList parts = path.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.first() == QLatin1String(".git")) return std::nullopt;
    return parts.first();
}

QStringList topLevelFolders(const QString& root) {
    QStringList names;
    QDirIterator entries(root, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (entries.hasNext()) {
        const QFileInfo entry = entries.nextFileInfo();
        if (entry.isDir() && !entry.isSymLink()) names.append(entry.fileName());
    }
    return names;
}

bool isLocalVolume(const QString& folder) {
    struct statfs facts {};
    if (::statfs(QFile::encodeName(folder).constData(), &facts) != 0) return true;
    // The cast keeps magic numbers with the top bit set from comparing as negative where f_type is
    // a signed 32-bit type.
    switch (static_cast<unsigned long>(facts.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case V9FS_MAGIC:
    case FUSE_SUPER_MAGIC:
        return false;
    default:
        return true;
    }
}

QStringList linkedWorktrees(const QString& commonGitDirectory) {
    QStringList paths;
    const QDir folder(commonGitDirectory + QLatin1String("/worktrees"));
    if (!folder.exists()) return paths;
    const QStringList entries = folder.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile gitdir(folder.filePath(entry) + QLatin1String("/gitdir"));
        if (!gitdir.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(gitdir.readAll()).trimmed();
        if (!text.startsWith(QLatin1Char('/'))) continue;
        // The file names the worktree's own ".git", so its parent is the worktree: "/w/x/.git"
        // gives "/w/x".
        const QString real = QFileInfo(QFileInfo(text).path()).canonicalFilePath();
        if (real.isEmpty()) continue;
        paths.append(real);
    }
    return paths;
}

} // namespace corvane::gitpaths
