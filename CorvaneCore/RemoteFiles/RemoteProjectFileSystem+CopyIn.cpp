// Copying local files and folders into another computer through a staging folder beside the target.
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Machines/MachineFiles.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/ProjectFiles/CopySource.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/RemoteFiles/RemoteCopyScripts.h"
#include "CorvaneCore/RemoteFiles/RemoteCopyStream.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem_p.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"

#include <QCryptographicHash>

#include <algorithm>

namespace corvane {

using namespace std::chrono_literals;

namespace {

namespace CopyScripts = RemoteFileScripts;

// The root needs its own case, or /app would give a path with two slashes. For /srv/app the folder
// lies in /srv. copyIn compares this text with the path the computer answers, so its spelling
// matters.
QString computedStagingPath(const QString& target, const QString& stagingName) {
    const QString parent = FilePathText::parent(target);
    return parent == u"/" ? u'/' + stagingName : parent + u'/' + stagingName;
}

// The error a copy reports: the one inside a failed step, or the error itself.
std::exception_ptr innerError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CopyStepFailure& failure) {
        return failure.error();
    } catch (...) {
    }
    return error;
}

// Looks at the error itself, not inside a CopyStepFailure, so a step's failure must go through
// innerError first. An error of another type counts as no disconnection.
bool isDisconnection(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProjectFileError& refusal) {
        return refusal.kind() == ProjectFileError::Kind::machineNotConnected ||
               refusal.kind() == ProjectFileError::Kind::machineUnreachable;
    } catch (...) {
    }
    return false;
}

// Does nothing without a record store or without records, so callers need not test for either. A
// failure on the worker reaches the caller.
QCoro::Task<void> forgetCopyRecords(std::shared_ptr<const MachineFiles> staging, QList<RemoteStagingFile> records,
                                    MachineID id) {
    if (!staging || records.isEmpty()) co_return;
    auto forgetting = runOnWorker([staging, records, id] { staging->forgetStagingFiles(records, id); });
    co_await std::move(forgetting);
}

// Removes a staging folder over the runner the copy used. Touches no file system, so that it runs to its end
// also when the file system went meanwhile; the record goes only when the folder is gone.
QCoro::Task<void> abandonStaging(std::shared_ptr<RemoteRunning> remote, std::shared_ptr<const MachineFiles> staging,
                                 MachineID id, RemoteStagingFile record) {
    // Stays false when the run throws, so a folder that may still be there keeps its record.
    bool removed = false;
    try {
        const auto request = CopyScripts::copyAbandon(record.path);
        auto running = remote->run(request.script, request.timeout, request.outputLimit);
        const RemoteRunResult result = co_await std::move(running);
        removed = request.answer(result);
    } catch (...) {
        // The next connect removes what the list still names.
    }
    if (removed) {
        auto forgetting = forgetCopyRecords(staging, QList<RemoteStagingFile>{record}, id);
        co_await std::move(forgetting);
    }
}

QString hexDigest(QCryptographicHash& hasher) { return QString::fromLatin1(hasher.result().toHex()); }

} // namespace

// Runs one script of a copy and sorts its failures for copyIn. A run that fails throws
// CopyStepFailure, which carries whether the script may have run; a refusal read from the script's
// own answer is thrown as it is. The link is asked for anew at each step, so a long copy does not
// go on over one that is no longer admitted.
template <typename A>
QCoro::Task<A> RemoteProjectFileSystem::copyStep(RemoteFileRequest<A> request, std::optional<TransferPace> transfer,
                                                 qint64 bytes) const {
    const Link link = admitted();
    const auto alive = m_lifetime.watch();
    const auto timeout = remoteFiles::pacedTimeout(request.timeout, transfer, double(bytes), 3);
    // Input is held to the transfer's pace only above unpacedBytes; smaller steps go out unpaced
    // even during a paced transfer.
    const std::shared_ptr<OutputPace> inputPace =
        transfer && bytes > m_tuning.unpacedBytes ? transfer->pace : std::shared_ptr<OutputPace>();
    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    try {
        auto running = link.remote->run(request.script, timeout, request.outputLimit, nullptr, inputPace);
        result = co_await alive(std::move(running));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Gone meanwhile: nothing of this object may be asked any more.
        if (alive.isGone()) throw CancellationError();
        // Only a run that could not start is sure to have left nothing behind. Any other failure
        // may have come after the script did its work, hence the true below.
        if (const auto refusal = couldNotStart(failure)) throw CopyStepFailure(std::make_exception_ptr(*refusal), false);
        throw CopyStepFailure(mapped(failure), true);
    }
    // Outside the try on purpose of the sorting above: what answer throws is not wrapped, and
    // copyIn reads the missing wrapper as proof that the script ran to an answer.
    co_return request.answer(*result);
}

// Sends the plan as a row of scripts and returns how many it took. Items are gathered in plan
// order into a batch, which is flushed when its file bytes reach chunkSize or its steps pass 255.
// A large file is spread over several batches, a small one shares its batch with others.
QCoro::Task<qint64> RemoteProjectFileSystem::send(FileCopyPlan plan, QString staging, RemoteFileDialect dialect,
                                                  std::optional<TransferPace> transfer,
                                                  FileCopyProgressHandler progress, CancellationToken stop) const {
    const auto alive = m_lifetime.watch();
    const Tuning tuning = m_tuning;
    const auto clock = m_clock;
    QList<RemoteCopyStep> batch;
    qint64 batchBytes = 0;
    qint64 chunkSize = tuning.copyChunk;
    qint64 done = 0;
    qint64 chunks = 0;

    // A coroutine that works on this frame through references. Each call must be awaited before
    // the loop goes on, or the batch would change while it is being sent. The check that the
    // object still lives comes first because copyStep uses it.
    const auto flush = [&]() -> QCoro::Task<void> {
        alive.throwIfGone();
        stop.throwIfCancelled();
        const auto request = CopyScripts::copyChunk(batch, staging, dialect);
        const MonotonicInstant began = clock->monotonicNow();
        // The length sent is that of the script, not of the file bytes in it; the timeout and the
        // pace are reckoned from it.
        const qint64 size = CopyScripts::sentBytes(request.script);
        auto stepping = copyStep(request, transfer, size);
        co_await std::move(stepping);
        const auto took = clock->monotonicNow() - began;
        // Chunks double after a quick step and halve after a slow one; in between the size stays.
        // If copyLargest were 8 MiB, a quick step at 6 MiB would lead to 8, not 12. The new size
        // counts from the next read on.
        if (took < tuning.copyQuick) chunkSize = std::min(chunkSize * 2, tuning.copyLargest);
        if (took > tuning.copySlow) chunkSize = std::max(chunkSize / 2, tuning.copySmallest);
        done += batchBytes;
        ++chunks;
        // A file that grew after the planning can bring more bytes than planned, so the report is
        // capped at the plan's total.
        if (progress) progress(FileCopyProgress{std::min(done, plan.bytes), plan.bytes});
        batch.clear();
        batchBytes = 0;
    };

    for (const FileCopyPlan::Item& item : plan.items) {
        if (const auto* folder = std::get_if<FileCopyPlan::Folder>(&item)) {
            batch.append({RemoteCopyStep::Folder{folder->path}});
        } else if (const auto* link = std::get_if<FileCopyPlan::Link>(&item)) {
            batch.append({RemoteCopyStep::Link{link->path, link->target}});
        } else if (const auto* file = std::get_if<FileCopyPlan::File>(&item)) {
            // Opening and reading happen on a worker. The source is shared, so a read still under
            // way keeps it alive even if this coroutine is gone.
            auto opening = runOnWorker([path = file->source] { return std::make_shared<CopySource>(path); });
            std::shared_ptr<CopySource> source = co_await alive(std::move(opening));
            QCryptographicHash hasher(QCryptographicHash::Sha256);
            bool first = true;
            qint64 count = 0;
            for (;;) {
                if (batchBytes >= chunkSize && !batch.isEmpty()) {
                    auto flushing = flush();
                    co_await std::move(flushing);
                }
                // The room asked for has to be above zero, because an empty read is taken as the
                // end of the file. It also keeps the batch from passing chunkSize.
                auto reading = runOnWorker([source, room = chunkSize - batchBytes] { return source->read(room); });
                const QByteArray bytes = co_await alive(std::move(reading));
                if (bytes.isEmpty()) break;
                // The digest runs over the whole file, across flushes, and over the very bytes
                // that are sent, not over a second reading.
                hasher.addData(bytes);
                batch.append({RemoteCopyStep::Bytes{file->path, bytes, first}});
                first = false;
                count += bytes.size();
                batchBytes += bytes.size();
                if (batchBytes >= chunkSize) {
                    auto flushing = flush();
                    co_await std::move(flushing);
                }
            }
            // An empty file gave no bytes, so without this step only its seal would be sent. The
            // seal then carries the digest of nothing and a count of 0.
            if (first) batch.append({RemoteCopyStep::Bytes{file->path, {}, true}});
            batch.append({RemoteCopyStep::Seal{file->path, hexDigest(hasher), file->mode, count}});
            source.reset();
        }
        // Folders, links and empty files add no bytes and would never reach chunkSize, so the
        // steps are limited too. The test comes after a whole item: 255 steps plus an empty file's
        // two make 257 before the flush.
        if (batch.size() > 255) {
            auto flushing = flush();
            co_await std::move(flushing);
        }
    }
    if (!batch.isEmpty()) {
        auto flushing = flush();
        co_await std::move(flushing);
    }
    co_return chunks;
}

// Sends the whole plan as one archive through a single run fed by CopyStream. Returns false when
// the script answers that it could not take the archive, on which copyIn turns to send with the
// same staging folder. Failures are wrapped as in copyStep; cancellation and errors of the local
// source are thrown as they are.
QCoro::Task<bool> RemoteProjectFileSystem::stream(FileCopyPlan plan, QString staging, std::optional<TransferPace> transfer,
                                                  FileCopyProgressHandler progress, CancellationToken stop) const {
    const Link link = admitted();
    const auto alive = m_lifetime.watch();
    CopyStream::check(plan);
    const QString marker = QStringLiteral(".corvane-end-") + RemoteToken::make(QString());
    const qint64 planned = CopyStream::plannedBytes(plan, marker);
    // One minute plus the time the bytes take at the slowest rate still accepted: 30000000 bytes
    // at 1000000 a second give 90 seconds.
    const auto floor = std::chrono::milliseconds(60000) +
                       std::chrono::milliseconds(qint64(double(planned) / m_tuning.copySlowestRate * 1000.0));
    const auto timeout = remoteFiles::pacedTimeout(floor, transfer, double(planned), 3);
    const auto request = CopyScripts::copyStream(staging, marker, timeout);
    const auto feed = std::make_shared<CopyStream>(CopyStream::Options{
        .plan = plan,
        .startMark = request.script.startMark,
        .marker = marker,
        .progress = progress,
        .pace = transfer && planned > m_tuning.unpacedBytes ? transfer->pace : nullptr,
        .stall = m_tuning.copyStall,
    });
    // Cancelled or stopped, the feed leaves the archive unfinished: the script there then answers and ends.
    const CancellationRegistration cancelling = alive.token().onCancel([feed] { feed->cancel(); });
    // Both registrations must stay in scope until the run has ended. Each holds the feed by shared
    // pointer, so a late callback still finds it.
    const CancellationRegistration stopping = stop.onCancel([feed] { feed->cancel(); });
    const auto stall = m_tuning.copyStall;
    // Tells a stall from a run that used up its time. With a timeout of 90 seconds, timing out
    // after 20 is a stall, as 20 is less than 89; at 90 the error is kept as it came.
    const auto began = std::chrono::steady_clock::now();
    std::optional<RemoteRunResult> result;
    std::exception_ptr failure;
    try {
        auto running = link.remote->runFeeding(request.script, timeout, request.outputLimit, feed, feed);
        // Awaited directly, not through alive as in copyStep: a cancel only stops the feed, and
        // the run is then left to end by itself. Whether the object is gone is therefore asked
        // afterwards.
        result = co_await std::move(running);
    } catch (const RemoteError& error) {
        // Stopped well before its time: the link took none of the archive for the stall's length.
        failure = error.kind() == RemoteError::Kind::timedOut && std::chrono::steady_clock::now() - began < timeout - 1s
                      ? std::make_exception_ptr(RemoteError::timedOut(stall))
                      : std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // The order decides which error is told: a cancellation comes before the source's failure, and
    // that before the failure of the run, which may only follow from the other two.
    if (alive.isGone()) throw CancellationError();
    stop.throwIfCancelled();
    // A source that could not be read here stopped the archive; that is the copy's error, not what tar said of it.
    if (const std::exception_ptr here = feed->failure()) std::rethrow_exception(here);
    if (failure) {
        if (const auto refusal = couldNotStart(failure)) throw CopyStepFailure(std::make_exception_ptr(*refusal), false);
        throw CopyStepFailure(mapped(failure), true);
    }
    if (!request.answer(*result)) co_return false;
    if (progress) progress(FileCopyProgress{std::min(feed->fileBytes(), plan.bytes), plan.bytes});
    co_return true;
}

// Plans the tree from the source and passes an empty token, so this form cannot be stopped through
// one.
QCoro::Task<FileCopy> RemoteProjectFileSystem::copyIn(QString source, QString destination, bool replacing,
                                                      FileCopyProgressHandler progress) const {
    return copyIn(std::nullopt, std::move(source), std::move(destination), replacing, std::move(progress), {});
}

// Copies in four stages: plan, begin, send and finish. The staging folder's path is recorded
// before the computer hears of it, the entries go into that folder, and copyFinish puts the result
// in place of the target. The record is dropped when the folder is gone or was never made;
// otherwise it stays for the next connect. Members needed later are copied into locals, since the
// object may go during any await.
QCoro::Task<FileCopy> RemoteProjectFileSystem::copyIn(std::optional<FileCopyPlan> given, QString source,
                                                      QString target, bool replacing,
                                                      FileCopyProgressHandler progress, CancellationToken stop) const {
    const auto clock = m_clock;
    const MonotonicInstant start = clock->monotonicNow();
    const Link link = admitted();
    if (!link.dialect) throw ProjectFileError::failed(remoteFiles::unusableTools());
    if (const auto reason = link.dialect->readOnlyReason()) throw ProjectFileError::readOnlyFileSystem(*reason);
    const RemoteFileDialect dialect = *link.dialect;
    const auto alive = m_lifetime.watch();
    const MachineID id = m_id;
    const auto staging = m_staging;
    const auto mirror = m_mirror;
    const qint64 unpaced = m_tuning.unpacedBytes;
    const QByteArray machine = id.rawValue().toUtf8();

    const QString name = FilePathText::name(target);
    auto planning = runOnWorker([given, from = FilePathText::trimmed(source), name] {
        return given ? given->arriving(name) : FileCopyPlan::of(from, name);
    });
    const FileCopyPlan plan = co_await alive(std::move(planning));
    // Stopped while the tree was planned: nothing has been sent.
    stop.throwIfCancelled();
    const QString stagingName = QStringLiteral(".corvane-save-") + RemoteToken::make(QString()) + QStringLiteral(".part");
    auto resolving = currentProtectedRoots();
    const QStringList roots = co_await alive(std::move(resolving));
    // Built before the record is written, so a throw from here leaves nothing to clean up.
    const auto beginning = CopyScripts::copyBegin(target, stagingName, replacing, roots, dialect);

    // Noted before anything is sent, so that whatever a lost connection leaves there is removed at the next connect.
    const RemoteStagingFile first{computedStagingPath(FilePathText::trimmed(target), stagingName), target};
    QList<RemoteStagingFile> records{first};
    // Holds records by reference, so a path added later is taken out too. It returns early when
    // the object is gone, as the lock and the set went with it.
    const auto release = [this, &alive, &records] {
        if (alive.isGone()) return;
        const std::lock_guard lock(m_lock);
        for (const RemoteStagingFile& record : records) m_inFlight.remove(record);
    };
    {
        const std::lock_guard lock(m_lock);
        m_inFlight.insert(first);
    }
    if (staging) {
        bool recorded = true;
        try {
            auto recording = runOnWorker([staging, first, id] { staging->recordStagingFile(first, id); });
            // Awaited to its end even if the object goes, so that it is known whether there is a
            // record to take back.
            co_await std::move(recording);
        } catch (...) {
            recorded = false;
        }
        if (alive.isGone()) {
            if (recorded) {
                auto forgetting = forgetCopyRecords(staging, QList<RemoteStagingFile>{first}, id);
                co_await std::move(forgetting);
            }
            throw CancellationError();
        }
        // Without a record a lost connection could leave a folder nobody knows of, so the copy
        // ends here.
        if (!recorded) {
            qCCritical(Log::files(), "files on %s: a copy was not sent: its staging folder could not be recorded",
                       machine.constData());
            release();
            throw ProjectFileError::failed(
                QStringLiteral("Corvane could not note the copy before sending it, so nothing was sent"));
        }
    }

    std::optional<QString> answered;
    // co_await is not allowed inside a catch handler, so the error is kept here and the cleaning
    // up that must await comes after it.
    std::exception_ptr failure;
    try {
        auto stepping = copyStep(beginning, std::nullopt, 0);
        answered = co_await std::move(stepping);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Three outcomes are told apart. A CopyStepFailure says itself whether the script may have
        // run. Another error with the object alive is the script's own refusal, so no folder was
        // left and the record can go. With the object gone nothing is known, so the script counts
        // as run and the record stays for the next connect.
        bool mayHaveRun = alive.isGone();
        bool ranToAnAnswer = !mayHaveRun;
        try {
            std::rethrow_exception(failure);
        } catch (const CopyStepFailure& step) {
            mayHaveRun = step.mayHaveRun();
            ranToAnAnswer = false;
        } catch (...) {
        }
        const std::exception_ptr error = innerError(failure);
        if (!mayHaveRun) {
            auto forgetting = forgetCopyRecords(staging, QList<RemoteStagingFile>{first}, id);
            co_await std::move(forgetting);
        }
        // With the object gone there is nothing to release, and its cancellation is not logged as
        // a refusal.
        if (alive.isGone()) std::rethrow_exception(error);
        if (ranToAnAnswer)
            qCWarning(Log::files(), "files on %s: a copy was refused: %s", machine.constData(),
                      qUtf8Printable(kind(error)));
        else
            qCWarning(Log::files(), "files on %s: a copy did not start: %s", machine.constData(),
                      qUtf8Printable(kind(error)));
        release();
        std::rethrow_exception(error);
    }

    // From here on the computer's own path counts. If /link leads to /data, a target /link/app has
    // its first record under /link and this one under /data.
    const RemoteStagingFile made{*answered, target};
    if (made != first) {
        // The parent was reached through a link: the folder lies where it leads. The first record leaves the list
        // only once this one is in it.
        records.append(made);
        if (!alive.isGone()) {
            const std::lock_guard lock(m_lock);
            m_inFlight.insert(made);
        }
        if (staging) {
            bool recorded = true;
            try {
                auto recording = runOnWorker([staging, made, id] { staging->recordStagingFile(made, id); });
                co_await std::move(recording);
            } catch (...) {
                recorded = false;
            }
            // If the second record could not be written, the first stays on the list as the only
            // trace of the folder.
            if (recorded) {
                auto forgetting = forgetCopyRecords(staging, QList<RemoteStagingFile>{first}, id);
                co_await std::move(forgetting);
            }
        }
    }

    std::optional<TransferPace> transfer;
    // Pacing is a courtesy to other traffic on the link: without a mirror, or when it fails,
    // transfer stays empty and the copy goes on.
    if (mirror && !alive.isGone()) {
        try {
            auto pacing = mirror->beginTransfer(unpaced);
            transfer = co_await std::move(pacing);
        } catch (...) {
            // Not paced, then.
        }
    }
    // Every way out from here ends the transfer and takes the copy's records out of flight.
    const auto cleanup = [&] {
        remoteFiles::endTransfer(mirror, transfer);
        release();
    };
    const auto stopped = [&](const std::exception_ptr& error) {
        qCWarning(Log::files(), "files on %s: a copy stopped: %s", machine.constData(), qUtf8Printable(kind(error)));
    };
    // A later step failed: the staging folder is removed unless the computer cannot be reached, whose next
    // connect removes it.
    const auto fail = [&](std::exception_ptr error) -> QCoro::Task<void> {
        // The error must already be unwrapped, or a lost connection inside a CopyStepFailure would
        // not be seen. The folder is removed before cleanup, while its record still counts as in
        // flight.
        if (!isDisconnection(error)) {
            auto abandoning = abandonStaging(link.remote, staging, id, made);
            co_await std::move(abandoning);
        }
        stopped(error);
        cleanup();
        // Always throws, so the code behind an awaited fail is reached only when nothing failed.
        std::rethrow_exception(error);
    };

    qint64 chunks = 0;
    std::optional<RemoteFileRequest<RemoteCopyLanding>> finishing;
    try {
        if (alive.isGone()) throw CancellationError();
        stop.throwIfCancelled();
        bool streamed = false;
        // A single fed archive is tried first where the runner can feed input. chunks is 1 for it
        // and is overwritten if send has to take over.
        if (link.remote->feedsInput()) {
            auto streaming = stream(plan, *answered, transfer, progress, stop);
            streamed = co_await std::move(streaming);
            chunks = 1;
        }
        if (!streamed) {
            // No tar there: the chunk scripts need only the shell's own tools.
            auto sending = send(plan, *answered, dialect, transfer, progress, stop);
            chunks = co_await std::move(sending);
        }
        alive.throwIfGone();
        // Stopped after the last byte went: the entry is not put in place.
        stop.throwIfCancelled();
        // The transfer may have taken long, so the finish is built with the protected roots as
        // they are now, not with those the copy began with.
        auto resolvingAgain = currentProtectedRoots();
        const QStringList rootsNow = co_await alive(std::move(resolvingAgain));
        finishing = CopyScripts::copyFinish(*answered, target, replacing, plan.foldersDeepestFirst(), rootsNow, dialect);
    } catch (...) {
        failure = innerError(std::current_exception());
    }
    if (failure) {
        auto failing = fail(failure);
        co_await std::move(failing);
    }

    std::optional<RemoteCopyLanding> landing;
    bool looked = false;
    try {
        auto stepping = copyStep(*finishing, std::nullopt, 0);
        landing = co_await std::move(stepping);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Stays false for a refusal read from the script's answer: the computer has then said that
        // the copy did not land, and no look is needed.
        bool mayHaveRun = false;
        try {
            std::rethrow_exception(failure);
        } catch (const CopyStepFailure& step) {
            mayHaveRun = step.mayHaveRun();
        } catch (...) {
        }
        // A step that never started cannot have landed anything, and with the object gone no
        // further step can be sent.
        if (mayHaveRun && !alive.isGone()) {
            // The answer was lost: only a look tells whether the copy is in place.
            try {
                auto request = CopyScripts::copyLanded(*answered, target, dialect);
                auto stepping = copyStep(std::move(request), std::nullopt, 0);
                if (const std::optional<QString> path = co_await std::move(stepping)) landing = RemoteCopyLanding{*path, false};
            } catch (...) {
                // The finish's own failure is the one to report.
            }
            // A look that finds the entry turns the failure into a success. It cannot tell whether
            // something was replaced, so the landing says false.
            looked = landing.has_value();
        }
        if (!landing) {
            auto failing = fail(innerError(failure));
            co_await std::move(failing);
        }
    }

    if (looked) {
        // The finish may have stopped before it removed the staging folder, which may still hold the entry it
        // replaced; nothing in it is wanted now.
        auto abandoning = abandonStaging(link.remote, staging, id, made);
        co_await std::move(abandoning);
    } else {
        {
            auto forgetting = forgetCopyRecords(staging, QList<RemoteStagingFile>{made}, id);
            // The finish answered, so its folder is dealt with and only the record is left to
            // drop.
            co_await std::move(forgetting);
        }
    }
    // The entry is in place by now, yet the object that would publish it is gone. Only the
    // transfer is ended, through the local copy of the mirror; release would do nothing.
    if (alive.isGone()) {
        remoteFiles::endTransfer(mirror, transfer);
        throw CancellationError();
    }
    publish(target);
    qCInfo(Log::files(), "files on %s: a copy of %ld entries, %lld bytes, landed in %ld chunks and %ld ms",
           machine.constData(), long(plan.items.size()), static_cast<long long>(plan.bytes), long(chunks),
           long(remoteFiles::millisecondsOf(clock->monotonicNow() - start)));
    cleanup();
    FileCopy copied{landing->path, std::nullopt};
    // Reported as a deletion under the landed path, the same path the new entry now has.
    if (landing->replaced) copied.replaced = FileRemoval{FileRemoval::Kind::deleted, landing->path};
    co_return copied;
}

} // namespace corvane
