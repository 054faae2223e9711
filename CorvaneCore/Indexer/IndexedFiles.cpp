/*
 * Turns the adapters' storage layouts into component lists and patterns once, then tests file
 * changes against them. A change is split into components, matched to the roots it lies under, and
 * the rest of its path is compared with that root's patterns. Doubtful cases count as mattering,
 * since a needless pass costs less than a missed transcript. Nothing changes after construction.
 */
#include "CorvaneCore/Indexer/IndexedFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace corvane {

namespace {

// Whole components are compared, so "/data/a" is no prefix of "/data/ab". An empty list is a
// prefix of every path.
bool isPrefix(const QStringList& prefix, const QStringList& path) {
    if (prefix.size() > path.size()) return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (prefix[i] != path[i]) return false;
    return true;
}

QString joinedFolder(const QString& root, const QString& name) {
    return root.endsWith(QLatin1Char('/')) ? root + name : root + QLatin1Char('/') + name;
}

} // namespace

IndexedFiles::IndexedFiles(const QList<std::shared_ptr<const SessionProvider>>& providers,
                           bool resolvingLinks) {
    for (const auto& provider : providers) {
        if (!provider) continue;
        QList<StoragePattern> patterns;
        for (const StoragePattern& pattern : provider->storageLayout())
            if (pattern.kind() == StoragePattern::Kind::appendOnly) patterns.append(pattern);
        for (const QString& root : provider->storageRoots()) {
            // A root that does not exist yet cannot be resolved and is then known only by the path
            // as given.
            const std::optional<QString> resolved = resolvingLinks ? realPath(root) : std::nullopt;
            Tree tree{{components(root)}, patterns};
            if (resolved) {
                const QStringList resolvedComponents = components(*resolved);
                // Both spellings are kept, so a change matches whether it is reported through the
                // link or by the real path.
                if (resolvedComponents != tree.roots.first()) tree.roots.append(resolvedComponents);
            }
            m_trees.append(tree);
            for (const QString& quiet : provider->quietFolders()) {
                const QStringList asPath{quiet};
                // A quiet folder is left out only when none of this adapter's append-only patterns
                // can lie in or below it; otherwise its transcripts would go unnoticed.
                const bool reached = std::any_of(patterns.cbegin(), patterns.cend(),
                                                 [&](const StoragePattern& p) { return reaches(p, asPath); });
                if (!reached) m_exclusions.append(joinedFolder(resolved.value_or(root), quiet));
            }
        }
    }
    // Folders past the limit are simply not excluded; matters() still judges their changes.
    if (m_exclusions.size() > exclusionLimit) m_exclusions.resize(exclusionLimit);
}

bool IndexedFiles::matters(const FileChange& change) const {
    if (change.flags.contains(FileChangeFlags::mustRescan) ||
        change.flags.contains(FileChangeFlags::rootChanged))
        return true;
    if (m_trees.isEmpty()) return true;
    const QStringList path = components(change.path);
    bool underRoot = false;
    for (const Tree& tree : m_trees) {
        for (const QStringList& root : tree.roots) {
            if (!isPrefix(root, path)) continue;
            underRoot = true;
            // Without append-only patterns there is nothing to narrow by, so every change below
            // the root counts.
            if (tree.patterns.isEmpty()) return true;
            const QStringList relative = path.mid(root.size());
            // The change is the root itself, which may have come or gone with everything in it.
            if (relative.isEmpty()) return true;
            for (const StoragePattern& pattern : tree.patterns)
                if (reaches(pattern, relative)) return true;
        }
    }
    // A path under some root that no pattern reaches is dropped. One outside all roots cannot be
    // placed, so it counts.
    return !underRoot;
}

bool IndexedFiles::concernsWholeTree(const FileChange& change) const {
    if (change.flags.contains(FileChangeFlags::mustRescan) ||
        change.flags.contains(FileChangeFlags::rootChanged))
        return true;
    const QStringList path = components(change.path);
    for (const Tree& tree : m_trees)
        for (const QStringList& root : tree.roots)
            if (isPrefix(path, root)) return true;
    return false;
}

QStringList IndexedFiles::components(const QString& path) {
    QStringList taken;
    for (const QString& piece : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".")) continue;
        if (piece == QLatin1String("..")) {
            // A ".." at the top has nothing to take back and is dropped: "/../a/./b/../c" gives
            // "a", "c".
            if (!taken.isEmpty()) taken.removeLast();
            continue;
        }
        taken.append(piece);
    }
    return taken;
}

bool IndexedFiles::reaches(const StoragePattern& pattern, const QStringList& relative) {
    QStringList folder;
    for (const QString& piece : pattern.folder().split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (piece != QLatin1String(".")) folder.append(piece);
    // For the folder "a/b" and depth 1 the full depth is 3: "a/b/f" is left to the pattern, "a"
    // can still lead to a match, "a/c" cannot, and four components are too deep.
    const qsizetype fullDepth = folder.size() + pattern.depth();
    if (relative.size() == fullDepth) return pattern.matchesRelativePath(relative.join(QLatin1Char('/')));
    if (relative.size() > fullDepth) return false;
    const qsizetype common = std::min(relative.size(), folder.size());
    for (qsizetype i = 0; i < common; ++i)
        if (relative[i] != folder[i]) return false;
    return true;
}

std::optional<QString> IndexedFiles::realPath(const QString& path) {
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), resolved)) return std::nullopt;
    return QFile::decodeName(resolved);
}

} // namespace corvane
