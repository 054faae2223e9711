#include "CorvaneCore/Mirror/RemoteFileWatcher.h"

#include "CorvaneModel/Foundation/Hashing.h"

#include <QVarLengthArray>

#include <algorithm>

namespace corvane {

namespace filewatcher {

// One subscriber's share of a tick: its changes in the order their paths were first mentioned, each with its
// flags and what was seen there. Most ticks bring a subscriber a path or two, so the paths are searched in
// order until there are many.
struct Batch {
    Date observedAt;
    QList<ProjectFileChange> changes;
    QVarLengthArray<bool, 8> unsure;
    QHash<QString, qsizetype> index;

    qsizetype find(const QString& path) const {
        if (!index.isEmpty()) return index.value(path, -1);
        for (qsizetype i = 0; i < changes.size(); ++i)
            if (changes[i].path == path) return i;
        return -1;
    }

    void add(const QString& path, FileChangeFlags added, const std::optional<SeenEntry>& seenEntry, bool unseen) {
        qsizetype at = find(path);
        if (at >= 0) {
            changes[at].flags = changes[at].flags.unionWith(added);
        } else {
            at = changes.size();
            changes.append(ProjectFileChange{path, observedAt, added, std::nullopt});
            unsure.append(false);
            if (!index.isEmpty()) {
                index.insert(path, at);
            } else if (changes.size() > 16) {
                for (qsizetype i = 0; i < changes.size(); ++i) index.insert(changes[i].path, i);
            }
        }
        ProjectFileChange& change = changes[at];
        // Two different stats in one tick, or a stat and a removal: this tick cannot vouch for the path.
        if (unseen || (seenEntry && change.seen && *change.seen != *seenEntry)) unsure[at] = true;
        if (unsure[at])
            change.seen.reset();
        else if (seenEntry)
            change.seen = seenEntry;
    }
};

SeenEntry seenEntry(const RemoteWatchedStat& stat) {
    SeenEntry::Kind kind = SeenEntry::Kind::other;
    switch (stat.kind) {
    case RemoteWatchedStat::Kind::file: kind = SeenEntry::Kind::file; break;
    case RemoteWatchedStat::Kind::folder: kind = SeenEntry::Kind::folder; break;
    case RemoteWatchedStat::Kind::symlink: kind = SeenEntry::Kind::link; break;
    case RemoteWatchedStat::Kind::other: kind = SeenEntry::Kind::other; break;
    }
    return SeenEntry{kind, FileStamp{stat.inode, stat.size, stat.modified}};
}

std::optional<SeenEntry> seenIn(const QMap<QString, RemoteWatchedStat>& stats, const QString& path) {
    const auto found = stats.constFind(path);
    if (found == stats.cend()) return std::nullopt;
    return seenEntry(*found);
}

// The folder a path lies in, for a lookup only: the text is the path's own, not a copy, so it must not outlive it.
QString parentToLookUp(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0) return RemoteFolderPath::parent(path);
    return QString::fromRawData(path.constData(), slash);
}

QStringList sorted(const QSet<QString>& paths) {
    QStringList list(paths.cbegin(), paths.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace filewatcher

using namespace filewatcher;

std::shared_ptr<RemoteFileWatcher> RemoteFileWatcher::make(std::shared_ptr<RemoteWatchLists> lists,
                                                           std::shared_ptr<WallClock> clock, double stampsLastFor) {
    return std::shared_ptr<RemoteFileWatcher>(new RemoteFileWatcher(std::move(lists), std::move(clock), stampsLastFor));
}

RemoteFileWatcher::RemoteFileWatcher(std::shared_ptr<RemoteWatchLists> lists, std::shared_ptr<WallClock> clock,
                                     double stampsLastFor)
    : m_lists(std::move(lists))
    , m_clock(std::move(clock))
    , m_stampsLastFor(stampsLastFor) {}

RemoteFileWatcher::~RemoteFileWatcher() = default;

RemoteFileWatcher::Termination::~Termination() {
    if (const auto alive = watcher.lock()) alive->end(*this);
}

QCoro::AsyncGenerator<ProjectFileEvent> RemoteFileWatcher::events(const QStringList& folders, const QStringList& files,
                                                                  bool keepsFastTick) {
    const QStringList takenFolders = m_lists->retainFolders(folders);
    const QStringList takenFiles = m_lists->retainFiles(files);
    if (takenFolders.isEmpty() && takenFiles.isEmpty()) return stream(nullptr, nullptr);

    auto channel = std::make_unique<Channel<ProjectFileEvent>>();
    const QUuid id = QUuid::createUuid();
    std::function<void()> changed;
    {
        std::lock_guard lock(m_lock);
        const bool before = anyKeepsFastTick();
        m_subscribers.insert(id, Subscriber{QSet<QString>(takenFolders.cbegin(), takenFolders.cend()),
                                            QSet<QString>(takenFiles.cbegin(), takenFiles.cend()), keepsFastTick,
                                            channel->sender()});
        const Subscriber& added = m_subscribers[id];
        for (const QString& folder : added.folders) {
            m_folderWatchers[folder].append(id);
            if (!m_folders.contains(folder)) m_folders.insert(folder, Folder{});
        }
        for (const QString& file : added.files) m_fileWatchers[file].append(id);
        if (before != anyKeepsFastTick()) changed = m_watchingChanged;
    }
    // Made in place: a copy going out of scope would end the subscription.
    auto termination = std::make_unique<Termination>();
    termination->watcher = weak_from_this();
    termination->id = id;
    termination->folders = takenFolders;
    termination->files = takenFiles;
    if (changed) changed();
    return stream(std::move(channel), std::move(termination));
}

QCoro::AsyncGenerator<ProjectFileEvent> RemoteFileWatcher::stream(std::unique_ptr<Channel<ProjectFileEvent>> channel,
                                                                   std::unique_ptr<Termination> termination) {
    // The termination lives in the frame only to end the subscription with it.
    (void)termination;
    if (!channel) co_return;
    while (std::optional<ProjectFileEvent> event = co_await channel->next()) co_yield std::move(*event);
}

void RemoteFileWatcher::end(const Termination& termination) {
    std::function<void()> changed;
    {
        std::lock_guard lock(m_lock);
        const bool before = anyKeepsFastTick();
        const auto found = m_subscribers.constFind(termination.id);
        if (found != m_subscribers.cend()) {
            const auto unindex = [&](QHash<QString, QList<QUuid>>& index, const QSet<QString>& paths) {
                for (const QString& path : paths) {
                    const auto watchers = index.find(path);
                    if (watchers == index.end()) continue;
                    watchers->removeOne(termination.id);
                    if (watchers->isEmpty()) index.erase(watchers);
                }
            };
            unindex(m_folderWatchers, found->folders);
            unindex(m_fileWatchers, found->files);
            m_subscribers.erase(found);
        }
        if (before != anyKeepsFastTick()) changed = m_watchingChanged;
    }
    m_lists->releaseFolders(termination.folders);
    m_lists->releaseFiles(termination.files);
    if (changed) changed();
}

bool RemoteFileWatcher::anyKeepsFastTick() const {
    return std::any_of(m_subscribers.cbegin(), m_subscribers.cend(),
                       [](const Subscriber& subscriber) { return subscriber.keepsFastTick; });
}

void RemoteFileWatcher::receive(const RemoteWatchUpdate& update) {
    if (!update.watched) return;
    const RemoteWatchedUpdate& watched = *update.watched;
    m_lists->noteEchoed(watched.dirsGeneration, watched.filesGeneration);
    const Date now = m_clock->now();

    QList<std::pair<QString, bool>> slowMarks;
    QVarLengthArray<std::pair<ChannelSender<ProjectFileEvent>, QList<ProjectFileChange>>, 4> sends;
    {
        std::lock_guard lock(m_lock);
        m_lastDirsGeneration = watched.dirsGeneration;
        if (watched.isFirstOfChannel) m_stamps.clear();
        for (const QString& path : watched.changedFiles) {
            const auto stat = watched.fileStats.constFind(path);
            if (stat != watched.fileStats.cend() && stat->kind == RemoteWatchedStat::Kind::file)
                m_stamps.insert(path, FileStamp{stat->inode, stat->size, stat->modified});
            else
                m_stamps.remove(path);
        }
        for (const QStringList* gone : {&watched.removedFiles, &watched.denied, &watched.unwatched})
            for (const QString& path : *gone) m_stamps.remove(path);
        m_filesAnsweredAt = watched.filesAnswered ? std::optional<Date>(now) : std::nullopt;

        for (auto it = watched.baselines.cbegin(); it != watched.baselines.cend(); ++it) {
            m_folders.insert(it.key(), Folder{it.value(), false, true});
            slowMarks.append({it.key(), it.value() > bigFolder});
        }
        for (auto it = watched.counts.cbegin(); it != watched.counts.cend(); ++it) {
            const auto folder = m_folders.find(it.key());
            if (folder == m_folders.end()) continue;
            folder->entryCount = it.value();
            // Between the two marks nothing changes, so a folder near the mark does not flip every tick.
            if (it.value() > bigFolder)
                slowMarks.append({it.key(), true});
            else if (it.value() < smallAgain)
                slowMarks.append({it.key(), false});
        }
        QSet<QString> newlyMissing;
        for (const QString& path : watched.missing) {
            const auto folder = m_folders.constFind(path);
            if (folder == m_folders.cend() || !folder->isMissing) newlyMissing.insert(path);
            m_folders.insert(path, Folder{std::nullopt, true, false});
        }
        const QSet<QString> listed = watched.unwatched.isEmpty() ? QSet<QString>() : m_lists->folders();
        for (const QString& path : watched.unwatched) {
            const auto folder = m_folders.constFind(path);
            if (folder != m_folders.cend() && !listed.contains(path) && !folder->isMissing) m_folders.erase(folder);
        }

        QVarLengthArray<std::pair<QUuid, Batch>, 4> batchList;
        const auto batchOf = [&](const QUuid& id) -> Batch& {
            for (auto& [owner, batch] : batchList)
                if (owner == id) return batch;
            batchList.append({id, Batch{now, {}, {}, {}}});
            return batchList.back().second;
        };
        const auto toWatchersOf = [&](const QHash<QString, QList<QUuid>>& index, const QString& watched,
                                      const QString& path, FileChangeFlags flags, const std::optional<SeenEntry>& seen,
                                      bool unseen) {
            const auto watchers = index.constFind(watched);
            if (watchers == index.cend()) return;
            for (const QUuid& id : *watchers) batchOf(id).add(path, flags, seen, unseen);
        };
        const auto toFolderWatchers = [&](const QString& folder, FileChangeFlags flags,
                                          const std::optional<SeenEntry>& seen, bool unseen) {
            toWatchersOf(m_folderWatchers, folder, folder, flags, seen, unseen);
        };
        if (watched.isFirstOfChannel) {
            for (auto it = m_subscribers.cbegin(); it != m_subscribers.cend(); ++it) {
                Batch& batch = batchOf(it.key());
                for (const QString& folder : sorted(it->folders))
                    batch.add(folder, FileChangeFlags::mustRescan, std::nullopt, false);
                for (const QString& file : sorted(it->files))
                    batch.add(file, FileChangeFlags::mustRescan, std::nullopt, false);
            }
        }
        for (auto it = watched.baselines.cbegin(); it != watched.baselines.cend(); ++it)
            toFolderWatchers(it.key(), FileChangeFlags::mustRescan, std::nullopt, false);
        for (const QString& folder : sorted(newlyMissing))
            toFolderWatchers(folder, FileChangeFlags::rootChanged, std::nullopt, false);
        for (const QString& folder : watched.unframed)
            toFolderWatchers(folder, FileChangeFlags::mustRescan, std::nullopt, false);

        const auto toEntryWatchers = [&](const QString& path, const std::optional<SeenEntry>& seen, bool unseen) {
            toWatchersOf(m_folderWatchers, parentToLookUp(path), path, FileChangeFlags(), seen, unseen);
        };
        for (const QString& path : watched.changedEntries) toEntryWatchers(path, seenIn(watched.entryStats, path), false);
        for (const QString& path : watched.removedEntries) toEntryWatchers(path, std::nullopt, true);

        const auto toFileWatchers = [&](const QString& path, const std::optional<SeenEntry>& seen, bool unseen) {
            toWatchersOf(m_fileWatchers, path, path, FileChangeFlags(), seen, unseen);
        };
        for (const QString& path : watched.changedFiles) toFileWatchers(path, seenIn(watched.fileStats, path), false);
        for (const QString& path : watched.removedFiles) toFileWatchers(path, std::nullopt, true);

        for (auto& [id, batch] : batchList) {
            const auto subscriber = m_subscribers.constFind(id);
            if (subscriber == m_subscribers.cend() || batch.changes.isEmpty()) continue;
            sends.append({subscriber->continuation, std::move(batch.changes)});
        }
    }
    for (const auto& [folder, big] : slowMarks) m_lists->setSlow(folder, big);
    for (auto& [continuation, changes] : sends) continuation.send(ProjectFileEvent::changes(std::move(changes)));
}

void RemoteFileWatcher::connected(std::shared_ptr<RemoteRunning> remote, const RemoteConnectReport& report) {
    m_lists->connected(std::move(remote), report);
}

void RemoteFileWatcher::connected(std::shared_ptr<RemoteRunning> remote, std::optional<QString> runtimeFolder,
                                  bool isReady) {
    m_lists->connected(std::move(remote), std::move(runtimeFolder), isReady);
}

void RemoteFileWatcher::disconnected() {
    {
        std::lock_guard lock(m_lock);
        m_stamps.clear();
        m_filesAnsweredAt.reset();
    }
    m_lists->disconnected();
}

std::optional<FileStamp> RemoteFileWatcher::knownStamp(const QString& path) const {
    const QString normalized = RemoteWatchLists::withoutTrailingSlash(path);
    const Date now = m_clock->now();
    std::lock_guard lock(m_lock);
    if (!m_filesAnsweredAt) return std::nullopt;
    if (now.secondsSinceReference() - m_filesAnsweredAt->secondsSinceReference() > m_stampsLastFor) return std::nullopt;
    const auto found = m_stamps.constFind(normalized);
    if (found == m_stamps.cend()) return std::nullopt;
    return *found;
}

std::optional<RemoteFileWatcher::FolderStatus> RemoteFileWatcher::status(const QString& folder) const {
    const QString normalized = RemoteWatchLists::withoutTrailingSlash(folder);
    std::lock_guard lock(m_lock);
    const auto found = m_folders.constFind(normalized);
    if (found == m_folders.cend()) return std::nullopt;
    const bool isListed =
        found->isListed && m_lastDirsGeneration && m_lists->isAuthoritative(normalized, *m_lastDirsGeneration);
    const int listedEvery = m_lists->isSlow(normalized) ? RemoteWatchLists::slowEvery : 1;
    return FolderStatus{found->entryCount, listedEvery, found->isMissing, isListed};
}

bool RemoteFileWatcher::keepsFastTick() const {
    std::lock_guard lock(m_lock);
    return anyKeepsFastTick();
}

bool RemoteFileWatcher::channelIsAtFastTick() const {
    std::lock_guard lock(m_lock);
    return m_channelTicksFast;
}

bool RemoteFileWatcher::isWatching() const {
    std::lock_guard lock(m_lock);
    return !m_subscribers.isEmpty();
}

void RemoteFileWatcher::setWatchingChanged(std::function<void()> callback) {
    std::lock_guard lock(m_lock);
    m_watchingChanged = std::move(callback);
}

void RemoteFileWatcher::setChannelTicksFast(bool fast) {
    std::lock_guard lock(m_lock);
    m_channelTicksFast = fast;
}

size_t qHash(const RemoteFileWatcher::FolderStatus& status, size_t seed) noexcept {
    return qHashMulti(seed, qHashOptional(status.entryCount), status.listedEvery, status.isMissing, status.isListed);
}

} // namespace corvane
