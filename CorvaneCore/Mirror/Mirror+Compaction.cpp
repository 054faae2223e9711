/*
 * Replaces settled local copies of append-only files with slimmed or packed ones. The timer and
 * the syncs lead to `startCompaction`, which keeps one current run; a run makes passes, and a pass
 * takes its candidates oldest first, builds a job for each, runs it on a worker thread and
 * installs the result through `swapCompacted`. The table may change at every suspension, so a
 * decision is checked again before it is acted on. `stopCompaction` ends a run by raising
 * `m_compactionEpoch` and setting the run's `cancelled` flag.
 */
#include "CorvaneCore/Mirror/Mirror.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Mirror/MirrorFiles.h"
#include "CorvaneCore/Mirror/MirrorPath.h"
#include "CorvaneCore/Mirror/MirrorTable.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Providers/StorageSlimming.h"

#include <QFile>
#include <QThreadPool>

#include <unistd.h>

namespace corvane {

namespace {

void unlinkQuietly(const std::optional<QString>& path) {
    if (path) (void)::unlink(QFile::encodeName(*path).constData());
}

// The jobs' own thread: it runs at the lowest priority a job leaves it at, apart from every other worker.
QThreadPool& compactionPool() {
    // The pool is never deleted, so process exit does not wait for a job in its destructor. An
    // expiry of -1 keeps the single thread, and with it the priority, between jobs.
    static QThreadPool* pool = [] {
        auto* made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setExpiryTimeout(-1);
        return made;
    }();
    return *pool;
}

// Takes the most specific size known: with 1000 bytes, a local length of 400 and a packed size of
// 90 it gives 90; without the packed size, 400.
qint64 onDisk(const MirrorState::Copy& copy) {
    return copy.packedSize ? *copy.packedSize : copy.localLength.value_or(copy.bytes);
}

} // namespace

void Mirror::startCompactionTimer() {
    if (m_tuning.compacts) startDetached(compactOnATimer());
}

// Waits the launch delay once and the regular interval from then on. The delays come from a copy
// of the tuning, while `compacts` is read from the mirror each round.
QCoro::Task<void> Mirror::compactOnATimer() {
    const auto alive = m_lifetime.watch();
    auto clock = m_clock;
    const auto token = m_lifetime.token();
    const Tuning tuning = m_tuning;
    std::chrono::nanoseconds delay = tuning.compactionAtLaunch;
    while (!token.isCancelled()) {
        auto sleeping = clock->sleep(delay, token);
        co_await std::move(sleeping);
        if (alive.isGone()) co_return;
        delay = tuning.compactionEvery;
        if (m_tuning.compacts && !m_deleting) startCompaction();
    }
}

void Mirror::scheduleCompaction(bool afterSync) {
    if (!m_tuning.compacts) return;
    // Syncs can follow each other closely, so one soon after the last pass began is skipped. While
    // a run is active the request passes through and asks for one more pass.
    if (afterSync && !m_compactionRun && m_lastCompaction && now() - *m_lastCompaction < m_tuning.compactionAfterSync)
        return;
    startCompaction();
}

void Mirror::startCompaction() {
    if (m_deleting) return;
    if (m_compactionRun) {
        // Requests during a run merge: however many come, the flag yields a single further pass.
        m_compactionAgain = true;
        return;
    }
    m_compactionRun = std::make_shared<CompactionRun>();
    startDetached(runCompaction(m_compactionEpoch, m_compactionRun));
}

// Returns once the run has ended, so the caller knows its worker job is over too. The run is taken
// out of `m_compactionRun` at once, which lets a new one start under the new epoch.
QCoro::Task<void> Mirror::stopCompaction() {
    ++m_compactionEpoch;
    m_compactionAgain = false;
    auto run = std::exchange(m_compactionRun, nullptr);
    // A run that has already ended would never send, and waiting for it would hang.
    if (!run || run->ended) co_return;
    run->cancelled = true;
    Channel<int> ended;
    run->waiters.append(ended.sender());
    co_await ended.next();
}

QCoro::Task<void> Mirror::runCompaction(qint64 epoch, std::shared_ptr<CompactionRun> run) {
    // Whoever waits in `stopCompaction` learns of the end however the task ends.
    struct Ending {
        std::shared_ptr<CompactionRun> run;
        ~Ending() {
            run->ended = true;
            for (const auto& waiter : std::as_const(run->waiters)) waiter.send(1);
        }
    } ending{run};
    const auto alive = m_lifetime.watch();
    m_compactionAgain = false;
    m_lastCompaction = now();
    co_await alive(compactionPass(epoch, run));
    while (m_compactionAgain && epoch == m_compactionEpoch && !run->cancelled) {
        // Cleared before the pass, so a request that arrives during it still leads to another.
        m_compactionAgain = false;
        m_lastCompaction = now();
        co_await alive(compactionPass(epoch, run));
    }
    // After a stop the member is empty or holds a newer run, which must not be dropped here.
    if (epoch == m_compactionEpoch) m_compactionRun.reset();
}

// Works through one list of candidates, one job at a time. Long passes save as they go, at most
// about once per `soonSave`, so that an interruption does not lose the record of every swap.
QCoro::Task<void> Mirror::compactionPass(qint64 epoch, std::shared_ptr<CompactionRun> run) {
    const auto alive = m_lifetime.watch();
    const QStringList candidates = compactionCandidates();
    auto nextFlush = now() + m_tuning.soonSave;
    auto tally = std::make_shared<CompactionTally>();
    int saved = 0;
    for (const QString& path : candidates) {
        // Looked at between jobs; a job already running learns of the stop from `run->cancelled`.
        if (epoch != m_compactionEpoch || run->cancelled) break;
        auto job = compactionJob(path);
        if (!job) continue;
        co_await alive(compact(std::move(*job), epoch, run, tally));
        if (now() >= nextFlush) {
            // Saves only if copies were swapped since the last save: with 5 swapped and 3 saved it
            // saves and notes 5.
            if (tally->swapped > saved) {
                save();
                saved = tally->swapped;
            }
            finishChange();
            nextFlush = now() + m_tuning.soonSave;
        }
    }
    if (tally->swapped > saved) save();
    finishChange();
    if (tally->swapped >= 1)
        qCInfo(Log::remote, "mirror %s: compacted %d copies, %lld bytes on disk to %lld", qUtf8Printable(logId()),
               tally->swapped, static_cast<long long>(tally->before), static_cast<long long>(tally->after));
}

// The time line handed to `MirrorCompaction::need`, in seconds since 1970 and shifted by the clock
// skew. At 10000 with a skew of 5 and a `compactAfter` of 3600 s it is 6405.
double Mirror::quietLine() const {
    return m_clock->now().secondsSince1970() + m_clockSkew -
           std::chrono::duration<double>(m_tuning.compactAfter).count();
}

// Null means that no slimmer applies: the provider is unknown or has none, the pattern does not
// translate, or the slimmer declines it. The file can still be packed.
std::shared_ptr<const StorageSlimming> Mirror::slimmer(const MirrorLayout::Match& match) const {
    std::optional<ProviderID> provider;
    for (const ProviderID id : allProviderIDs)
        if (toRaw(id) == match.root.provider) provider = id;
    if (!provider) return nullptr;
    const auto found = m_slimmers.constFind(*provider);
    if (found == m_slimmers.cend() || !*found) return nullptr;
    const auto kind = fromRaw<StoragePattern::Kind>(match.pattern.kind);
    if (match.pattern.depth <= 0 || !kind) return nullptr;
    const StoragePattern pattern(match.pattern.folder, match.pattern.depth, match.pattern.name, *kind);
    return (*found)->slims(pattern) ? *found : nullptr;
}

// Works out how a path may be compacted and remembers the answer, `never` included. Paths without
// a match, of another kind than append-only or without folder components stay at `never`.
MirrorCompaction::Pattern Mirror::compactionPattern(const QString& path, const MirrorLayout& layout) {
    if (const auto cached = m_compactionPatterns.constFind(path); cached != m_compactionPatterns.cend()) return *cached;
    MirrorCompaction::Pattern pattern = MirrorCompaction::Pattern::never();
    if (const auto match = layout.match(path);
        match && match->pattern.kind == MirrorKind::appendOnly && !match->pattern.folderComponents().isEmpty()) {
        if (const auto slimming = slimmer(*match)) {
            // Only a starting value: `slimmer` returned something, so the same provider search has
            // a match and overwrites it.
            ProviderID provider = ProviderID::claudeCode;
            for (const ProviderID id : allProviderIDs)
                if (toRaw(id) == match->root.provider) provider = id;
            pattern = MirrorCompaction::Pattern::slimmed(provider, slimming->version());
        } else {
            pattern = MirrorCompaction::Pattern::packed();
        }
    }
    m_compactionPatterns.insert(path, pattern);
    return pattern;
}

// A path with no recorded read counts as quiet.
bool Mirror::readRecently(const QString& path) const {
    const auto read = m_table->lastRead(path);
    return read && MirrorTable::Clock::now() - *read < m_tuning.readerQuiet;
}

QStringList Mirror::compactionCandidates() {
    const double quiet = quietLine();
    const MirrorState state = m_table->snapshot();
    const MirrorLayout layout(state.roots);
    QHash<QString, MirrorCompaction::Pattern> patterns;
    QStringList whole;
    QList<std::pair<qint64, QString>> candidates;
    for (auto it = state.files.cbegin(); it != state.files.cend(); ++it) {
        if (it->kind != MirrorKind::appendOnly || !it->copy) continue;
        if (state.isRetired(it.key()) || state.isDenied(it.key())) continue;
        const auto pattern = compactionPattern(it.key(), layout);
        patterns.insert(it.key(), pattern);
        switch (MirrorCompaction::need(*it, pattern, quiet)) {
        case MirrorCompaction::Need::fetchWhole:
            whole.append(it.key());
            break;
        case MirrorCompaction::Need::compact:
            // Sorting by the second of last change puts the oldest first; equal seconds fall back
            // to the path, so the order is stable from pass to pass.
            candidates.append({floorSeconds(it->copy->remoteModified.value_or(it->copy->modified)), it.key()});
            break;
        case MirrorCompaction::Need::nothing:
            break;
        }
    }
    // Replaces the cache with the paths seen in this pass, which drops those that have left the
    // table.
    m_compactionPatterns = patterns;
    if (!whole.isEmpty()) {
        m_table->change(false, [&](MirrorState& changing) {
            for (const QString& path : std::as_const(whole))
                if (auto found = changing.files.find(path); found != changing.files.end()) found->needsWhole = true;
        });
        qCInfo(Log::remote,
               "mirror %s: %lld copies were slimmed under another version of their slimmer; each is fetched whole again",
               qUtf8Printable(logId()), static_cast<long long>(whole.size()));
        markDirty(SaveUrgency::soon);
        scheduleSync();
    }
    std::stable_sort(candidates.begin(), candidates.end());
    QStringList paths;
    for (const auto& candidate : std::as_const(candidates)) paths.append(candidate.second);
    return paths;
}

// Decides anew from the present table, since earlier jobs may have taken long after the list was
// made. An empty result means skip this path and go on.
std::optional<MirrorCompaction::Job> Mirror::compactionJob(const QString& path) {
    const double quiet = quietLine();
    const auto found = m_table->read([&](const MirrorState& state, const MirrorLayout& layout) {
        std::optional<std::pair<MirrorState::Entry, MirrorLayout>> entry;
        const auto it = state.files.constFind(path);
        // Entry and layout are copied out, so nothing below refers into the table after the read.
        if (it != state.files.cend() && !state.isRetired(path) && !state.isDenied(path)) entry.emplace(*it, layout);
        return entry;
    });
    if (!found || !found->first.copy) return std::nullopt;
    const MirrorState::Entry& entry = found->first;
    const auto pattern = compactionPattern(path, found->second);
    if (MirrorCompaction::need(entry, pattern, quiet) != MirrorCompaction::Need::compact) return std::nullopt;
    // A copy that failed once is left alone until it differs from the one that failed; otherwise
    // every pass would repeat the work and the error.
    if (const auto refused = m_compactionRefused.constFind(path);
        refused != m_compactionRefused.cend() && *refused == *entry.copy)
        return std::nullopt;
    if (readRecently(path)) return std::nullopt;
    std::shared_ptr<const StorageSlimming> slimming;
    if (pattern.kind == MirrorCompaction::Pattern::Kind::slimmed)
        if (const auto it = m_slimmers.constFind(pattern.provider); it != m_slimmers.cend()) slimming = *it;
    // Too small to be worth packing and without a slimmer, so the copy is only marked: with a
    // `packFrom` of 4096, one of 1000 bytes gets `compactedAt` 1000 and no job. The comparison
    // inside keeps the mark off a copy that changed.
    if (!slimming && entry.copy->localLength.value_or(entry.copy->bytes) < m_tuning.packFrom) {
        m_table->change(false, [&](MirrorState& state) {
            if (auto it = state.files.find(path); it != state.files.end() && it->copy == entry.copy)
                it->copy->compactedAt = it->copy->bytes;
        });
        markDirty(SaveUrgency::routine);
        return std::nullopt;
    }
    const QString scratch = m_table->mirrorFolder() + QStringLiteral("/.incoming");
    try {
        MirrorFiles::makeFolders(scratch);
    } catch (const SystemError& error) {
        qCCritical(Log::remote, "mirror %s: nowhere to compact a copy: %s", qUtf8Printable(logId()),
                   qUtf8Printable(Log::privateText(error.description())));
        return std::nullopt;
    }
    return MirrorCompaction::Job{path,    *entry.copy, entry.listed, m_table->copyPath(path),
                                 scratch, slimming,    m_tuning.packFrom};
}

QCoro::Task<void> Mirror::compact(MirrorCompaction::Job job, qint64 epoch, std::shared_ptr<CompactionRun> run,
                                  std::shared_ptr<CompactionTally> tally) {
    const auto alive = m_lifetime.watch();
    // The worker gets its own job and packer and a share of the run, so it needs nothing from the
    // mirror, which may go while it works.
    auto running = runOnWorker([job, packer = m_packer, run] { return MirrorCompaction::run(job, packer, run->cancelled); },
                               &compactionPool());
    const MirrorCompaction::Result result = co_await std::move(running);
    if (alive.isGone()) {
        // With the mirror gone nobody else would remove the finished file. No member may be
        // touched on this path.
        if (const auto* outcome = std::get_if<MirrorCompaction::Outcome>(&result)) unlinkQuietly(outcome->replacement);
        co_return;
    }
    if (const auto* failure = std::get_if<MirrorCompaction::Failure>(&result)) {
        // Only a real failure is logged and remembered; other kinds end quietly and leave the copy
        // open to a later pass.
        if (failure->kind == MirrorCompaction::Failure::Kind::failed) {
            m_compactionRefused.insert(job.path, job.copy);
            qCCritical(Log::remote, "mirror %s: a copy could not be compacted: %s", qUtf8Printable(logId()),
                       qUtf8Printable(Log::privateText(failure->message)));
        }
        co_return;
    }
    const auto outcome = std::get<MirrorCompaction::Outcome>(result);
    auto swapping = swapCompacted(job, outcome, epoch, run);
    const bool swapped = co_await alive(std::move(swapping));
    // An outcome without a replacement changes only the table, so it does not count as a swapped
    // copy.
    if (swapped && outcome.replacement) {
        ++tally->swapped;
        tally->before += onDisk(job.copy);
        tally->after += outcome.packedSize.value_or(outcome.length);
    }
}

// Waits for readers to leave the copy alone, then moves the replacement in and updates the entry
// within one table change. It gives true only if the table took the new copy; on every other way
// out the replacement file is removed.
QCoro::Task<bool> Mirror::swapCompacted(MirrorCompaction::Job job, MirrorCompaction::Outcome outcome, qint64 epoch,
                                        std::shared_ptr<CompactionRun> run) {
    const auto alive = m_lifetime.watch();
    const auto giveUp = [&] {
        unlinkQuietly(outcome.replacement);
        return false;
    };
    auto clock = m_clock;
    for (int waits = 0;; ++waits) {
        const auto read = m_table->lastRead(job.path);
        if (!read) break;
        const auto since = MirrorTable::Clock::now() - *read;
        if (since >= m_tuning.readerQuiet) break;
        // Allows three sleeps and gives up at the fourth recent read. With a `readerQuiet` of 10 s
        // and a read 4 s ago, a sleep lasts 6 s.
        if (waits == 3 || epoch != m_compactionEpoch || run->cancelled) co_return giveUp();
        auto sleeping = clock->sleep(m_tuning.readerQuiet - since, m_lifetime.token());
        co_await std::move(sleeping);
        if (alive.isGone()) {
            unlinkQuietly(outcome.replacement);
            co_return false;
        }
    }
    if (epoch != m_compactionEpoch || run->cancelled) co_return giveUp();

    MirrorState::Copy copy = job.copy;
    if (outcome.replacement) {
        copy.localInode = outcome.inode;
        // Stored only where it differs from the remote length: for 1000 bytes, a result of 400 is
        // noted and one of 1000 leaves it empty. The tail follows the same rule.
        copy.localLength = outcome.length == copy.bytes ? std::nullopt : std::optional<qint64>(outcome.length);
        copy.remoteTail = outcome.ownTail == outcome.remoteTail ? std::nullopt : std::optional(outcome.remoteTail);
        copy.packedSize = outcome.packedSize;
    }
    // Noted even without a replacement, so the record shows which slimmer version has looked at
    // the copy.
    if (job.slimmer) copy.slimmedUnder = int(job.slimmer->version());
    copy.compactedAt = copy.bytes;
    const QString target = m_table->copyPath(job.path);
    enum class Install { done, refused, moveFailed };
    QString moveError;
    // A read that came while the installer slept; nothing suspends from here to the install.
    if (readRecently(job.path)) co_return giveUp();
    const Install installed = m_table->change(false, [&](MirrorState& state) {
        // The job was built from an older state. If the file grew, was listed anew or is being
        // fetched since, the replacement no longer matches it and installing it would lose data.
        auto it = state.files.find(job.path);
        if (it == state.files.end() || it->copy != job.copy || it->listed != job.listed || it->incoming ||
            it->needsWhole || !it->isCaughtUp() || state.isRetired(job.path) || state.isDenied(job.path))
            return Install::refused;
        if (outcome.replacement) {
            try {
                // The move comes before the entry is updated: if it throws, the table still
                // describes the old file.
                MirrorFiles::move(*outcome.replacement, target);
            } catch (const SystemError& error) {
                moveError = error.description();
                return Install::moveFailed;
            }
        }
        it->copy = copy;
        return Install::done;
    });
    if (installed == Install::moveFailed)
        qCCritical(Log::remote, "mirror %s: a compacted copy could not be moved into place: %s", qUtf8Printable(logId()),
                   qUtf8Printable(Log::privateText(moveError)));
    if (installed != Install::done) co_return giveUp();
    // A replaced file no longer fits the inode and length in the saved table, so that save is more
    // pressing than one for a mark alone.
    markDirty(outcome.replacement ? SaveUrgency::soon : SaveUrgency::routine);
    co_return true;
}

} // namespace corvane
