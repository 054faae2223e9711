// Which folders the watcher's engine watches, and under which paths: placing and dropping watches,
// walking trees, and roots that go away and come back.
#include "CorvaneCore/Platform/SystemFileWatcher_p.h"

#include "CorvaneModel/Foundation/Log.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

namespace corvane {

namespace {

constexpr uint32_t treeWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                   IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                   IN_EXCL_UNLINK;
// A missing root's nearest parent only needs to see the next path component arrive, or itself go.
constexpr uint32_t waitingWatchMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

enum class FolderWalkStep { descend, skip, stop };

// Offers every folder below `folder` to `enter`, without following symbolic links.
template <class Enter>
void walkFoldersBelow(const QString& folder, Enter&& enter) {
    QStringList stack{folder};
    while (!stack.isEmpty()) {
        const QString current = stack.takeLast();
        DIR* dir = ::opendir(QFile::encodeName(current).constData());
        if (!dir) continue; // gone or unreadable: nothing below to watch
        bool stopped = false;
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat status {};
                isFolder = ::fstatat(::dirfd(dir), name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISDIR(status.st_mode);
            }
            if (!isFolder) continue;
            const QString path = watchedChildPath(current, QFile::decodeName(name));
            const FolderWalkStep step = enter(path);
            if (step == FolderWalkStep::descend) stack.append(path);
            if (step == FolderWalkStep::stop) {
                stopped = true;
                break;
            }
        }
        ::closedir(dir);
        if (stopped) return;
    }
}

} // namespace

bool FileWatchSubscription::excludes(const QString& path) const {
    return std::any_of(exclusions.begin(), exclusions.end(),
                       [&](const QString& exclusion) { return isPathInside(path, exclusion); });
}

FileWatchEngine::Placed FileWatchEngine::place(const QString& folder, uint32_t mask) {
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), mask | IN_MASK_ADD);
    if (wd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return Placed::vanished;
        case ENOSPC:
        case ENOMEM:
            return Placed::limitReached;
        default:
            return Placed::failed;
        }
    }
    if (m_newWatchBudget >= 0 && !m_pathsOf.contains(wd)) {
        if (m_newWatchBudget == 0) {
            ::inotify_rm_watch(m_fd, wd);
            return Placed::limitReached;
        }
        --m_newWatchBudget;
    }
    attach(folder, wd);
    if (m_placed) m_placed->insert(folder);
    return Placed::watched;
}

void FileWatchEngine::attach(const QString& path, int wd) {
    const auto known = m_watchOf.constFind(path);
    if (known != m_watchOf.cend()) {
        if (*known == wd) return;
        // Another folder under the same path now: the old one no longer stands for it.
        detach(path);
    }
    m_watchOf.insert(path, wd);
    m_pathsOf[wd].append(path);
}

void FileWatchEngine::detach(const QString& path) {
    const auto known = m_watchOf.find(path);
    if (known == m_watchOf.end()) return;
    const int wd = *known;
    m_watchOf.erase(known);
    const auto watch = m_pathsOf.find(wd);
    if (watch == m_pathsOf.end()) return;
    watch->removeOne(path);
    if (watch->isEmpty()) {
        m_pathsOf.erase(watch);
        // Fails harmlessly when the kernel has dropped the watch already.
        ::inotify_rm_watch(m_fd, wd);
    }
}

QStringList FileWatchEngine::watchedPathsAtOrBelow(const QString& folder) const {
    QStringList paths;
    if (m_watchOf.contains(folder)) paths.append(folder);
    // Every path below the folder starts with this, and so they follow each other in the ordered map.
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    for (auto it = m_watchOf.lowerBound(prefix); it != m_watchOf.cend() && it.key().startsWith(prefix); ++it)
        paths.append(it.key());
    return paths;
}

void FileWatchEngine::forgetTree(const QString& folder) {
    for (const QString& path : watchedPathsAtOrBelow(folder))
        detach(path);
}

void FileWatchEngine::dropWatch(int wd) {
    for (const QString& path : m_pathsOf.take(wd)) {
        if (m_watchOf.value(path, -1) == wd) m_watchOf.remove(path);
    }
}

FileWatchEngine::Placed FileWatchEngine::watchTree(const QString& folder,
                                                   const FileWatchSubscription& subscription) {
    Placed outcome = place(folder, treeWatchMask);
    if (outcome != Placed::watched) return outcome;
    walkFoldersBelow(folder, [&](const QString& path) {
        if (subscription.excludes(path)) return FolderWalkStep::skip;
        switch (place(path, treeWatchMask)) {
        case Placed::watched:
            return FolderWalkStep::descend;
        case Placed::vanished:
            return FolderWalkStep::skip;
        case Placed::limitReached:
            // Every further watch would fail the same way.
            outcome = Placed::limitReached;
            return FolderWalkStep::stop;
        case Placed::failed:
            outcome = Placed::failed;
            return FolderWalkStep::skip;
        }
        return FolderWalkStep::skip;
    });
    return outcome;
}

bool FileWatchEngine::watchRoot(FileWatchSubscription& subscription, const QString& root) {
    const auto nearestParent = [&] {
        QString parent = root;
        do {
            parent = QFileInfo(parent).path();
        } while (parent != u"/" && !QFileInfo(parent).isDir());
        return parent;
    };
    // A folder on the way made between the look and the watch told nobody: each watch placed is followed by
    // another look, as many times as the path has folders.
    for (int look = 0; look <= root.count(u'/'); ++look) {
        if (QFileInfo(root).isDir()) {
            const Placed placed = watchTree(root, subscription);
            if (placed != Placed::vanished) {
                subscription.waiting.remove(root);
                noteIncomplete(subscription, root, placed);
                return true;
            }
        }
        const QString parent = nearestParent();
        subscription.waiting.insert(root, parent);
        noteIncomplete(subscription, root, place(parent, waitingWatchMask));
        if (!QFileInfo(root).isDir() && nearestParent() == parent) return false;
    }
    return false;
}

void FileWatchEngine::noteIncomplete(FileWatchSubscription& subscription, const QString& root,
                                     Placed placed) {
    if (placed == Placed::limitReached) {
        qCCritical(Log::indexer, "the inotify watch limit kept %s from being watched completely",
                   qUtf8Printable(Log::privateText(root)));
        note(subscription, root, FileChangeFlags::mustRescan | FileChangeFlags::watchIncomplete);
    } else if (placed == Placed::failed) {
        note(subscription, root, FileChangeFlags::mustRescan);
    }
}

void FileWatchEngine::rootGone(FileWatchSubscription& subscription, const QString& root) {
    if (subscription.watchRoots) note(subscription, root, FileChangeFlags::rootChanged);
    // Made again already: the news of that may have been lost with the old watch.
    if (watchRoot(subscription, root)) note(subscription, root, {});
}

void FileWatchEngine::prune() {
    QSet<QString> needed;
    for (const auto& subscription : live()) {
        for (const QString& root : subscription->roots) {
            const auto waiting = subscription->waiting.constFind(root);
            if (waiting != subscription->waiting.cend()) {
                needed.insert(*waiting);
                continue;
            }
            for (const QString& path : watchedPathsAtOrBelow(root)) {
                if (!subscription->excludes(path)) needed.insert(path);
            }
        }
    }
    detachAllBut(needed);
}

// After lost events: every tree is walked again, what is missing is watched, and what was moved or
// removed unseen is dropped.
void FileWatchEngine::reconcile() {
    QSet<QString> placed;
    m_placed = &placed;
    for (const auto& subscription : live()) {
        for (const QString& root : subscription->roots) {
            if (!subscription->isWatching(root)) {
                if (watchRoot(*subscription, root)) note(*subscription, root, {});
            } else if (!QFileInfo(root).isDir()) {
                forgetTree(root);
                rootGone(*subscription, root);
            } else {
                watchRoot(*subscription, root);
            }
        }
    }
    m_placed = nullptr;
    detachAllBut(placed);
}

void FileWatchEngine::detachAllBut(const QSet<QString>& kept) {
    QStringList others;
    for (auto it = m_watchOf.cbegin(); it != m_watchOf.cend(); ++it) {
        if (!kept.contains(it.key())) others.append(it.key());
    }
    for (const QString& path : others)
        detach(path);
}

} // namespace corvane
