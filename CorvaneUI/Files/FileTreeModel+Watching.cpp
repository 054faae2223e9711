/*
 * Keeps the loaded folders up to date from file events. A local tree has one stream for its root,
 * another computer's tree one stream for each shown folder; an event becomes a hint of folder
 * keys, receive() collects the keys, and after a short pause flush() rereads those folders. While
 * one flush is under way, new hints gather for the next. When another computer answers anew, the
 * streams are ended, the file system is exchanged and reads left undone are made up. Local folders
 * that no stream covers can be reread on request.
 */
#include "CorvaneUI/Files/FileTreeModel_p.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneCore/ProjectFiles/ProjectDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace corvane {

using namespace std::chrono_literals;

namespace {

// "a/b/c" gives "a/b", and a name at the top gives the empty key of the root.
QString parentOfKey(const QString& key) {
    QStringList parts = key.split(u'/', Qt::SkipEmptyParts);
    if (!parts.isEmpty()) parts.removeLast();
    return parts.join(u'/');
}

// Hands each hint of a stream to the tree, which it holds through its lifetime watch.
OwnedTask watchLoop(std::shared_ptr<FileTreeModel::Watch> watch, LifetimeGuard::Watch alive,
                    std::function<void(const ProjectFileEvent&)> take,
                    QCoro::AsyncGenerator<ProjectFileEvent> events,
                    std::shared_ptr<const ProjectFileSystem> owner) {
    // Held by the watch and not by the loop, so that endWatch() can let go of it while the loop is
    // still suspended.
    watch->owner = std::move(owner);
    try {
        auto event = co_await events.begin();
        // From here on the loop may be destroyed while it waits; endWatch() goes by this mark.
        watch->started = true;
        // Tested after each wait, so an event that arrives once the watch is cancelled or the
        // model is gone is not handed on.
        while (event != events.end() && !watch->cancelled && !alive.isGone()) {
            take(*event);
            co_await ++event;
        }
    } catch (...) {
    }
    // The loop can't destroy its own task while it is still running in it, so that is left to the
    // event loop. The captured watch stays alive until then.
    if (watch->cancelled)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [watch] { watch->loop = OwnedTask(); }, Qt::QueuedConnection);
}

} // namespace

void FileTreeModel::endWatch(const std::shared_ptr<Watch>& watch) {
    // A stream that has not given its first event may be awaiting a worker and must not be destroyed
    // then: the loop ends itself at that event.
    if (watch->started || watch->loop.isDone()) {
        watch->loop = OwnedTask();
        return;
    }
    watch->cancelled = true;
    // Another computer's stream awaits only its watcher's channel, which closes when the watcher goes; held
    // here, its file system would keep that watcher, its mirror and this loop alive for good.
    if (isRemote()) watch->owner.reset();
}

void FileTreeModel::startWatching() {
    if (isRemote()) {
        // Remembered so that shownFoldersChanged() adjusts the watches as folders open and close,
        // and answered() knows to start them again.
        m_isFollowing = true;
        followShownFolders();
        return;
    }
    if (m_watching) return;
    if (FilePaths::isHomeOrAbove(m_location.path, QDir::homePath())) {
        // No stream is started for the home folder or one above it. The mark makes
        // uncoveredFolders() list the loaded folders instead.
        m_unwatchedRoot = true;
        return;
    }
    follow(m_fileSystem->eventsUnder({m_location.path}), m_fileSystem);
}

void FileTreeModel::startWatching(std::shared_ptr<FileSystemWatching> watcher) {
    if (m_watching || !watcher || isRemote()) return;
    if (FilePaths::isHomeOrAbove(m_location.path, QDir::homePath())) {
        m_unwatchedRoot = true;
        return;
    }
    LocalProjectFileSystem::Setup setup;
    setup.watcher = std::move(watcher);
    setup.home = QDir::homePath();
    // This file system serves only as the source of events around the given watcher; m_fileSystem
    // stays the model's own.
    auto fileSystem = std::make_shared<const LocalProjectFileSystem>(std::move(setup));
    follow(fileSystem->eventsUnder({m_location.path}), fileSystem);
}

void FileTreeModel::follow(QCoro::AsyncGenerator<ProjectFileEvent> events,
                           std::shared_ptr<const ProjectFileSystem> owner) {
    // A new stream starts with a clean record; a gap reported by the last one no longer counts.
    m_watchIncomplete = false;
    auto watch = std::make_shared<Watch>();
    m_watching = watch;
    const QString root = m_canonicalRoot;
    const bool folding = folds();
    auto take = [this, alive = m_lifetime.watch(), root, folding](const ProjectFileEvent& event) {
        // The callback holds a bare pointer to the model, so the watch must be asked before any
        // member is touched.
        if (alive.isGone()) return;
        if (const auto found = hint(event, root, folding)) receive(*found);
    };
    watch->loop = watchLoop(watch, m_lifetime.watch(), std::move(take), std::move(events), std::move(owner));
}

void FileTreeModel::followFolder(const std::shared_ptr<FileNode>& node) {
    auto watch = std::make_shared<Watch>();
    m_folderWatches.insert(node->key, watch);
    // The key is captured and not the node, so a running stream doesn't keep a dropped folder
    // alive.
    auto take = [this, alive = m_lifetime.watch(), key = node->key](const ProjectFileEvent& event) {
        if (alive.isGone()) return;
        if (const auto found = hintOfFolder(event, key)) receive(*found);
    };
    watch->loop = watchLoop(watch, m_lifetime.watch(), std::move(take),
                            m_fileSystem->eventsUnder({node->path}), m_fileSystem);
}

void FileTreeModel::stopWatching() {
    if (m_watching) endWatch(m_watching);
    m_watching.reset();
    m_isFollowing = false;
    for (const auto& watch : std::as_const(m_folderWatches))
        endWatch(watch);
    m_folderWatches.clear();
    // A flush still in its pause ends when it wakes. Letting go of the source also tells a run
    // already reading that it is no longer the current one.
    if (m_flushing) m_flushing->cancel();
    m_flushing.reset();
    m_pending.clear();
    m_pendingEverything = false;
}

// Names the parent folder of each changed path: with root "/p", a change to "/p/src/a.txt" gives
// "src" and one to "/p/a.txt" gives the root's empty key. Paths outside the root are passed over.
std::optional<FileTreeModel::Hint> FileTreeModel::hint(const ProjectFileEvent& event, const QString& root,
                                                       bool folding) {
    if (event.kind() != ProjectFileEvent::Kind::changes) return std::nullopt;
    Hint made;
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    for (const ProjectFileChange& change : event.changeList()) {
        if (change.flags.contains(FileChangeFlags::watchIncomplete)) made.watchIncomplete = true;
        if (change.flags.contains(FileChangeFlags::mustRescan) ||
            change.flags.contains(FileChangeFlags::rootChanged)) {
            made.everything = true;
            continue;
        }
        QString path = FilePathText::trimmed(change.path);
        // Only the path is lowered here, so where names fold the root must already be given in
        // lowercase.
        if (folding) path = path.toLower();
        if (path == root) {
            made.everything = true;
        } else if (path.startsWith(prefix)) {
            made.folders.insert(parentOfKey(path.mid(prefix.size())));
        }
    }
    // A report that the watch is incomplete counts even without a folder, because receive() has to
    // record it.
    if (!made.everything && made.folders.isEmpty() && !made.watchIncomplete) return std::nullopt;
    return made;
}

// The stream belongs to one folder, so its key is known and the paths need not be measured against
// the root.
std::optional<FileTreeModel::Hint> FileTreeModel::hintOfFolder(const ProjectFileEvent& event,
                                                               const QString& watchedFolder) {
    if (event.kind() != ProjectFileEvent::Kind::changes) return std::nullopt;
    const QList<ProjectFileChange> changes = event.changeList();
    if (changes.isEmpty()) return std::nullopt;
    Hint made;
    made.folders.insert(watchedFolder);
    bool flagged = false;
    bool rootSeen = false;
    for (const ProjectFileChange& change : changes) {
        if (!change.flags.isEmpty()) flagged = true;
        if (!rootSeen && change.flags.contains(FileChangeFlags::rootChanged)) {
            rootSeen = true;
            if (watchedFolder.isEmpty())
                made.everything = true;
            else
                made.folders.insert(parentOfKey(watchedFolder));
        }
    }
    // After a flag the list of names can't be relied on as the whole change. Without entries,
    // needsNoRead() answers false and the folder is read.
    if (flagged) return made;
    QList<Hint::Entry> entries;
    for (const ProjectFileChange& change : changes)
        entries.append({FilePathText::name(change.path),
                        change.seen ? std::optional<SeenEntry::Kind>(change.seen->kind) : std::nullopt});
    made.entries = std::move(entries);
    return made;
}

// Tells whether the rows already show what the event reports, which spares a read on another
// computer. An event that sees "a.txt" as a file, when the tree has a file of that name, needs
// none.
bool FileTreeModel::needsNoRead(const Hint& hint) const {
    if (!isRemote() || hint.everything || hint.folders.size() != 1 || !hint.entries) return false;
    const QString key = *hint.folders.cbegin();
    const std::shared_ptr<FileNode> node = m_folders.value(key);
    // With a read running or waiting, the present children may be out of date and are no basis for
    // the comparison.
    if (!node || !node->children || m_reads.contains(node.get()) || m_pending.contains(key)) return false;
    for (const Hint::Entry& entry : std::as_const(*hint.entries)) {
        // Names that get no row can't change what is shown.
        if (entry.name == u".git" || entry.name == u".DS_Store" ||
            ProjectDirectory::isTransient(entry.name) || (entry.name.startsWith(u'.') && !m_showsHidden))
            continue;
        // Without a kind, or with one that doesn't settle between file and folder, only a read can
        // tell.
        if (!entry.kind || *entry.kind == SeenEntry::Kind::link || *entry.kind == SeenEntry::Kind::other)
            return false;
        std::shared_ptr<FileNode> child;
        for (const auto& candidate : std::as_const(*node->children))
            if (candidate->name() == entry.name) {
                child = candidate;
                break;
            }
        if (!child || child->entry.isSymbolicLink) return false;
        if (child->isDirectory() != (*entry.kind == SeenEntry::Kind::folder)) return false;
    }
    return true;
}

void FileTreeModel::receive(const Hint& hint) {
    // Recorded before the early return below, which would otherwise lose it.
    if (hint.watchIncomplete) m_watchIncomplete = true;
    if (needsNoRead(hint)) return;
    if (hint.everything) m_pendingEverything = true;
    for (const QString& key : hint.folders) {
        const std::shared_ptr<FileNode> node = m_folders.value(key);
        // Only folders with loaded children are noted. The set keeps a key once, however many
        // hints name it.
        if (node && node->children) m_pending.insert(key);
    }
    scheduleFlush();
}

void FileTreeModel::scheduleFlush() {
    // The flush under way calls this again when it ends and so takes up what has gathered since.
    if (m_flushing) return;
    if (!m_pendingEverything && m_pending.isEmpty()) return;
    m_flushing = std::make_shared<CancellationSource>();
    runFlush(m_flushing);
}

QCoro::Task<void> FileTreeModel::runFlush(std::shared_ptr<CancellationSource> cancel) {
    const auto alive = m_lifetime.watch();
    // The pause gathers a burst: 40 hints for one folder within 100 ms lead to a single read of
    // it.
    auto sleeping = m_clock->sleep(150ms, cancel->token());
    co_await std::move(sleeping);
    if (alive.isGone() || cancel->token().isCancelled()) co_return;
    if (onFlushing) onFlushing(true);
    try {
        auto flushing = flush();
        co_await alive(std::move(flushing));
    } catch (const CancellationError&) {
        // This may be reached because the model is gone, so the watch is asked before the
        // callback, which is a member.
        if (!alive.isGone() && onFlushing) onFlushing(false);
        co_return;
    }
    if (onFlushing) onFlushing(false);
    // stopWatching() may have dropped this run, and a newer one may have begun; its source must
    // not be cleared here.
    if (m_flushing != cancel) co_return;
    m_flushing.reset();
    scheduleFlush();
}

QCoro::Task<void> FileTreeModel::flush() {
    const auto alive = m_lifetime.watch();
    if (m_pendingEverything) {
        // Cleared before the first wait, so that hints arriving during the reads are kept for the
        // next flush.
        m_pendingEverything = false;
        m_pending.clear();
        for (const auto& node : std::as_const(m_folders))
            if (node->children) ++m_foldersFlushed;
        auto refreshing = refreshAll();
        co_await alive(std::move(refreshing));
        co_return;
    }
    QStringList keys = m_pending.values();
    // Shorter keys come first, which puts parents before children, and equal lengths go by text:
    // "", "a", "b", "a/x".
    std::sort(keys.begin(), keys.end(), [](const QString& a, const QString& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    m_pending.clear();
    if (isRemote()) {
        QList<std::shared_ptr<FileNode>> nodes;
        for (const QString& key : std::as_const(keys))
            if (const auto node = m_folders.value(key)) nodes.append(node);
        m_foldersFlushed += nodes.size();
        auto reading = refreshByLevel(std::move(nodes));
        co_await alive(std::move(reading));
        co_return;
    }
    for (const QString& key : std::as_const(keys)) {
        const auto node = m_folders.value(key);
        // A parent read earlier in this loop may have removed the folder.
        if (!node || !node->children) continue;
        ++m_foldersFlushed;
        auto refreshing = refresh(node);
        co_await alive(std::move(refreshing));
    }
}

void FileTreeModel::answered(std::shared_ptr<const ProjectFileSystem> fileSystem) {
    if (!isRemote()) return;
    // stopWatching() resets the mark, so it is saved first. The old streams must end before the
    // file system is exchanged, and the new ones start after it, as they take their events from
    // the new one.
    const bool wasFollowing = m_isFollowing;
    stopWatching();
    m_fileSystem = std::move(fileSystem);
    m_rootResolution.reset();
    // Gathered before the marks are cleared, because they are the only record of which reads are
    // owed.
    QList<std::shared_ptr<FileNode>> unread;
    for (const auto& node : std::as_const(m_folders))
        if (m_unreadWhileAway.contains(node.get()) || m_unreadForTerminals.contains(node.get()))
            unread.append(node);
    m_unreadWhileAway.clear();
    m_unreadForTerminals.clear();
    if (wasFollowing) startWatching();
    readAfterAnswer(std::move(unread));
}

QCoro::Task<void> FileTreeModel::readAfterAnswer(QList<std::shared_ptr<FileNode>> unread) {
    const auto alive = m_lifetime.watch();
    try {
        // This passes over folders that have no children and no read running, so the unread ones
        // are read separately afterwards.
        auto refreshing = refreshAll();
        co_await alive(std::move(refreshing));
        QList<std::shared_ptr<ReadRun>> runs;
        for (const auto& node : std::as_const(unread))
            if (m_folders.value(node->key) == node) runs.append(read(node, false));
        for (const auto& run : std::as_const(runs)) {
            auto waiting = detail::completed(run);
            co_await alive(std::move(waiting));
        }
    } catch (const CancellationError&) {
    }
}

QList<std::shared_ptr<FileNode>> FileTreeModel::uncoveredFolders() const {
    QList<std::shared_ptr<FileNode>> found;
    if (isRemote()) return found;
    // With an incomplete watch or none on the root, no loaded folder can count on events.
    const bool all = m_watchIncomplete || m_unwatchedRoot;
    for (const auto& node : std::as_const(m_folders)) {
        if (!node->children) continue;
        bool uncovered = all;
        if (!uncovered && !node->key.isEmpty()) {
            // Only the first name decides: "a/b/c" is uncovered when "a" is among the names that
            // aren't watched. The root has an empty key and is not tested.
            const QString top = node->key.section(u'/', 0, 0);
            uncovered = LocalProjectFileSystem::unwatchedNames().contains(top);
        }
        if (uncovered) found.append(node);
    }
    // Parents come first, and refreshUncovered() passes the keys on in this order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a->key.size() < b->key.size(); });
    return found;
}

void FileTreeModel::refreshUncovered() {
    const QList<std::shared_ptr<FileNode>> nodes = uncoveredFolders();
    if (nodes.isEmpty()) return;
    QStringList keys;
    for (const auto& node : nodes)
        keys.append(node->key);
    refreshKeys(std::move(keys), {});
}

} // namespace corvane
