/*
 * Sets up, connects, disconnects and deletes the local mirror of one other computer's files, and
 * paces the fetches and transfers that share its link. Construction loads the saved state into a
 * table, over which the file system and the copies then work. Connecting takes down the earlier
 * channel and sync, records the new session and its roots in the table, then starts a channel and
 * a sync. A one-off refresh feeds its reading through the same watch state, notes and sync
 * scheduling. Session changes raise a generation number before their first wait, so work that was
 * waiting can tell its session has ended.
 */
#include "CorvaneCore/Mirror/Mirror.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Mirror/MirrorFileSystem.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneCore/Mirror/RemoteFileWatcher.h"
#include "CorvaneCore/Mirror/RemoteWatchLists.h"
#include "CorvaneCore/Mirror/RemoteWatchRecordParser.h"
#include "CorvaneCore/Mirror/WatchChannelScript.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteMachines/RemoteProcessSnapshot.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Providers/SessionProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <limits>

namespace corvane {

namespace {

// A clock that is not owned: the system's lives as long as the program.
std::shared_ptr<WallClock> systemClock() {
    return std::shared_ptr<WallClock>(&SystemWallClock::shared(), [](WallClock*) {});
}

// The path is normalized before it is stored, so the comparison with the saved roots in
// connected() is not thrown off by two spellings of one folder.
MirrorState::Root stateRoot(const MirroredRoot& root) {
    MirrorState::Root made;
    made.provider = toRaw(root.provider);
    made.path = MirrorPath::normalized(root.path);
    for (const auto& pattern : root.patterns)
        made.patterns.append({pattern.folder(), pattern.depth(), pattern.name(), toRaw(pattern.kind())});
    return made;
}

// Linux needs both the boot time and the tick rate. With either one missing, or on another system,
// the answer is an empty start clock rather than a guessed one.
RemoteProcessSnapshot::StartClock startClockOf(const RemoteConnectReport& report) {
    if (report.isDarwin()) return RemoteProcessSnapshot::StartClock::wallClock();
    if (report.isLinux() && report.bootTime && report.clockTicks)
        return RemoteProcessSnapshot::StartClock::ticks(*report.bootTime, *report.clockTicks);
    return {};
}

} // namespace

Mirror::Factory Mirror::factory(Tuning tuning, Slimmers slimmers) {
    return [tuning, slimmers](const MachineID& machine, const QString& folder) -> std::shared_ptr<MachineMirroring> {
        auto mirror = std::make_shared<Mirror>(machine, folder, tuning, slimmers,
                                               std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500)));
        // Qt lets an object be moved only from the thread it lives on, so the move happens here,
        // on the making thread, before anyone else holds the mirror. With no application object it
        // stays where it was made.
        if (auto* application = QCoreApplication::instance(); application && mirror->thread() != application->thread())
            mirror->moveToThread(application->thread());
        return mirror;
    };
}

Mirror::Slimmers Mirror::slimmers(const QList<std::shared_ptr<const SessionProvider>>& providers) {
    // A null provider, or one without slimming, leaves no entry, so a lookup by its id finds
    // nothing rather than a null pointer.
    Slimmers found;
    for (const auto& provider : providers)
        if (provider)
            if (auto slimming = provider->storageSlimming()) found.insert(provider->id(), std::move(slimming));
    return found;
}

Mirror::Mirror(MachineID machine, QString folder, Tuning tuning, Slimmers slimmers,
               std::shared_ptr<CommandRunning> commands, std::shared_ptr<WallClock> clock)
    : m_machine(std::move(machine))
    , m_folder(std::move(folder))
    , m_announcer(MirrorWatcher::make())
    , m_snapshot(std::make_shared<RemoteProcessSnapshot>())
    , m_hostingCast(std::make_unique<HostingTickCast>())
    , m_tuning(std::move(tuning))
    , m_slimmers(std::move(slimmers))
    , m_commands(std::move(commands))
    , m_clock(clock ? std::move(clock) : systemClock()) {
    m_projectFiles = RemoteFileWatcher::make(RemoteWatchLists::make(), m_clock, 6);
    m_pace.fast = m_tuning.fastTick;
    m_pace.slow = m_tuning.slowTick;
    m_pace.calmTicks = 3;
    m_pace.agentsLive = true;
    // Seeded from the wall clock in milliseconds: 1700000000.5 seconds gives 1700000000500. A
    // mirror made later therefore starts from a higher number, as long as the clock has not been
    // set back.
    m_nextPaceGeneration = static_cast<quint64>(m_clock->now().secondsSince1970() * 1000);

    // The copies live in this subfolder while the state file sits beside it in the machine's
    // folder, which is why remove() deletes the two separately.
    const QString mirrorFolder = QDir(m_folder).filePath(QStringLiteral("mirror"));
    auto state = load(m_machine, m_folder, mirrorFolder);
    m_writer = makeStateWriter(m_machine.rawValue(), m_folder);
    m_table = std::make_shared<MirrorTable>(mirrorFolder, std::move(state));
    m_fileSystem = std::make_shared<MirrorFileSystem>(m_table);
    // Seeded from the loaded state, so a subscriber gets a value at once, even before the first
    // connection.
    m_progressCast = MirrorBroadcast<MirrorProgress>(Mirror::progress(m_table->snapshot()));
    m_copies = std::make_unique<MirrorCopies>(
        m_machine, m_table, [this](SaveUrgency urgency) { markDirty(urgency); }, [this] { return m_clockSkew; });
    // Small files' copies do not move the copy time on.
    m_copies->latestCopyTime = m_table->read([](const MirrorState& loaded, const MirrorLayout&) {
        // Copies modified at 100 and 250 beside a small file's copy at 900 give 250. Entries
        // without a copy are passed over, and with no copies at all the time stays 0.
        double latest = 0;
        for (const auto& entry : loaded.files)
            if (entry.kind != MirrorKind::small && entry.copy) latest = std::max(latest, entry.copy->modified);
        return latest;
    });
    // Posted to the thread the mirror lives on by then: the factory moves a mirror made on a worker.
    if (m_tuning.compacts) QMetaObject::invokeMethod(this, [this] { startCompactionTimer(); }, Qt::QueuedConnection);
}

Mirror::~Mirror() {
    // The reader's stream ends with its channel, and the reader then finds the mirror gone.
    if (m_channel)
        startDetached([](std::shared_ptr<RemoteChannel> channel) -> QCoro::Task<void> {
            // The channel comes in as a parameter, so the coroutine's own frame keeps it alive
            // during the close. A capture would go with the temporary lambda.
            co_await channel->close();
        }(std::move(m_channel)));
    // The run is shared with its pass, which may still be going after the mirror is destroyed, so
    // it is told through the flag and not waited for here.
    if (m_compactionRun) m_compactionRun->cancelled = true;
    dropSpareFetch();
    if (m_saveTask) m_saveTask->cancel();
    if (m_reopen) m_reopen->cancel();
    // The watcher is handed out by fileWatcher() and gitWatcher() and can outlive the mirror, so
    // the callback holding a pointer to this object is taken out.
    if (m_projectFiles) m_projectFiles->setWatchingChanged({});
    // The last state asked for is on the disk before a mirror made over the same folder reads it.
    if (m_writer) settleStateWriter(m_writer, false);
}

std::shared_ptr<FileSystemReading> Mirror::fileSystem() const {
    return m_fileSystem;
}
std::shared_ptr<FileSystemWatching> Mirror::watcher() const {
    return m_announcer;
}
std::shared_ptr<ProcessInspecting> Mirror::processInspector() const {
    return m_snapshot;
}
std::shared_ptr<RemoteFileWatcher> Mirror::fileWatcher() const {
    return m_projectFiles;
}
std::shared_ptr<GitMachineWatching> Mirror::gitWatcher() const {
    // The same object as fileWatcher(): one watcher serves both interfaces.
    return m_projectFiles;
}

Channel<MirrorProgress> Mirror::progress() {
    return m_progressCast.stream();
}
QCoro::Task<std::optional<qint64>> Mirror::bytesOnDisk() {
    // The whole folder: the computer's removal deletes its state and records with the copies.
    auto counting = runOnWorker([folder = m_folder] { return bytesUnder(folder); });
    // The worker has its own copy of the folder's path and no member is touched after the wait, so
    // the count does not depend on the mirror staying alive.
    co_return co_await std::move(counting);
}
Channel<std::monostate> Mirror::channelEnded() {
    return m_endings.stream();
}
Channel<HostingTick> Mirror::hostingTicks() {
    return m_hostingCast->stream();
}

MonotonicInstant Mirror::now() const {
    return m_clock->monotonicNow();
}

QCoro::Task<void> Mirror::connected(MirrorSession session) {
    const auto alive = m_lifetime.watch();
    // Raised before the first wait, so a refresh that is still waiting finds a different number
    // when it resumes and drops its answer.
    ++m_sessionGeneration;
    dropSpareFetch();
    co_await alive(stopChannel());
    stopSync();
    m_session = session;
    m_clockSkew = session.clockSkew;
    m_syncHalted = false;
    m_listingFailed = false;
    // What the last connection ran into does not carry over: the stop reason, the reduced retry
    // budget and the failure count all start afresh.
    noteStopped(std::nullopt);
    m_retryBudget.reset();
    m_channelFailures = 0;
    m_snapshot->setStartClock(startClockOf(session.report));

    QList<MirrorState::Root> roots;
    for (const auto& root : session.roots) roots.append(stateRoot(root));
    QMap<QString, MirrorState::Stat> executables;
    for (auto it = session.executables.cbegin(); it != session.executables.cend(); ++it) {
        const QString path = MirrorPath::normalized(it.key());
        // Two keys can normalize to one path; the first one met is kept.
        if (executables.contains(path)) continue;
        const quint64 size = it->size;
        // The size arrives unsigned and is stored signed, so it is capped: 9223372036854775808 is
        // kept as 9223372036854775807 instead of turning negative.
        executables.insert(path, {it->inode,
                                  size > quint64(std::numeric_limits<qint64>::max())
                                      ? std::numeric_limits<qint64>::max()
                                      : qint64(size),
                                  it->modifiedAt.secondsSince1970()});
    }
    // The executables are replaced on every connection, while the result tells only whether the
    // roots differ. The lists are compared in order, so the same roots in another order count as a
    // change and call for a new full listing.
    const bool rootsChanged = m_table->change(true, [&](MirrorState& state) {
        state.executables = executables;
        if (state.roots == roots) return false;
        QSet<QString> paths;
        for (const auto& root : roots) paths.insert(root.path);
        // Works out which roots are no longer followed. With roots A and B, C already retired, and
        // B and C coming in, the retired list becomes just A: C is current again and B never left.
        // A path already in the retired list keeps its older record.
        QList<MirrorState::Root> retired;
        QSet<QString> retiredPaths;
        for (const auto& root : std::as_const(state.retiredRoots))
            if (!paths.contains(root.path)) {
                retired.append(root);
                retiredPaths.insert(root.path);
            }
        for (const auto& root : std::as_const(state.roots))
            if (!paths.contains(root.path) && !retiredPaths.contains(root.path)) {
                retired.append(root);
                retiredPaths.insert(root.path);
            }
        state.retiredRoots = retired;
        state.roots = roots;
        state.hasCompleteListing = false;
        state.isFirstSyncDone = false;
        return true;
    });
    // The cached patterns were worked out under the old roots, so they are found anew when next
    // needed.
    if (rootsChanged) m_compactionPatterns.clear();
    if (rootsChanged)
        qCInfo(Log::remote, "mirror %s: its roots changed; everything is pending until a full listing",
               qUtf8Printable(logId()));
    save();
    publishProgress();

    const auto& report = session.report;
    m_projectFiles->connected(session.remote, report.runtimeFolder, report.isReady());
    m_projectFiles->setWatchingChanged([this, alive] {
        // Called from any thread: the check hops onto the main thread and ends there if the mirror went.
        QMetaObject::invokeMethod(
            this,
            [this, alive] {
                if (alive.isGone()) return;
                const bool keeps = m_projectFiles->keepsFastTick();
                // A report that changes nothing ends here, so the pace task is started only when
                // the answer flips.
                if (keeps == m_pace.watchesFiles) return;
                m_pace.watchesFiles = keeps;
                startPaceTask();
            },
            Qt::QueuedConnection);
    });
    // Read directly as well, because the callback's work is queued and would arrive only after the
    // channel below has been started.
    m_pace.watchesFiles = m_projectFiles->keepsFastTick();
    startChannel();
    scheduleSync();
}

QCoro::Task<void> Mirror::disconnected() {
    const auto alive = m_lifetime.watch();
    ++m_sessionGeneration;
    // Cleared before the wait, so whatever runs while the channel closes already finds no session.
    // The copies and the table stay, and the mirror can be read while disconnected.
    m_session.reset();
    dropSpareFetch();
    m_projectFiles->disconnected();
    co_await alive(stopChannel());
    stopSync();
    save();
}

QCoro::Task<void> Mirror::remove() {
    const auto alive = m_lifetime.watch();
    m_deleting = true;
    // Lowers the flag on every way out, the throws below included. The check keeps it from writing
    // to a mirror that was destroyed during one of the waits.
    struct Clear {
        Mirror* mirror;
        LifetimeGuard::Watch alive;
        ~Clear() {
            if (!alive.isGone()) mirror->m_deleting = false;
        }
    } clearing{this, alive};
    ++m_sessionGeneration;
    m_session.reset();
    dropSpareFetch();
    m_projectFiles->disconnected();
    co_await alive(stopChannel());
    stopSync();
    // Waited for before any file goes, since a pass still running could swap a packed copy into
    // the folder being deleted.
    co_await alive(stopCompaction());
    cancelSave();
    // No write still on its way may bring the state file back.
    auto settling = runOnWorker([writer = m_writer] { settleStateWriter(writer, true); });
    co_await alive(std::move(settling));
    m_snapshot->clear();
    // The table is emptied before the files are removed, so it lists no copy whose file is already
    // gone. This also holds when a removal below fails, which is why progress is published before
    // each throw.
    m_table->change(true, [&](MirrorState& state) { state = MirrorState::fresh(m_machine.rawValue()); });
    m_copies->copyNames.reset();
    m_copies->changedPaths.clear();
    m_copies->copiesChanged = false;
    m_compactionRefused.clear();
    m_compactionPatterns.clear();

    const QString mirrorFolder = m_table->mirrorFolder();
    // exists() follows links and answers false for one whose target is gone, so the link itself is
    // tested too.
    if (QFileInfo(mirrorFolder).exists() || QFileInfo(mirrorFolder).isSymLink()) {
        // A link or a plain file in the folder's place is removed by itself, leaving a link's
        // target untouched. Only a real folder is emptied recursively.
        const bool removed = QFileInfo(mirrorFolder).isSymLink() || !QFileInfo(mirrorFolder).isDir()
                                 ? QFile::remove(mirrorFolder)
                                 : QDir(mirrorFolder).removeRecursively();
        if (!removed) {
            publishProgress();
            throw RemoteError::refused(QStringLiteral("the mirror's copies could not be removed"));
        }
    }
    const QString stateFile = QDir(m_folder).filePath(stateFileName);
    // A state file that was never written is no failure; only one that is there and cannot be
    // removed is.
    if (QFileInfo(stateFile).exists() && !QFile::remove(stateFile)) {
        publishProgress();
        throw RemoteError::refused(QStringLiteral("the mirror's state file could not be removed"));
    }
    publishProgress();
    qCInfo(Log::remote, "mirror %s: deleted", qUtf8Printable(logId()));
}

// Runs a one-tick script beside the open channel and takes its last tick as if the channel had
// sent it. Throws when there is no session, when the script is refused, or when the answer holds
// no complete tick.
QCoro::Task<void> Mirror::refreshNow() {
    const auto alive = m_lifetime.watch();
    if (!m_session) throw RemoteError::notConnected();
    const qint64 generation = m_sessionGeneration;
    // The open channel's interval, or the pace wanted now when no channel has one.
    const auto tick = m_channelInterval.value_or(m_pace.wanted());
    std::optional<WatchChannelScript> script;
    try {
        script.emplace(WatchChannel::parameters(*m_session, WatchChannel::Seconds(tick), 0, 0), true,
                       RemoteToken::make(QStringLiteral("CORVANE_WATCH_")));
    } catch (const WatchChannel::Refusal& refusal) {
        throw RemoteError::refused(refusal.description());
    } catch (const WatchChannelScript::Refusal& refusal) {
        throw RemoteError::refused(refusal.description());
    }
    // Held in a local, because the session can be reset while the run is waited for.
    auto remote = m_session->remote;
    auto running = remote->run(script->script, m_tuning.onceTimeout, 16 * 1024 * 1024);
    const RemoteRunResult result = co_await alive(std::move(running));
    // The session may have ended or been replaced during the wait. Its answer would then describe
    // an earlier connection, so nothing of it is applied.
    if (m_sessionGeneration != generation || !m_session) throw RemoteError::notConnected();
    auto parser = WatchChannel::parser(*script);
    const auto ticks = parser.feed(result.output);
    if (ticks.isEmpty()) throw RemoteError::unreadable(QStringLiteral("the computer's one-tick read printed no tick"));
    const RemoteWatchTick& last = ticks.last();
    if (!m_watch.applyOnce(last, now()))
        throw RemoteError::unreadable(QStringLiteral("the computer's one-tick read was incomplete"));
    const auto tables = m_watch.tables(false);
    m_cachedTables = tables;
    m_awaitingTick.clear();
    storeReading(tables, tick);
    m_hostingCast->send(HostingTick::fromTables(tables));
    noteResolved(last.resolved);
    noteFolders(last);
    // Only entries set in the file section whose value reads as a file stat reach the listing;
    // other changes are passed over.
    for (const auto& change : last.changes)
        if (const auto* set = change.asSet(); set && set->section == RemoteWatchSection::file)
            if (const auto stat = RemoteFileStat::read(set->value)) noteListing(set->key, *stat);
    reconcileSmallFiles(tables.smallFiles);
    finishChange();
    // Comes last, so that the sync plans from the listing just noted.
    scheduleSync();
}

QCoro::Task<void> Mirror::setViewerAttached(bool attached) {
    m_viewerAttached = attached;
    // Batches that fetch at once split the viewer's share between them.
    const auto batchShare = attached ? linkShare() : std::nullopt;
    // With a share of 6 MB a second and three batches, each gets 2 MB. A batch that is probing the
    // link keeps its own rate but still counts in the division. With no viewer, or no known share,
    // the rate is cleared.
    for (const BatchPace& batch : std::as_const(m_batchPaces))
        if (!batch.probing)
            batch.pace->setRate(batchShare ? std::optional<double>(*batchShare / double(m_batchPaces.size()))
                                           : std::nullopt);
    // Transfers are not split like batches: each one gets the whole share.
    const auto share = m_viewerAttached ? linkShare() : std::nullopt;
    for (const auto& pace : std::as_const(m_transferPaces)) pace->setRate(share);
    co_return;
}

QCoro::Task<void> Mirror::setHostsSessions(bool hosts) {
    const auto alive = m_lifetime.watch();
    // Set before the wait, so that keepPace() already decides with the new value.
    m_pace.hostsSessions = hosts;
    co_await alive(keepPace());
}

QCoro::Task<std::optional<TransferPace>> Mirror::beginTransfer(qint64 allowance) {
    const auto rate = m_viewerAttached ? linkShare() : std::nullopt;
    auto pace = std::make_shared<OutputPace>(rate, allowance);
    // Kept in the list so that a viewer coming or going later changes the rate of a running
    // transfer. It stays there until endTransfer() is given the same pointer.
    m_transferPaces.append(pace);
    // The link's share is answered even when no viewer is attached and the pace itself was made
    // without a rate.
    co_return TransferPace{pace, linkShare()};
}

QCoro::Task<void> Mirror::endTransfer(std::shared_ptr<OutputPace> pace) {
    // Matched by identity, so a pace that is not in the list, or was already ended, removes
    // nothing.
    m_transferPaces.removeIf([&](const std::shared_ptr<OutputPace>& held) { return held == pace; });
    co_return;
}

QCoro::Task<QMap<QString, QString>> Mirror::physicalRoots() {
    QMap<QString, QString> roots = m_resolvedRoots;
    co_return roots;
}

void Mirror::storeReading(const RemoteWatchTables& tables, std::chrono::nanoseconds interval) {
    m_snapshot->store(tables, interval);
}

} // namespace corvane
