/*
 * Folds a channel's ticks into its current picture and reports what a tick changed. `apply` merges
 * the item records into `m_items` and passes the watch-list part to `applyWatched`, which keeps
 * folders and files apart from them. `applyOnce` lays a separate read beside this state, and
 * `tables` combines the two without altering either, until a tick that answers for the processes
 * drops the overlay. `startChannel` must come before a new loop's first tick, or that tick is
 * merged with the old loop's items.
 */
#include "CorvaneCore/Mirror/RemoteWatchState.h"

#include <array>

namespace corvane {

// "/a/b" gives "/a", "/a" gives "/", and "a" gives itself.
QString RemoteFolderPath::parent(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return path;
    if (slash == 0) return QStringLiteral("/");
    return path.left(slash);
}

namespace {

// A set that held more than this many keys is not kept: refilled in place it would keep its size.
constexpr qsizetype recycledKeys = 64;

} // namespace

void RemoteWatchState::SectionKeys::insert(RemoteWatchSection section, const QString& key) {
    sets[section].insert(key);
    added.emplace_back(section, key);
}

void RemoteWatchState::SectionKeys::recycle() {
    // Still held by an earlier update, or grown large: this tick starts anew.
    if (!sets.isDetached() || qsizetype(added.size()) > recycledKeys) {
        sets = {};
        added.clear();
        return;
    }
    // The map may be free while a reader still holds a copy of one section's set. Removing keys
    // from that set would first copy it whole, so an empty one takes its place.
    for (QSet<QString>& set : sets)
        if (!set.isDetached()) set = QSet<QString>();
    for (const auto& [section, key] : added) {
        const auto set = sets.find(section);
        if (set != sets.end()) set->remove(key);
    }
    added.clear();
}

QMap<RemoteWatchSection, QSet<QString>> RemoteWatchState::SectionKeys::share() {
    // `recycle` leaves emptied sets behind to be refilled. Those not refilled go here, so an
    // update names only sections with keys.
    sets.removeIf([](const auto& entry) { return entry.value().isEmpty(); });
    return sets;
}

void RemoteWatchState::startChannel() {
    m_items.clear();
    m_lastTick.reset();
    m_lastCompleteTick.reset();
    m_lastCompleteAt.reset();
    m_hasListedInFull = false;
    m_watchedFolders.clear();
    m_watchedFiles.clear();
}

RemoteWatchUpdate RemoteWatchState::apply(const RemoteWatchTick& tick, MonotonicInstant at) {
    RemoteWatchUpdate update;
    update.tick = tick.number;
    update.isComplete = tick.isComplete;
    update.isFull = tick.isFull;
    // Read before `m_lastTick` is set below, since a channel's first tick is known by its absence.
    const bool isFirst = !m_lastTick.has_value();
    m_changedKeys.recycle();
    m_removedKeys.recycle();

    // Each section's table found once a tick rather than once a record. Taken only after `m_items` detached, and
    // forgotten whenever a section is added, which may move the others.
    std::array<QHash<QString, QString>*, allRemoteWatchSections.size()> tables{};
    const auto itemsOf = [&](RemoteWatchSection section) -> QHash<QString, QString>& {
        auto& table = tables[static_cast<size_t>(section)];
        if (!table) {
            auto found = m_items.find(section);
            if (found == m_items.end()) {
                tables.fill(nullptr);
                found = m_items.insert(section, {});
            }
            table = &*found;
        }
        return *table;
    };
    for (const RemoteWatchChange& change : tick.changes) {
        const RemoteWatchSection section = change.section();
        // These two sections go to `applyWatched`, and are ignored when the tick has no watch-list
        // part.
        if (section == RemoteWatchSection::dir || section == RemoteWatchSection::files) continue;
        if (const auto* set = change.asSet()) {
            auto& items = itemsOf(section);
            // One lookup for a key already there, the common case of a growing transcript.
            const auto found = items.find(set->key);
            if (found != items.end()) {
                // A repeated value is not a change, so a full listing that finds everything as it
                // was reports no keys.
                if (*found == set->value) continue;
                *found = set->value;
            } else {
                items.insert(set->key, set->value);
            }
            m_changedKeys.insert(section, set->key);
        } else {
            // A removal looks the section up without adding it, so `m_items` gains no empty table.
            // A key that is not held is not reported as removed.
            auto& table = tables[static_cast<size_t>(section)];
            if (!table) {
                const auto found = m_items.find(section);
                if (found == m_items.end()) continue;
                table = &*found;
            }
            if (!table->remove(change.key())) continue;
            m_removedKeys.insert(section, change.key());
        }
    }
    // Shared only after the last insert: adding a key to a set the update already holds would copy
    // that set.
    update.changed = m_changedKeys.share();
    update.removed = m_removedKeys.share();
    if (tick.watched) update.watched = applyWatched(tick, *tick.watched, isFirst);
    m_lastTick = tick.number;
    // Sections that do not answer for the processes may have failed and the tick still counts
    // here.
    if (tick.processesAreComplete()) {
        m_lastCompleteTick = tick.number;
        m_lastCompleteAt = at;
        if (m_overlay) {
            m_overlay.reset();
            update.droppedOverlay = true;
        }
    }
    // A full tick whose listing failed leaves the flag unset, so a later full tick can still be
    // the authoritative one.
    if (tick.isFull && tick.listingIsComplete() && !m_hasListedInFull) {
        m_hasListedInFull = true;
        update.isAuthoritative = true;
    }
    return update;
}

RemoteWatchedUpdate RemoteWatchState::applyWatched(const RemoteWatchTick& tick, const RemoteWatchedTick& watched,
                                                   bool isFirst) {
    RemoteWatchedUpdate update;
    update.isFirstOfChannel = isFirst;
    update.dirsGeneration = watched.dirsGeneration;
    update.filesGeneration = watched.filesGeneration;
    const bool filesFailed = tick.failed.contains(RemoteWatchSection::files);
    const bool dirFailed = tick.failed.contains(RemoteWatchSection::dir);
    QSet<QString> gone;
    // Under these folders a removal does not prove that the entry is gone: with "/a" missing, a
    // removal of "/a/b" is left out of `removedEntries`.
    for (const QStringList* list : {&watched.deniedFolders, &watched.missing, &watched.unwatchedFolders})
        for (const QString& folder : *list) gone.insert(folder);

    for (const RemoteWatchChange& change : tick.changes) {
        const RemoteWatchSection section = change.section();
        if (section == RemoteWatchSection::dir) {
            if (const auto* set = change.asSet()) {
                // A value that does not read as a stat is passed over, so a name in
                // `changedEntries` has its stat in `entryStats`.
                if (const auto stat = RemoteWatchedStat::read(set->value)) {
                    update.changedEntries.append(set->key);
                    update.entryStats.insert(set->key, *stat);
                }
            } else if (!dirFailed && (gone.isEmpty() || !gone.contains(RemoteFolderPath::parent(change.key())))) {
                // A folder that could not be read must never look emptied.
                update.removedEntries.append(change.key());
            }
        } else if (section == RemoteWatchSection::files) {
            if (const auto* set = change.asSet()) {
                if (const auto stat = RemoteWatchedStat::read(set->value)) {
                    m_watchedFiles.insert(set->key, *stat);
                    update.changedFiles.append(set->key);
                    update.fileStats.insert(set->key, *stat);
                }
            } else {
                m_watchedFiles.remove(change.key());
                update.removedFiles.append(change.key());
            }
        }
    }
    // The order matters from here on. A baseline puts in a new record, a count then adjusts a
    // record already held and is dropped for an unknown folder, and a missing folder replaces
    // whatever the baselines gave.
    for (auto it = watched.baselines.cbegin(); it != watched.baselines.cend(); ++it)
        m_watchedFolders.insert(it.key(), RemoteWatchedFolder{it.value(), tick.number, false});
    for (auto it = watched.counts.cbegin(); it != watched.counts.cend(); ++it) {
        const auto found = m_watchedFolders.find(it.key());
        if (found != m_watchedFolders.end()) found->entryCount = it.value();
    }
    for (const QString& folder : watched.missing) m_watchedFolders.insert(folder, RemoteWatchedFolder{{}, {}, true});
    // A baseline in the same tick outweighs the unwatching, so a folder dropped and taken up again
    // stays. A readable stat does the same for a file below.
    for (const QString& folder : watched.unwatchedFolders)
        if (!watched.baselines.contains(folder)) m_watchedFolders.remove(folder);
    for (const QString& file : watched.unwatchedFiles)
        if (!update.changedFiles.contains(file)) m_watchedFiles.remove(file);

    update.filesAnswered = !filesFailed;
    update.baselines = watched.baselines;
    update.counts = watched.counts;
    update.missing = watched.missing;
    update.unframed = watched.unframed;
    update.denied = watched.deniedFolders + watched.deniedFiles;
    update.unwatched = watched.unwatchedFolders + watched.unwatchedFiles;
    return update;
}

bool RemoteWatchState::applyOnce(const RemoteWatchTick& tick, MonotonicInstant at) {
    if (!tick.processesAreComplete() || !tick.registerIsComplete()) return false;
    RemoteWatchItems items;
    for (const RemoteWatchChange& change : tick.changes)
        if (const auto* set = change.asSet()) items[set->section].insert(set->key, set->value);
    m_overlay = Overlay{std::move(items), at};
    return true;
}

RemoteWatchTables RemoteWatchState::tables(bool includingFiles) const {
    RemoteWatchItems items = m_items;
    if (!includingFiles) items.remove(RemoteWatchSection::file);
    if (m_overlay) {
        for (RemoteWatchSection section : allRemoteWatchSections) {
            if (section == RemoteWatchSection::file || section == RemoteWatchSection::dir
                || section == RemoteWatchSection::files)
                continue;
            // The overlay replaces these sections whole. One it has nothing for becomes empty, so
            // a process the one-shot read did not find disappears.
            items.insert(section, m_overlay->items.value(section));
        }
        if (includingFiles) {
            // Files are merged instead: the overlay's value wins for a key it holds, and the other
            // files stay.
            const auto overlaid = m_overlay->items.constFind(RemoteWatchSection::file);
            if (overlaid != m_overlay->items.cend()) {
                auto& files = items[RemoteWatchSection::file];
                for (auto it = overlaid->cbegin(); it != overlaid->cend(); ++it) files.insert(it.key(), it.value());
            }
        }
    }
    RemoteWatchTables tables = RemoteWatchTables::fromItems(items);
    tables.dirs = m_watchedFolders;
    tables.watchedFiles = m_watchedFiles;
    return tables;
}

// The greater of two measures: time catches a loop gone silent, tick numbers one that still ticks
// while its process sections fail. At an interval of 2 s, with tick 10 the last complete one, 7 s
// old, and tick 12 the latest, they give 3 and 2, so the age is 3.
std::optional<qint64> RemoteWatchState::ageInTicks(MonotonicInstant at, std::chrono::nanoseconds interval) const {
    if (!m_lastTick || !m_lastCompleteTick || !m_lastCompleteAt || interval.count() <= 0) return std::nullopt;
    const qint64 byTime = (at - *m_lastCompleteAt) / interval;
    return std::max(byTime, *m_lastTick - *m_lastCompleteTick);
}

// A fresh overlay is enough by itself. At an interval of 2 s, one 7 s old counts 3 intervals and
// answers; at 8 s it counts 4, and the channel's own age decides.
bool RemoteWatchState::isAnswerable(MonotonicInstant at, std::chrono::nanoseconds interval) const {
    if (m_overlay && interval.count() > 0 && (at - m_overlay->at) / interval < 4) return true;
    const auto age = ageInTicks(at, interval);
    return age && *age < 4;
}

} // namespace corvane
