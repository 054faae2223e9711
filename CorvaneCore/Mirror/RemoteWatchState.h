#pragma once

#include "CorvaneCore/Mirror/RemoteWatchRecords.h"
#include "CorvaneModel/Foundation/MonotonicInstant.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

namespace RemoteFolderPath {
// The text before the last "/", "/" when that is empty, the path itself when it holds no "/".
QString parent(const QString& path);
} // namespace RemoteFolderPath

// The watch-list part of an applied tick.
struct RemoteWatchedUpdate {
    bool isFirstOfChannel = false;
    quint64 dirsGeneration = 0;
    quint64 filesGeneration = 0;
    QStringList changedEntries;
    QStringList removedEntries;
    QStringList changedFiles;
    QStringList removedFiles;
    QMap<QString, RemoteWatchedStat> entryStats;
    QMap<QString, RemoteWatchedStat> fileStats;
    bool filesAnswered = false;
    QMap<QString, qint64> baselines;
    QMap<QString, qint64> counts;
    QStringList missing;
    // The denied folders, then the denied files.
    QStringList denied;
    // The unwatched folders, then the unwatched files.
    QStringList unwatched;
    QStringList unframed;

    bool operator==(const RemoteWatchedUpdate&) const = default;
};

// What applying a tick changed.
struct RemoteWatchUpdate {
    qint64 tick = 0;
    bool isComplete = false;
    bool isFull = false;
    // The channel's first full tick whose transcript listing answered.
    bool isAuthoritative = false;
    bool droppedOverlay = false;
    // Ordered maps: a tick's few sections cost less than a hash table made for every tick.
    QMap<RemoteWatchSection, QSet<QString>> changed;
    QMap<RemoteWatchSection, QSet<QString>> removed;
    std::optional<RemoteWatchedUpdate> watched;

    bool operator==(const RemoteWatchUpdate&) const = default;
};

// The ticks of one computer's watch channel folded into its current picture. A plain value; its owner
// serialises every call.
class RemoteWatchState {
public:
    // A new channel: its loop reports everything afresh. The one-shot overlay stays.
    void startChannel();
    RemoteWatchUpdate apply(const RemoteWatchTick& tick, MonotonicInstant at);
    // Lays a one-shot read over the state; false, changing nothing, when it could not answer for the
    // processes or the small files.
    bool applyOnce(const RemoteWatchTick& tick, MonotonicInstant at);

    RemoteWatchTables tables(bool includingFiles = true) const;
    std::optional<qint64> ageInTicks(MonotonicInstant at, std::chrono::nanoseconds interval) const;
    bool isAnswerable(MonotonicInstant at, std::chrono::nanoseconds interval) const;

    const RemoteWatchItems& items() const { return m_items; }
    std::optional<qint64> lastTick() const { return m_lastTick; }
    std::optional<qint64> lastCompleteTick() const { return m_lastCompleteTick; }
    std::optional<MonotonicInstant> lastCompleteAt() const { return m_lastCompleteAt; }
    bool hasListedInFull() const { return m_hasListedInFull; }
    const QHash<QString, RemoteWatchedFolder>& watchedFolders() const { return m_watchedFolders; }
    const QHash<QString, RemoteWatchedStat>& watchedFiles() const { return m_watchedFiles; }

private:
    struct Overlay {
        RemoteWatchItems items;
        MonotonicInstant at;
    };
    RemoteWatchedUpdate applyWatched(const RemoteWatchTick& tick, const RemoteWatchedTick& watched, bool isFirst);

    struct SectionKeys {
        QMap<RemoteWatchSection, QSet<QString>> sets;
        // What the sets were given, so that they are emptied without a walk over their tables.
        std::vector<std::pair<RemoteWatchSection, QString>> added;

        void insert(RemoteWatchSection section, const QString& key);
        // Empties the sets in place where nothing else holds them; starts anew where something does.
        void recycle();
        // The sets that hold keys, shared.
        QMap<RemoteWatchSection, QSet<QString>> share();
    };

    RemoteWatchItems m_items;
    std::optional<qint64> m_lastTick;
    std::optional<qint64> m_lastCompleteTick;
    std::optional<MonotonicInstant> m_lastCompleteAt;
    bool m_hasListedInFull = false;
    QHash<QString, RemoteWatchedFolder> m_watchedFolders;
    QHash<QString, RemoteWatchedStat> m_watchedFiles;
    std::optional<Overlay> m_overlay;
    // The latest update's changed and removed keys, shared with it. Most ticks name a key or two in a section or
    // two, and new tables cost more than the keys: once the update has let go of them, the next tick refills
    // them in place.
    SectionKeys m_changedKeys;
    SectionKeys m_removedKeys;
};

} // namespace corvane
