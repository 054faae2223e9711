/*
 * Saves contents to a file on another computer by running a script there, and follows the script's
 * staging file until its fate is known. Before anything is sent, that file enters an in-flight set
 * in memory and, where a staging store exists, a record there. The record goes once the save is
 * answered or is known never to have started; it stays when the outcome is unknown, so that a
 * later cleaning can find the file. Cleaning lists the records minus the files in flight, then
 * drops the records of those that are gone. Followers hear of each path that was or may have been
 * written. One lock guards both the set and the followers.
 */
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem_p.h"
#include "CorvaneCore/RemoteFiles/RemoteSaveUpload.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"

#include <QCoreApplication>
#include <QMetaObject>


namespace corvane {

namespace {

namespace SaveScripts = RemoteFileScripts;

constexpr qint64 changedContentsLimit = 8388608;
constexpr std::size_t followersKeep = 256;

// The run failed before the script could start: refused, not connected, or refused here.
bool neverStarted(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProjectFileError&) {
        return true;
    } catch (const RemoteError& failure) {
        return failure.kind() == RemoteError::Kind::refused || failure.kind() == RemoteError::Kind::notConnected;
    } catch (...) {
    }
    // Any other failure counts as possibly started, which makes the save's outcome unknown instead
    // of refused.
    return false;
}

// Takes all it needs by value and touches no member, so it can still run after the file system has
// gone.
QCoro::Task<void> forgetRecord(std::shared_ptr<const MachineFiles> staging, RemoteStagingFile file, MachineID id) {
    if (!staging) co_return;
    auto forgetting = runOnWorker([staging, file, id] { staging->forgetStagingFiles({file}, id); });
    co_await std::move(forgetting);
}

} // namespace

QString RemoteProjectFileSystem::word(const SaveOutcome& outcome) {
    switch (outcome.kind()) {
    case SaveOutcome::Kind::saved: {
        // A save that names no loss reads the same as one with an empty loss; a raw value of 2
        // gives "saved, losing 2".
        const SaveLoss lost = outcome.lost().value_or(SaveLoss());
        return lost.isEmpty() ? QStringLiteral("saved") : QStringLiteral("saved, losing ") + QString::number(lost.rawValue());
    }
    // Current contents mean that another version is there; none means that the file is missing.
    case SaveOutcome::Kind::changedOnDisk: return outcome.current() ? QStringLiteral("changed") : QStringLiteral("gone");
    case SaveOutcome::Kind::splitsHardLink: return QStringLiteral("hard link");
    case SaveOutcome::Kind::asksAboutACL: return QStringLiteral("access list");
    case SaveOutcome::Kind::unknown: break;
    }
    return QStringLiteral("unknown");
}

QCoro::Task<SaveOutcome> RemoteProjectFileSystem::save(QByteArray data, QString path, SaveExpectation expecting,
                                                       bool splittingHardLinks, bool droppingAccessList) const {
    auto saving = saveStamped(std::move(data), std::move(path), std::move(expecting), splittingHardLinks,
                              droppingAccessList);
    const StampedSave saved = co_await std::move(saving);
    co_return saved.outcome;
}

// A run that ends without an answer is returned as unknown, not thrown, because the contents may
// already be in place. A CancellationError likewise does not tell whether the file was written.
QCoro::Task<StampedSave> RemoteProjectFileSystem::saveStamped(QByteArray data, QString path, SaveExpectation expecting,
                                                              bool splittingHardLinks, bool droppingAccessList) const {
    const auto clock = m_clock;
    const MonotonicInstant start = clock->monotonicNow();
    const Link link = admitted();
    if (!link.dialect) throw ProjectFileError::failed(remoteFiles::unusableTools());
    const auto alive = m_lifetime.watch();
    // Waited for before the script is built, since the roots are part of it.
    auto resolving = currentProtectedRoots();
    const QStringList roots = co_await std::move(resolving);
    // Contents of any size go after the script where the runner can write them as it runs.
    const bool streamed = link.remote->feedsInput();
    // Two digests and the base64 of the contents: built on a worker, off the main thread.
    auto building = runOnWorker([data, path, expecting, splittingHardLinks, droppingAccessList, roots,
                                 dialect = *link.dialect, streamed] {
        return SaveScripts::save(data, path, expecting, splittingHardLinks, droppingAccessList, roots,
                                 changedContentsLimit, dialect, streamed);
    });
    const auto request = co_await alive(std::move(building));
    // The in-flight set and the record are both keyed by this file, so a save without one could
    // not be followed.
    if (!request.stagingFile) throw ProjectFileError::failed(QStringLiteral("the save had no staging file"));
    const RemoteStagingFile staged = *request.stagingFile;
    const auto staging = m_staging;
    const auto mirror = m_mirror;
    const MachineID id = m_id;
    const qint64 unpaced = m_tuning.unpacedBytes;
    const qint64 bytes = data.size();
    // Out of flight on every way out while the file system is there to keep the set.
    const auto land = [this, &alive, staged] {
        if (alive.isGone()) return;
        const std::lock_guard lock(m_lock);
        m_inFlight.remove(staged);
    };

    {
        // Entered before the record is written, so that a cleaning which finds the record also
        // finds the save in flight.
        const std::lock_guard lock(m_lock);
        m_inFlight.insert(staged);
    }
    if (staging) {
        bool recorded = true;
        try {
            // Awaited without the watch: even if the file system goes meanwhile, the code below
            // must learn whether a record was made, to take it back.
            auto recording = runOnWorker([staging, staged, id] { staging->recordStagingFile(staged, id); });
            co_await std::move(recording);
        } catch (...) {
            recorded = false;
        }
        if (alive.isGone()) {
            if (recorded) co_await forgetRecord(staging, staged, id);
            throw CancellationError();
        }
        // Without a record, a staging file left by a broken connection could not be found again,
        // so the save stops before sending.
        if (!recorded) {
            qCCritical(Log::files(), "files on %s: a save was not sent: its staging file could not be recorded",
                       qUtf8Printable(id.rawValue()));
            land();
            throw ProjectFileError::failed(
                QStringLiteral("Corvane could not note the save before sending it, so nothing was sent"));
        }
    }

    std::optional<TransferPace> pace;
    if (mirror) {
        try {
            // Also awaited without the watch, so that a pace granted after the file system has
            // gone is still handed back below.
            auto beginning = mirror->beginTransfer(unpaced);
            pace = co_await std::move(beginning);
        } catch (...) {
            // Not paced, then.
        }
        if (alive.isGone()) {
            remoteFiles::endTransfer(mirror, pace);
            co_await forgetRecord(staging, staged, id);
            throw CancellationError();
        }
    }
    // The script's size is counted only when a rate can stretch the time-out: it is the whole upload, and
    // encoding megabytes of it is no work for the main thread.
    const bool rated = pace && pace->attachedRate && *pace->attachedRate > 0;
    auto timeout = request.timeout;
    if (rated) {
        auto counting = runOnWorker([script = request.script] { return script.data().size(); });
        // Both parts travel to the other computer, so both count. For 3,000,000 bytes at 100,000 a
        // second, the factor of 3 gives 90 seconds, plus the fixed 20.
        const qsizetype scriptBytes = co_await std::move(counting) + (request.upload ? request.upload->size() : 0);
        timeout = remoteFiles::pacedTimeout(request.timeout, pace, double(scriptBytes), 3);
    }
    const std::shared_ptr<OutputPace> outputPace = pace ? pace->pace : nullptr;
    // Small contents go unpaced even when a pace was granted: with unpaced at 1000, a save of 1000
    // bytes has no input pace and one of 1001 has.
    const std::shared_ptr<OutputPace> inputPace = pace && bytes > unpaced ? pace->pace : nullptr;

    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    try {
        if (request.upload) {
            // Shared because runFeeding takes the same object for two of its arguments. The input
            // pace travels inside it, and this way of running is given no output pace.
            const auto upload = std::make_shared<SaveUpload>(*request.upload, request.script.startMark, inputPace);
            auto running = link.remote->runFeeding(request.script, timeout, request.outputLimit, upload, upload);
            result = co_await std::move(running);
        } else {
            auto running = link.remote->run(request.script, timeout, request.outputLimit, outputPace, inputPace);
            result = co_await std::move(running);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Ahead of every exit below, so that neither a failed run nor a refused save keeps the pace.
    remoteFiles::endTransfer(mirror, pace);
    const auto elapsed = [&] { return static_cast<long long>(remoteFiles::millisecondsOf(clock->monotonicNow() - start)); };

    if (failure) {
        if (neverStarted(failure)) {
            // The record goes before the check for a gone file system, which may throw; nothing
            // was sent, so there is nothing left to clean.
            co_await forgetRecord(staging, staged, id);
            alive.throwIfGone();
            // Some failures that count as never started may have no wording of their own; those
            // are reported as too many channels.
            const ProjectFileError refusal = couldNotStart(failure).value_or(ProjectFileError::tooManyChannels());
            qCWarning(Log::files(), "files on %s: a save was not sent: %s", qUtf8Printable(id.rawValue()),
                      qUtf8Printable(kind(std::make_exception_ptr(refusal))));
            land();
            throw refusal;
        }
        // It may have landed: followers are told, and the record stays for the next connection to clean.
        alive.throwIfGone();
        qCWarning(Log::files(), "files on %s: a save of %lld bytes got no answer (%s) after %lld ms",
                  qUtf8Printable(id.rawValue()), static_cast<long long>(bytes), qUtf8Printable(kind(failure)), elapsed());
        publish(path);
        // Leaves the set although the record stays: while in flight, the file would be held back
        // from stagingFilesToClean.
        land();
        co_return StampedSave{SaveOutcome::unknown(), std::nullopt};
    }

    std::optional<RemoteSaveAnswer> answer;
    try {
        auto parsing = runOnWorker([&request, ran = *result] { return request.answer(ran); });
        answer = co_await std::move(parsing);
    } catch (...) {
        failure = std::current_exception();
    }
    // A parsing that threw also drops the record; only an answer of unknown keeps it. The failure
    // is tested first because answer is empty then. This too runs before the check that may throw.
    if (failure || answer->outcome.kind() != SaveOutcome::Kind::unknown) co_await forgetRecord(staging, staged, id);
    alive.throwIfGone();
    land();
    if (failure) {
        qCWarning(Log::files(), "files on %s: a save was refused: %s", qUtf8Printable(id.rawValue()),
                  qUtf8Printable(kind(failure)));
        std::rethrow_exception(failure);
    }
    const SaveOutcome::Kind outcome = answer->outcome.kind();
    // An unknown outcome is published as well, since followers would otherwise miss a write that
    // did land.
    if (outcome == SaveOutcome::Kind::saved || outcome == SaveOutcome::Kind::unknown) publish(path);
    qCInfo(Log::files(), "files on %s: a save of %lld bytes answered %s in %lld ms", qUtf8Printable(id.rawValue()),
           static_cast<long long>(bytes), qUtf8Printable(word(answer->outcome)), elapsed());
    // The stamp is passed on only for a completed save; any other outcome returns none.
    co_return StampedSave{answer->outcome, outcome == SaveOutcome::Kind::saved ? answer->staged : std::nullopt};
}

Channel<QString> RemoteProjectFileSystem::writes() const {
    auto channel = Channel<QString>::keepingNewest(followersKeep);
    const auto sender = channel.sender();
    // Held until the entry is stored. The callback below erases on a later turn and under this
    // same lock, so even a follower that leaves at once is erased after its entry exists, not
    // before.
    const std::lock_guard lock(m_lock);
    const quint64 key = ++m_nextFollower;
    // The follower left: its entry goes at the next turn, not inside the cancellation that tells it.
    auto leaving = sender.consumerGone().onCancel([weak = weak_from_this(), key] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, key] {
                // The queued call may run after the file system has gone, hence the weak pointer.
                if (const auto self = weak.lock()) {
                    const std::lock_guard lock(self->m_lock);
                    self->m_writeFollowers.erase(key);
                }
            },
            Qt::QueuedConnection);
    });
    m_writeFollowers.emplace(key, WriteFollower{sender, std::move(leaving)});
    return channel;
}

// Copies the senders under the lock and sends after releasing it, so that sending cannot block on
// or re-enter m_lock. A follower that leaves in between may still be sent the path.
void RemoteProjectFileSystem::publish(const QString& path) const {
    std::vector<ChannelSender<QString>> senders;
    {
        const std::lock_guard lock(m_lock);
        for (const auto& [key, follower] : m_writeFollowers) senders.push_back(follower.sender);
    }
    for (const auto& sender : senders) sender.send(path);
}

QCoro::Task<QList<RemoteStagingFile>> RemoteProjectFileSystem::stagingFilesToClean() const {
    if (!m_staging) co_return QList<RemoteStagingFile>{};
    const auto staging = m_staging;
    const MachineID id = m_id;
    const auto alive = m_lifetime.watch();
    auto reading = runOnWorker([staging, id] { return staging->stagingFiles(id); });
    const QList<RemoteStagingFile> listed = co_await alive(std::move(reading));
    // Taken after the records were read, not before. A save that began during the reading is then
    // in this set, and its staging file is not offered for cleaning while it is being written.
    QSet<RemoteStagingFile> inFlight;
    {
        const std::lock_guard lock(m_lock);
        inFlight = m_inFlight;
    }
    QList<RemoteStagingFile> toClean;
    for (const RemoteStagingFile& file : listed)
        if (!inFlight.contains(file)) toClean.append(file);
    co_return toClean;
}

// Removes records only, not files. Paths in kept are still there: given files a and b with b kept,
// only a is forgotten, and b is listed again next time.
QCoro::Task<void> RemoteProjectFileSystem::cleaned(QList<RemoteStagingFile> files, QStringList kept) const {
    if (!m_staging) co_return;
    QList<RemoteStagingFile> gone;
    for (const RemoteStagingFile& file : files)
        if (!kept.contains(file.path)) gone.append(file);
    // Saves a trip to the worker when each file was kept or none was given.
    if (gone.isEmpty()) co_return;
    const auto staging = m_staging;
    const MachineID id = m_id;
    auto forgetting = runOnWorker([staging, gone, id] { staging->forgetStagingFiles(gone, id); });
    co_await std::move(forgetting);
}

} // namespace corvane
