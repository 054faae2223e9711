// The sweep: sessions whose transcript file has been deleted are marked, those whose transcript or folder is
// there again are listed again.
#include "CorvaneCore/Indexer/Indexer_p.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/PathKey.h"

#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {

namespace {

constexpr qsizetype sweepPieceSize = 256;

// A transcript the file system says is there, with what it says of it.
struct PresentTranscript {
    SessionKey key;
    QString path;
    FileMetadata metadata;
};

// The files of the pieces the store hands over, looked at by free threads of the global pool while the
// store goes on reading, and by the sweeping thread once it has read all: an index of thousands of
// sessions is swept at every start. Keeps the keys of the files positively reported absent, or the files
// reported present. Helpers hold it, so that it outlives the last of them to let go of its lock.
class TranscriptChecks : public std::enable_shared_from_this<TranscriptChecks> {
public:
    enum class Keep { missing, present };

    TranscriptChecks(const FileSystemReading& fileSystem, Keep keep)
        : m_fileSystem(fileSystem)
        , m_keep(keep)
        , m_pool(QThreadPool::globalInstance()) {}

    // On the reading thread.
    void add(ResumableTranscripts::Piece piece) {
        {
            const std::lock_guard guard(m_lock);
            m_queue.push_back(std::move(piece));
            if (m_helpers >= m_pool->maxThreadCount()) return;
            ++m_helpers;
        }
        const bool started = m_pool->tryStart([self = shared_from_this()] {
            self->takePieces();
            const std::lock_guard guard(self->m_lock);
            if (--self->m_helpers == 0) self->m_helpersEnded.notify_all();
        });
        if (!started) {
            const std::lock_guard guard(m_lock);
            --m_helpers;
        }
    }

    // On the sweeping thread once reading has ended, also when it failed: takes what is left and waits
    // for the helpers, which look at files through the caller's file system.
    void finish() {
        takePieces();
        std::unique_lock guard(m_lock);
        m_helpersEnded.wait(guard, [&] { return m_helpers == 0; });
    }

    // After `finish()`.
    QList<SessionKey> missing() const { return m_missing; }
    QList<PresentTranscript> present() const { return m_present; }

private:
    void takePieces() {
        for (;;) {
            ResumableTranscripts::Piece piece;
            {
                const std::lock_guard guard(m_lock);
                if (m_queue.empty()) return;
                piece = std::move(m_queue.front());
                m_queue.pop_front();
            }
            look(piece);
        }
    }

    // Every doubt (a look that fails, a key that does not parse) leaves a session as it is.
    void look(const ResumableTranscripts::Piece& piece) {
        QList<SessionKey> missing;
        QList<PresentTranscript> present;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const QString path = piece.path(i);
            std::optional<FileMetadata> metadata;
            try {
                metadata = m_fileSystem.metadata(path);
            } catch (const std::exception&) {
                continue;
            }
            if ((m_keep == Keep::present) != metadata.has_value()) continue;
            std::optional<SessionKey> key = piece.key(i);
            if (!key) continue;
            if (metadata)
                present.append({std::move(*key), path, *metadata});
            else
                missing.append(std::move(*key));
        }
        const std::lock_guard guard(m_lock);
        m_missing.append(missing);
        m_present.append(present);
    }

    const FileSystemReading& m_fileSystem;
    const Keep m_keep;
    QThreadPool* m_pool;
    std::mutex m_lock;
    std::condition_variable m_helpersEnded;
    std::deque<ResumableTranscripts::Piece> m_queue;
    int m_helpers = 0;
    QList<SessionKey> m_missing;
    QList<PresentTranscript> m_present;
};

// Reads the transcripts and looks at their files; throws what reading throws.
std::shared_ptr<TranscriptChecks> checked(const FileSystemReading& fileSystem,
                                          const ResumableTranscripts& transcripts, TranscriptChecks::Keep keep) {
    const auto checks = std::make_shared<TranscriptChecks>(fileSystem, keep);
    std::exception_ptr failure;
    try {
        transcripts.read(sweepPieceSize,
                         [&](ResumableTranscripts::Piece piece) { checks->add(std::move(piece)); });
    } catch (...) {
        failure = std::current_exception();
    }
    checks->finish();
    if (failure) std::rethrow_exception(failure);
    return checks;
}

// The identity of the file at `path` when it holds what `cursor` read from another file, as reading it
// would accept of the file read (the same size or more, the same last bytes read): a copy put back. None
// when it does not, or the look fails.
std::optional<FileIdentity> copyOfWhatWasRead(const FileSystemReading& fileSystem, const QString& path,
                                              const IngestCursor& cursor) {
    try {
        const std::unique_ptr<FileSystemReading::OpenFile> file = fileSystem.open(path);
        if (!file) return std::nullopt;
        const FileMetadata& metadata = file->metadata();
        if (metadata.size < cursor.size || metadata.size < cursor.byteOffset) return std::nullopt;
        if (cursor.byteOffset > 0) {
            if (!cursor.fingerprint) return std::nullopt;
            const quint64 span = std::min<quint64>(cursor.byteOffset, quint64(IngestCursor::fingerprintSpan));
            const QByteArray tail = file->read(cursor.byteOffset - span, qint64(span));
            if (quint64(tail.size()) != span || IngestCursor::fingerprintOf(tail) != *cursor.fingerprint)
                return std::nullopt;
        }
        return metadata.identity();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What the sweep writes of the transcripts that are there again: a file that is the one read, or one the
// session has no cursor for, only lists its session; a copy that holds what was read takes the cursor
// with it; any other file is read again by the next discovery, which finds it changed.
QList<IngestionStore::ReturnedTranscript> returnedTranscripts(const FileSystemReading& fileSystem,
                                                              const QList<PresentTranscript>& present,
                                                              const QHash<SessionKey, IngestCursor>& cursors) {
    QList<IngestionStore::ReturnedTranscript> returned;
    returned.reserve(present.size());
    for (const PresentTranscript& transcript : present) {
        IngestionStore::ReturnedTranscript back{.key = transcript.key, .path = transcript.path, .copy = {}};
        const auto cursor = cursors.constFind(transcript.key);
        if (cursor != cursors.cend() && !cursor->isSameFile(transcript.metadata.identity()))
            back.copy = copyOfWhatWasRead(fileSystem, transcript.path, *cursor);
        returned.append(std::move(back));
    }
    return returned;
}

QString sweepFailure() {
    return Log::privateText(indexing::errorText(std::current_exception()));
}

} // namespace

QCoro::Task<> Indexer::sweepDeletedTranscripts(QList<ProviderRegistry::Entry> entries,
                                               CancellationToken token) {
    const auto alive = m_lifetime.watch();
    for (const ProviderRegistry::Entry& entry : std::as_const(entries)) {
        if (token.isCancelled()) co_return;
        auto marking = markDeletedTranscripts(entry);
        co_await alive(std::move(marking));
    }
    if (token.isCancelled()) co_return;
    auto refiling = refileReturnedFolders(std::move(entries), token);
    co_await alive(std::move(refiling));
}

QCoro::Task<> Indexer::listReturnedTranscripts(QList<ProviderRegistry::Entry> entries, CancellationToken token) {
    const auto alive = m_lifetime.watch();
    for (const ProviderRegistry::Entry& entry : std::as_const(entries)) {
        if (token.isCancelled()) co_return;
        auto unmarking = unmarkReturnedTranscripts(entry);
        co_await alive(std::move(unmarking));
    }
}

QCoro::Task<> Indexer::markDeletedTranscripts(ProviderRegistry::Entry entry) {
    const auto alive = m_lifetime.watch();
    QList<SessionKey> deleted;
    try {
        auto reading = m_store->resumableTranscripts(entry.instance);
        ResumableTranscripts transcripts = co_await alive(std::move(reading));
        if (transcripts.readsNothing()) co_return;
        // Read and looked at off the main thread, where they are also let go.
        auto checking =
            runOnWorker([fileSystem = entry.ports.fileSystem, transcripts = std::move(transcripts)] {
                return checked(*fileSystem, transcripts, TranscriptChecks::Keep::missing)->missing();
            });
        deleted = co_await alive(std::move(checking));
    } catch (...) {
        if (alive.isGone()) throw;
        qCCritical(Log::indexer, "transcript sweep failed: %s", qUtf8Printable(sweepFailure()));
        co_return;
    }
    if (deleted.isEmpty()) co_return;
    // Right before the write: an instance removed or replaced while its files were looked at gets
    // nothing marked.
    if (!m_registry->isCurrent(entry)) co_return;
    try {
        auto marking = m_store->markTranscriptsDeleted(deleted);
        co_await alive(std::move(marking));
        qCInfo(Log::indexer, "%lld transcripts of %s have been deleted since indexing",
               static_cast<long long>(deleted.size()), qUtf8Printable(entry.instance.description()));
    } catch (...) {
        if (alive.isGone()) throw;
        qCCritical(Log::indexer, "transcript sweep failed: %s", qUtf8Printable(sweepFailure()));
    }
}

// A transcript marked deleted comes back unchanged when its tree is put back (renamed back, restored from a
// backup, a disk mounted late): discovery finds nothing new in it, since it has read all of it, so only
// this look lists its session again. Nothing is read again that the index holds: a copy's cursor is moved
// to it before discovery would find it another file.
QCoro::Task<> Indexer::unmarkReturnedTranscripts(ProviderRegistry::Entry entry) {
    const auto alive = m_lifetime.watch();
    QList<IngestionStore::ReturnedTranscript> returned;
    try {
        auto reading = m_store->deletedTranscripts(entry.instance);
        ResumableTranscripts transcripts = co_await alive(std::move(reading));
        if (transcripts.readsNothing()) co_return;
        auto checking =
            runOnWorker([fileSystem = entry.ports.fileSystem, transcripts = std::move(transcripts)] {
                return checked(*fileSystem, transcripts, TranscriptChecks::Keep::present)->present();
            });
        const QList<PresentTranscript> present = co_await alive(std::move(checking));
        if (present.isEmpty()) co_return;
        QList<SessionKey> keys;
        keys.reserve(present.size());
        for (const PresentTranscript& transcript : present)
            keys.append(transcript.key);
        auto readingCursors = m_store->transcriptCursors(std::move(keys));
        QHash<SessionKey, IngestCursor> cursors = co_await alive(std::move(readingCursors));
        auto comparing = runOnWorker(
            [fileSystem = entry.ports.fileSystem, present, cursors = std::move(cursors)] {
                return returnedTranscripts(*fileSystem, present, cursors);
            });
        returned = co_await alive(std::move(comparing));
    } catch (...) {
        if (alive.isGone()) throw;
        qCCritical(Log::indexer, "transcript sweep failed: %s", qUtf8Printable(sweepFailure()));
        co_return;
    }
    if (!m_registry->isCurrent(entry)) co_return;
    try {
        const qsizetype count = returned.size();
        auto unmarking = m_store->markTranscriptsReturned(std::move(returned));
        co_await alive(std::move(unmarking));
        qCInfo(Log::indexer, "%lld transcripts of %s are there again", static_cast<long long>(count),
               qUtf8Printable(entry.instance.description()));
    } catch (...) {
        if (alive.isGone()) throw;
        qCCritical(Log::indexer, "transcript sweep failed: %s", qUtf8Printable(sweepFailure()));
    }
}

// A session is filed as moved away when a pass reads it while its folder is missing, and no later pass
// reads it unless its transcript changes: the folders are looked at again here, a look each.
QCoro::Task<> Indexer::refileReturnedFolders(QList<ProviderRegistry::Entry> entries, CancellationToken token) {
    const auto alive = m_lifetime.watch();
    QList<std::optional<MachineID>> machines;
    for (const ProviderRegistry::Entry& entry : std::as_const(entries))
        if (!machines.contains(entry.machine())) machines.append(entry.machine());
    for (const std::optional<MachineID>& machine : std::as_const(machines)) {
        if (token.isCancelled()) co_return;
        QStringList folders;
        try {
            auto reading = m_store->missingFolders(machine);
            folders = co_await alive(std::move(reading));
        } catch (...) {
            if (alive.isGone()) throw;
            qCCritical(Log::indexer, "moved folders could not be read: %s", qUtf8Printable(sweepFailure()));
            continue;
        }
        Projects back;
        if (!machine) {
            if (folders.isEmpty()) continue;
            auto resolving = resolve(folders, m_projects);
            const Projects resolved = co_await alive(std::move(resolving));
            for (auto it = resolved.cbegin(); it != resolved.cend(); ++it)
                if (!it->isMissing) back.insert(it.key(), it.value());
        } else {
            const std::shared_ptr<MachineProjectResolving> resolver =
                m_machineProjects ? m_machineProjects->resolver(*machine) : nullptr;
            const QSet<QString> asked = m_askedMissing.take(*machine);
            if (!resolver || folders.isEmpty()) continue;
            // The computer is asked again in the background; an answer that changed comes as a late one.
            // What the resolver answers at once stands for what it has not asked yet, so it counts only
            // for a folder asked about before: one that came back as what the resolver first guessed
            // brings no late answer.
            const Projects answered = resolver->projects(folders, lateAnswers(*machine));
            QSet<QString>& asking = m_askedMissing[*machine];
            for (const QString& folder : std::as_const(folders)) {
                const QString key = pathKey(folder);
                asking.insert(key);
                const auto answer = answered.constFind(key);
                if (answer != answered.cend() && !answer->isMissing && asked.contains(key))
                    back.insert(key, *answer);
            }
        }
        if (back.isEmpty()) continue;
        try {
            const qsizetype count = back.size();
            auto writing = m_store->applyProjects(std::move(back), machine);
            co_await alive(std::move(writing));
            qCInfo(Log::indexer, "%lld moved folders are back", static_cast<long long>(count));
        } catch (...) {
            if (alive.isGone()) throw;
            qCCritical(Log::indexer, "moved folders could not be written: %s", qUtf8Printable(sweepFailure()));
        }
    }
}

} // namespace corvane
