/*
 * Applies each tick from the remote watch to the mirror, then saves and announces the result.
 * receive merges the tick into m_watch, brings folders, listings and small files in m_table and
 * m_copies into line with it, and ends with finishChange, a possible sync and a look at the pace.
 * The steps share flags on m_copies: paths and listings noted along the way are gathered there and
 * taken once near the end. Absence counts as removal only under strict conditions, since a failed
 * or partial answer also leaves files out. Saves run through one deadline that markDirty can only
 * bring forward, and save clears it.
 */
#include "CorvaneCore/Mirror/Mirror.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneCore/Mirror/RemoteFileWatcher.h"
#include "CorvaneCore/RemoteMachines/RemoteProcessSnapshot.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"

namespace corvane {

namespace {

// noteListing turns such a path away before it reaches the table.
bool breaksLines(const QString& path) {
    return path.contains(u'\t') || path.contains(u'\n') || path.contains(u'\r');
}

// One failed section is enough: receive then stores no process reading, leaves m_channelFailures
// as it was and does not judge the pace.
bool anyProcessSectionFailed(const RemoteWatchTick& tick) {
    for (const auto section : processSections)
        if (tick.failed.contains(section)) return true;
    return false;
}

} // namespace

void Mirror::receive(const RemoteWatchTick& tick) {
    const auto at = now();
    m_awaitingTick.clear();
    m_lastTickNumber = tick.number;
    m_lastTickWasFull = tick.isFull;
    if (tick.loop) m_channelLoop = tick.loop;
    // The interval the channel reports replaces the one held here. A pace asked for counts as
    // granted only when the reported interval equals it; a tick still at the old pace leaves the
    // request standing.
    if (tick.pace) {
        const auto interval = WatchChannel::interval(*tick.pace);
        if (!m_channelInterval || *m_channelInterval != interval) setChannelInterval(interval);
        if (m_paceAsked && m_paceAsked->first == interval) m_paceAsked.reset();
    }
    const auto update = m_watch.apply(tick, at);
    m_projectFiles->receive(update);

    // The cached tables outlive ticks that touch only the file section, which can be frequent and
    // large. Three changed files and nothing else reuse the cache; one non-empty change or removal
    // in another section rebuilds it, as does a dropped overlay.
    bool rebuild = update.droppedOverlay || !m_cachedTables;
    for (auto it = update.changed.cbegin(); !rebuild && it != update.changed.cend(); ++it)
        rebuild = it.key() != RemoteWatchSection::file && !it->isEmpty();
    for (auto it = update.removed.cbegin(); !rebuild && it != update.removed.cend(); ++it)
        rebuild = it.key() != RemoteWatchSection::file && !it->isEmpty();
    if (rebuild) m_cachedTables = m_watch.tables(false);
    // Never empty here, because a missing cache forces the rebuild above.
    const RemoteWatchTables& tables = *m_cachedTables;

    const bool processesAnswered = !anyProcessSectionFailed(tick);
    if (processesAnswered) {
        storeReading(tables, m_channelInterval.value_or(m_pace.wanted()));
        m_hostingCast->send(HostingTick::fromTables(tables));
        m_channelFailures = 0;
    } else {
        m_snapshot->noteIncompleteTick();
    }

    noteResolved(tick.resolved);
    // Must come before the changes are walked: the removals there ask the table which folders are
    // denied, and that has to include what this tick reports.
    noteFolders(tick);
    for (const auto& change : tick.changes) {
        if (change.section() != RemoteWatchSection::file) continue;
        if (const auto* set = change.asSet()) {
            if (const auto stat = RemoteFileStat::read(set->value)) noteListing(set->key, *stat);
        } else {
            const QString path = MirrorPath::normalized(change.key());
            // A file under a folder that cannot be entered drops out of the listing even if it
            // still exists, so its copy is kept.
            const bool denied = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
                return state.isDenied(path);
            });
            if (!denied) m_copies->remove(path);
        }
    }

    // With the section failed, the merged small files cannot be taken as the whole set. What did
    // arrive is written and nothing is dropped; otherwise reconcileSmallFiles also drops what is
    // missing.
    if (tick.failed.contains(RemoteWatchSection::small)) {
        for (const auto& change : tick.changes)
            if (const auto* set = change.asSet(); set && set->section == RemoteWatchSection::small)
                m_copies->writeSmall(MirrorPath::normalized(set->key), set->value);
    } else {
        reconcileSmallFiles(tables.smallFiles);
    }

    const bool filesAnswered = !tick.failed.contains(RemoteWatchSection::file);
    // Only here is a file removed for merely being absent, so the tick must be full, the update
    // authoritative and the file section answered. If the table holds a, b and c and the listing
    // has a and c, then b goes, unless it is denied or retired.
    if (update.isAuthoritative && tick.isFull && filesAnswered) {
        QSet<QString> present;
        const auto listedFiles = m_watch.tables(true).files;
        for (auto it = listedFiles.cbegin(); it != listedFiles.cend(); ++it)
            present.insert(MirrorPath::normalized(it.key()));
        // Small files arrive in their own section; without adding them, one missing from the file
        // listing would be taken for gone.
        for (auto it = tables.smallFiles.cbegin(); it != tables.smallFiles.cend(); ++it)
            present.insert(MirrorPath::normalized(it.key()));
        // Paths are gathered first and removed after the read ends, so state.files is not being
        // walked while copies are removed.
        const auto gone = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
            QStringList paths;
            for (auto it = state.files.cbegin(); it != state.files.cend(); ++it)
                if (!present.contains(it.key()) && !state.isDenied(it.key()) && !state.isRetired(it.key()))
                    paths.append(it.key());
            return paths;
        });
        for (const auto& path : gone) m_copies->remove(path);
    }
    // Once a complete listing is on record, a later failure raises no stop here.
    if (tick.isFull && !filesAnswered && !m_listingFailed &&
        !m_table->read([](const MirrorState& state, const MirrorLayout&) { return state.hasCompleteListing; })) {
        // Nothing is copied without a whole listing: say so once, and in the window until one comes.
        m_listingFailed = true;
        qCCritical(Log::remote, "mirror %s: the computer's listing of the agents' folders failed; nothing is copied "
                                "until one succeeds",
                   qUtf8Printable(logId()));
        noteStopped(QStringLiteral("the agents' folders there could not be listed"));
    }
    if (tick.isFull && filesAnswered) {
        // The exchange lowers the flag and tells whether it was up. Without that test every good
        // full tick would wipe a stop reason set for something else.
        if (std::exchange(m_listingFailed, false)) noteStopped(std::nullopt);
        noteCompleteListing();
        const bool listed = m_table->read([](const MirrorState& state, const MirrorLayout&) {
            return state.listedSinceLoad;
        });
        if (!listed) m_table->change(false, [](MirrorState& state) { state.listedSinceLoad = true; });
    }

    finishChange();
    // The flag is lowered only after this test, so listings noted in this tick ask for a sync once
    // and a later tick without news does not repeat it.
    if (m_copies->listingsChanged || m_syncLeftWork) scheduleSync();
    m_copies->listingsChanged = false;
    // After the batch this tick began, if any: the next tick's appends find a channel waiting.
    keepSpareFetch();

    // A failed process section could make running agents look absent, so the pace is judged only
    // on a full answer. noteTick comes before wanted() is compared, so the comparison reflects
    // this tick.
    if (processesAnswered) {
        const bool live = WatchChannel::agentsAreLive(tables, WatchChannel::codexLockFolders(
                                                                  m_session ? &*m_session : nullptr));
        m_pace.noteTick(true, live);
        if (!m_channelInterval || *m_channelInterval != m_pace.wanted()) startPaceTask();
    }
}

// Called on every tick but logs only when the map differs from the last one, which keeps the log
// from repeating the same roots.
void Mirror::noteResolved(const QMap<QString, QString>& resolved) {
    if (resolved == m_resolvedRoots) return;
    m_resolvedRoots = resolved;
    for (auto it = resolved.cbegin(); it != resolved.cend(); ++it)
        qCInfo(Log::remote, "mirror %s: %s is %s there", qUtf8Printable(logId()),
               qUtf8Printable(Log::privateText(it.key())), qUtf8Printable(Log::privateText(it.value())));
}

void Mirror::noteFolders(const RemoteWatchTick& tick) {
    QSet<QString> denied;
    for (const auto& folder : tick.denied) denied.insert(MirrorPath::normalized(folder));
    QSet<QString> existing;
    for (const auto& folder : tick.folders) existing.insert(MirrorPath::normalized(folder));
    const auto [oldDenied, oldExisting] = m_table->read([](const MirrorState& state, const MirrorLayout&) {
        return std::make_pair(state.deniedFolders, state.existingFolders);
    });
    // A partial tick can add folders but not take them away; only a full one with the file section
    // answered replaces the sets. With A and B denied before and C reported now, partial gives A,
    // B and C, while full gives C alone.
    const bool partial = !tick.isFull || tick.failed.contains(RemoteWatchSection::file);
    const QSet<QString> newDenied = partial ? oldDenied | denied : denied;
    const QSet<QString> newExisting = partial ? oldExisting | existing : existing;
    if (newDenied == oldDenied && newExisting == oldExisting) return;
    m_table->change(true, [&](MirrorState& state) {
        state.deniedFolders = newDenied;
        state.existingFolders = newExisting;
    });
    // The denied set decides which absences count as removals, so a change to it is saved without
    // delay; a change to existing folders alone can wait for the routine save.
    if (newDenied != oldDenied) {
        qCInfo(Log::remote, "mirror %s: %lld folders there cannot be entered; nothing under them is taken for gone",
               qUtf8Printable(logId()), static_cast<long long>(newDenied.size()));
        markDirty(SaveUrgency::immediate);
    } else {
        markDirty(SaveUrgency::routine);
    }
}

// Records the latest inode, size and modified time of a remote file, adding an entry if the path
// is new. Paths that match no layout pattern are ignored.
void Mirror::noteListing(const QString& given, const RemoteFileStat& stat) {
    if (breaksLines(given)) return;
    const QString path = MirrorPath::normalized(given);
    const MirrorState::Stat listed{stat.inode, stat.size, double(stat.modified)};
    struct Found {
        std::optional<QString> kind;
        std::optional<MirrorState::Stat> listed;
        bool exists = false;
    };
    const Found found = m_table->read([&](const MirrorState& state, const MirrorLayout& layout) {
        Found result;
        if (const auto match = layout.match(path)) result.kind = match->pattern.kind;
        if (const auto it = state.files.constFind(path); it != state.files.cend()) {
            result.exists = true;
            result.listed = it->listed;
        }
        return result;
    });
    if (!found.kind) return;
    // An unchanged stat ends here, so it asks for no sync and leaves the failure count alone. A
    // file grown from 100 to 140 bytes differs in size and goes on.
    if (found.listed && *found.listed == listed) return;
    m_table->change(!found.exists, [&](MirrorState& state) {
        // Looked up afresh, as an iterator from the earlier read must not be carried into the
        // change.
        auto it = state.files.find(path);
        if (it == state.files.end()) {
            MirrorState::Entry entry;
            entry.kind = *found.kind;
            it = state.files.insert(path, entry);
        }
        it->listed = listed;
        // A file that has changed starts again with no failures against it.
        it->failures = 0;
    });
    m_copies->listingsChanged = true;
    markDirty(SaveUrgency::routine);
}

// Takes effect once: the first whole listing fixes which files the first sync must wait for. The
// flag is tested in a plain read, then again inside the change, where the decision is made.
void Mirror::noteCompleteListing() {
    const bool has = m_table->read([](const MirrorState& state, const MirrorLayout&) { return state.hasCompleteListing; });
    if (has) return;
    const bool set = m_table->change(false, [](MirrorState& state) {
        if (state.hasCompleteListing) return false;
        state.hasCompleteListing = true;
        bool marked = false;
        for (auto it = state.files.begin(); it != state.files.end(); ++it) {
            // Awaited are only listed files that still lag behind. Of a small file, a caught-up
            // one, a denied one and one that is behind, just the last is marked.
            if (it->kind == MirrorKind::small || !it->listed || it->isCaughtUp() || state.isRetired(it.key()) ||
                state.isDenied(it.key()))
                continue;
            it->awaitedByFirstSync = true;
            marked = true;
        }
        // Nothing marked means nothing to wait for, so the first sync is done in the same change.
        if (!marked) state.isFirstSyncDone = true;
        return true;
    });
    if (!set) return;
    // Every known path is queued as changed, and the finishChange that follows in receive
    // announces them all.
    m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        for (auto it = state.files.cbegin(); it != state.files.cend(); ++it) m_copies->changedPaths.insert(it.key());
    });
    markDirty(SaveUrgency::immediate);
    qCInfo(Log::remote, "mirror %s: a complete listing has arrived", qUtf8Printable(logId()));
}

// The first sync is done when a complete listing exists and no entry is still awaited. The
// condition is checked in a read, so the usual case changes nothing, and once more inside the
// change that sets the flag.
void Mirror::settleFirstSync() {
    const auto settles = [](const MirrorState& state) {
        if (!state.hasCompleteListing || state.isFirstSyncDone) return false;
        for (const auto& entry : state.files)
            if (entry.awaitedByFirstSync) return false;
        return true;
    };
    if (!m_table->read([&](const MirrorState& state, const MirrorLayout&) { return settles(state); })) return;
    const bool set = m_table->change(false, [&](MirrorState& state) {
        if (!settles(state)) return false;
        state.isFirstSyncDone = true;
        return true;
    });
    if (!set) return;
    markDirty(SaveUrgency::immediate);
    qCInfo(Log::remote, "mirror %s: first sync done", qUtf8Printable(logId()));
}

// Expects the whole set of small files: given ones are written, and entries holding small content
// that are not in it are dropped, save for retired or denied paths. An empty map therefore drops
// all the rest.
void Mirror::reconcileSmallFiles(const QHash<QString, QString>& smallFiles) {
    // Keys that normalize to the same path collapse into one entry, the last one visited winning.
    QMap<QString, QString> normalized;
    for (auto it = smallFiles.cbegin(); it != smallFiles.cend(); ++it)
        normalized.insert(MirrorPath::normalized(it.key()), it.value());
    for (auto it = normalized.cbegin(); it != normalized.cend(); ++it) m_copies->writeSmall(it.key(), it.value());
    const auto dropped = m_table->read([&](const MirrorState& state, const MirrorLayout&) {
        QStringList paths;
        for (auto it = state.files.cbegin(); it != state.files.cend(); ++it)
            if (it->small && !normalized.contains(it.key()) && !state.isRetired(it.key()) &&
                !state.isDenied(it.key()))
                paths.append(it.key());
        return paths;
    });
    for (const auto& path : dropped) m_copies->dropSmall(path);
}

void Mirror::noteBatch(qint64 bytes, double seconds) {
    // Short transfers say little about speed: 262143 bytes are ignored, 262144 count. The negated
    // test also rejects a NaN duration, not just zero and below. A seventh sample pushes out the
    // oldest.
    if (bytes < 262144 || !(seconds > 0)) return;
    m_rates.append({bytes, seconds});
    while (m_rates.size() > 6) m_rates.removeFirst();
}

// Same limits as noteBatch, but kept in a list of its own so the two kinds of rate do not mix.
void Mirror::noteLink(qint64 bytes, double seconds) {
    if (bytes < 262144 || !(seconds > 0)) return;
    m_linkRates.append({bytes, seconds});
    while (m_linkRates.size() > 6) m_linkRates.removeFirst();
}

void Mirror::finishChange() {
    // Comes first so that a first sync completed by this change is already in the state saved and
    // published below.
    settleFirstSync();
    // The set is emptied as it is taken, so a path noted from here on belongs to the next round.
    const QSet<QString> changed = std::exchange(m_copies->changedPaths, {});
    if (m_copies->copiesChanged && !changed.isEmpty()) save();
    m_announcer->announce(changed, m_clock->now());
    publishProgress();
}

void Mirror::publishProgress() {
    const quint64 changes = m_table->changes();
    // Sends only when the table's change count or the stop reason has moved since the last send;
    // the first call always sends, having no count to compare.
    if (m_progressGeneration && *m_progressGeneration == changes && m_progressStopped == m_stopped) return;
    m_progressGeneration = changes;
    m_progressStopped = m_stopped;
    MirrorProgress progress = Mirror::progress(m_table->snapshot());
    // The stop reason lives outside the table, so the snapshot cannot supply it.
    progress.stopped = m_stopped;
    m_progressCast.send(progress);
}

void Mirror::noteStopped(std::optional<QString> why) {
    if (m_stopped == why) return;
    m_stopped = std::move(why);
    publishProgress();
}

// Sets or brings forward the one pending save; an urgency other than routine or soon means no
// delay.
void Mirror::markDirty(SaveUrgency urgency) {
    std::chrono::nanoseconds delay{0};
    if (urgency == SaveUrgency::routine) delay = m_tuning.routineSave;
    if (urgency == SaveUrgency::soon) delay = m_tuning.soonSave;
    const auto due = now() + delay;
    // The deadline never moves later, so steady changes cannot put a save off for good. With one
    // due at 30, a request for 50 is dropped and a request for 5 replaces it.
    if (m_saveDue && *m_saveDue <= due) return;
    m_saveDue = due;
    if (m_saveTask) m_saveTask->cancel();
    // A fresh source for each sleeper: cancelling the old one leaves the new token untouched.
    m_saveTask.emplace();
    startDetached(saveAfter(due, m_saveTask->token()));
}

QCoro::Task<void> Mirror::saveAfter(MonotonicInstant due, CancellationToken token) {
    const auto alive = m_lifetime.watch();
    auto clock = m_clock;
    auto sleeping = clock->sleepUntil(due, token);
    const bool slept = co_await std::move(sleeping);
    // The mirror may have been destroyed during the sleep, so alive is asked before any member is
    // used.
    if (alive.isGone() || !slept || token.isCancelled()) co_return;
    if (m_saveDue) save();
}

// Clears the deadline as well as the task; a deadline left behind would make markDirty turn away
// later requests.
void Mirror::cancelSave() {
    if (m_saveTask) m_saveTask->cancel();
    m_saveTask.reset();
    m_saveDue.reset();
}

// Any save, whatever led to it, also covers the pending one, so that is cancelled first.
void Mirror::save() {
    cancelSave();
    m_copies->copiesChanged = false;
    // Written on a worker in the order asked; a failure is logged there.
    writeStateLater(m_writer, m_table->snapshot());
}

QCoro::Task<void> Mirror::savesWritten() {
    // The writer is captured by value, so the worker does not reach through the mirror. A save
    // that is only due is not started by this.
    auto settling = runOnWorker([writer = m_writer] { settleStateWriter(writer, false); });
    co_await std::move(settling);
}

} // namespace corvane
