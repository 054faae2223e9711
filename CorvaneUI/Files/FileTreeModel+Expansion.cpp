/*
 * Finds nodes by path in the folder tree, keeps track of which folders are open, and turns a
 * changed or moved path into rereads of the folders around it. A path is first made relative to
 * the root, then followed name by name through the children; for rereads it is cut down to its
 * parent's key, under which m_folders holds the folder. The coroutines take a lifetime watch
 * before they suspend, because the model may be gone when they resume. On another computer, a
 * change in the open folders also retries reads left undone and brings the folder watches into
 * line.
 */
#include "CorvaneUI/Files/FileTreeModel_p.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"

#include <algorithm>

namespace corvane {

// Walks down from the root one name at a time; an empty path gives the root itself. With loading,
// the folders on the way are read as needed; without it, an unread folder counts as empty and the
// result is null.
QCoro::Task<std::shared_ptr<FileNode>> FileTreeModel::match(QString relative, bool loading) {
    const auto alive = m_lifetime.watch();
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    std::shared_ptr<FileNode> current = m_rootNode;
    for (const QString& part : parts) {
        QList<std::shared_ptr<FileNode>> children;
        if (loading) {
            auto loadingChildren = loadChildren(current);
            children = co_await alive(std::move(loadingChildren));
        } else {
            children = current->children.value_or(QList<std::shared_ptr<FileNode>>());
        }
        // Where names fold, both sides are lowered, so "SRC" finds "src". If two children fold
        // alike, the first in order is taken.
        const bool folding = folds();
        const QString wanted = folding ? part.toLower() : part;
        std::shared_ptr<FileNode> next;
        for (const auto& child : std::as_const(children))
            if ((folding ? child->name().toLower() : child->name()) == wanted) {
                next = child;
                break;
            }
        if (!next) co_return std::shared_ptr<FileNode>();
        current = std::move(next);
    }
    co_return current;
}

void FileTreeModel::expand(QStringList paths) {
    if (paths.isEmpty()) return;
    // Kept until the run ends, so that expandedPaths() counts these folders while their parents
    // are still being read. A later call replaces the list.
    m_pendingExpansion = paths;
    runExpansion(std::move(paths));
}

QCoro::Task<void> FileTreeModel::runExpansion(QStringList paths) {
    const auto alive = m_lifetime.watch();
    try {
        for (const QString& path : std::as_const(paths)) {
            alive.throwIfGone();
            auto matching = match(path, true);
            const std::shared_ptr<FileNode> node = co_await alive(std::move(matching));
            // Only the named folder is opened, not its parents: "a/b" alone leaves "a" as it was.
            // A path that leads nowhere is skipped and the rest go on.
            if (node && node->isDirectory()) node->isExpanded = true;
        }
    } catch (const CancellationError&) {
        co_return;
    }
    if (alive.isGone()) co_return;
    // Cleared before onChange is called, so a listener that asks for expandedPaths() gets what was
    // really opened, without paths that weren't found.
    m_pendingExpansion.clear();
    if (onChange) onChange(nullptr);
    shownFoldersChanged();
}

QStringList FileTreeModel::expandedPaths() const {
    // A folder can be both open and pending, and the set keeps it once. A set has no order of its
    // own, hence the sort, which also puts "a" before "a/b".
    QSet<QString> paths;
    for (const auto& node : std::as_const(m_folders))
        if (node != m_rootNode && node->isExpanded) paths.insert(node->key);
    for (const QString& path : m_pendingExpansion)
        paths.insert(path);
    QStringList sorted = paths.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Lists the root and the folders whose parents are open all the way up; an open folder inside a
// closed one is left out.
QList<std::shared_ptr<FileNode>> FileTreeModel::shownFolders() const {
    QList<std::shared_ptr<FileNode>> shown{m_rootNode};
    for (qsizetype i = 0; i < shown.size(); ++i) {
        // Depth first in the children's order: each folder's open subfolders follow it directly.
        QList<std::shared_ptr<FileNode>> open;
        for (const auto& child : shown.at(i)->children.value_or(QList<std::shared_ptr<FileNode>>()))
            if (child->isDirectory() && child->isExpanded) open.append(child);
        // The list grows while it is walked. With a and b open, and a1 open in a, it goes from
        // [root] to [root, a, b] to [root, a, a1, b].
        for (qsizetype j = 0; j < open.size(); ++j)
            shown.insert(i + 1 + j, open.at(j));
    }
    return shown;
}

void FileTreeModel::shownFoldersChanged() {
    if (!isRemote()) return;
    for (const auto& folder : shownFolders()) {
        // A folder with children has been read; among the others, only those marked by an earlier
        // read that couldn't be done are tried again.
        if (folder->children) continue;
        if (!m_unreadWhileAway.contains(folder.get()) && !m_unreadForTerminals.contains(folder.get()))
            continue;
        // The marks go before the read starts, so another call in the meantime doesn't start it a
        // second time.
        m_unreadWhileAway.remove(folder.get());
        m_unreadForTerminals.remove(folder.get());
        read(folder, false);
    }
    if (m_isFollowing) followShownFolders();
}

// Ends the watches of folders no longer shown, then starts those that are lacking. A folder that
// stays shown keeps its running stream.
void FileTreeModel::followShownFolders() {
    QHash<QString, std::shared_ptr<FileNode>> shown;
    for (const auto& folder : shownFolders())
        if (!shown.contains(folder->key)) shown.insert(folder->key, folder);
    for (auto it = m_folderWatches.begin(); it != m_folderWatches.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        endWatch(it.value());
        it = m_folderWatches.erase(it);
    }
    for (const auto& folder : std::as_const(shown))
        if (!m_folderWatches.contains(folder->key)) followFolder(folder);
}

// Gives an empty string for the root itself and none for a path outside it.
std::optional<QString> FileTreeModel::relativePath(const QString& url) const {
    if (isRemote()) return FilePathText::relative(url, m_location.path);
    const QString rootPath = FilePaths::standardized(m_root);
    const QString path = FilePaths::standardized(url);
    // A root of "/" already ends in a slash and must not get two. For root "/p" the base "/p/"
    // accepts "/p/a/b" as "a/b" and turns away "/p2/x".
    const QString base = rootPath.endsWith(u'/') ? rootPath : rootPath + u'/';
    if (path == rootPath || path + u'/' == base || path == base) return QString();
    if (!path.startsWith(base)) return std::nullopt;
    // A folder's path keeps its trailing "/".
    return path.mid(base.size()) + (url.endsWith(u'/') ? QStringLiteral("/") : QString());
}

std::optional<QString> FileTreeModel::relativeEntry(const QString& path) const {
    const QString name = FilePathText::name(path);
    const QString parent = FilePathText::parent(path);
    // Only the parent is measured against the root; the entry's own name is added as it stands.
    // "/p/src/a.txt" goes through "src/" to "src/a.txt".
    const std::optional<QString> parentRelative =
        relativePath(parent.endsWith(u'/') ? parent : parent + u'/');
    if (!parentRelative) return std::nullopt;
    if (parentRelative->isEmpty()) return name;
    return FilePathText::trimmed(*parentRelative) + u'/' + name;
}

// "src/a.txt" gives "src", and "a.txt" gives the empty key, which is the root's.
QString FileTreeModel::parentKey(const QString& relative) const {
    QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty()) parts.removeLast();
    const QString key = parts.join(u'/');
    return folds() ? key.toLower() : key;
}

// The counterpart of match() that never suspends or reads. It gives null as soon as a folder on
// the way is unread, though the node it returns may itself be unread.
std::shared_ptr<FileNode> FileTreeModel::loadedNode(const QString& url) const {
    const std::optional<QString> relative = relativePath(url);
    if (!relative) return nullptr;
    const bool folding = folds();
    std::shared_ptr<FileNode> current = m_rootNode;
    for (const QString& part : relative->split(u'/', Qt::SkipEmptyParts)) {
        if (!current->children) return nullptr;
        std::shared_ptr<FileNode> next;
        for (const auto& child : std::as_const(*current->children))
            if ((folding ? child->name().toLower() : child->name()) == (folding ? part.toLower() : part)) {
                next = child;
                break;
            }
        if (!next) return nullptr;
        current = std::move(next);
    }
    return current;
}

QCoro::Task<std::shared_ptr<FileNode>> FileTreeModel::node(QString url, bool loading) {
    const std::optional<QString> relative = relativePath(url);
    if (!relative) co_return std::shared_ptr<FileNode>();
    auto finding = nodeAtRelative(*relative, loading);
    co_return co_await std::move(finding);
}

QCoro::Task<std::shared_ptr<FileNode>> FileTreeModel::nodeAtRelative(QString path, bool loading) {
    auto matching = match(std::move(path), loading);
    co_return co_await std::move(matching);
}

void FileTreeModel::entryChanged(const QString& path) {
    const std::optional<QString> relative = relativeEntry(path);
    if (!relative || relative->isEmpty()) return;
    const QString key = parentKey(*relative);
    // A folder that has no node yet shows no rows that could be out of date.
    if (!m_folders.contains(key)) return;
    refreshKeys({key}, {});
}

void FileTreeModel::entryMoved(const QString& from, const QString& to) {
    const std::optional<QString> fromRelative = relativeEntry(from);
    const std::optional<QString> toRelative = relativeEntry(to);
    if (!fromRelative && !toRelative) return;
    QStringList expanding;
    if (fromRelative && toRelative && !fromRelative->isEmpty()) {
        // expandedPaths() gives keys, which are lowercase where names fold, so the old path must
        // be lowered to match them.
        const QString oldKey = folds() ? fromRelative->toLower() : *fromRelative;
        // Open folders move along: when "a" becomes "b", the open "a" and "a/x" are reopened as
        // "b" and "b/x".
        for (const QString& path : expandedPaths()) {
            if (path == oldKey)
                expanding.append(*toRelative);
            else if (path.startsWith(oldKey + u'/'))
                expanding.append(*toRelative + path.mid(oldKey.size()));
        }
    }
    QStringList keys;
    if (fromRelative) keys.append(parentKey(*fromRelative));
    // A rename within one folder has the same parent on both sides, which is then read once.
    if (toRelative && !keys.contains(parentKey(*toRelative))) keys.append(parentKey(*toRelative));
    refreshKeys(std::move(keys), std::move(expanding));
}

QCoro::Task<void> FileTreeModel::refreshKeys(QStringList keys, QStringList expanding) {
    const auto alive = m_lifetime.watch();
    try {
        for (const QString& key : std::as_const(keys)) {
            alive.throwIfGone();
            // Looked up anew at each turn, because the refresh before it may have dropped or
            // replaced the folder.
            const std::shared_ptr<FileNode> node = m_folders.value(key);
            if (!node) continue;
            auto refreshing = refresh(node);
            co_await alive(std::move(refreshing));
        }
    } catch (const CancellationError&) {
        co_return;
    }
    // Reopening waits for the rereads, since the new names have no nodes until their parent folder
    // has been listed again.
    if (!expanding.isEmpty()) expand(std::move(expanding));
}

} // namespace corvane
