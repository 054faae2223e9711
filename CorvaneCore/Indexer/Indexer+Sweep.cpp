// The sweep that marks sessions whose transcript file has been deleted.
#include "CorvaneCore/Indexer/Indexer_p.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QThreadPool>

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

// The files of the pieces the store hands over, looked at by free threads of the global pool while the
// store goes on reading, and by the sweeping thread once it has read all: an index of thousands of
// sessions is swept at every start. Helpers hold it, so that it outlives the last of them to let go of
// its lock.
class TranscriptChecks : public std::enable_shared_from_this<TranscriptChecks> {
public:
    explicit TranscriptChecks(const FileSystemReading& fileSystem)
        : m_fileSystem(fileSystem)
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
    QList<SessionKey> finish() {
        takePieces();
        std::unique_lock guard(m_lock);
        m_helpersEnded.wait(guard, [&] { return m_helpers == 0; });
        return m_missing;
    }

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
            const QList<SessionKey> missing = missingIn(piece);
            const std::lock_guard guard(m_lock);
            m_missing.append(missing);
        }
    }

    // The keys whose file the file system positively reports as absent; every doubt keeps a session.
    QList<SessionKey> missingIn(const ResumableTranscripts::Piece& piece) const {
        QList<SessionKey> missing;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            try {
                if (m_fileSystem.metadata(piece.path(i))) continue;
            } catch (const std::exception&) {
                continue;
            }
            if (std::optional<SessionKey> key = piece.key(i)) missing.append(std::move(*key));
        }
        return missing;
    }

    const FileSystemReading& m_fileSystem;
    QThreadPool* m_pool;
    std::mutex m_lock;
    std::condition_variable m_helpersEnded;
    std::deque<ResumableTranscripts::Piece> m_queue;
    int m_helpers = 0;
    QList<SessionKey> m_missing;
};

// Reads the transcripts and looks at their files; throws what reading throws.
QList<SessionKey> missingTranscripts(const FileSystemReading& fileSystem,
                                     const ResumableTranscripts& transcripts) {
    const auto checks = std::make_shared<TranscriptChecks>(fileSystem);
    std::exception_ptr failure;
    try {
        transcripts.read(sweepPieceSize,
                         [&](ResumableTranscripts::Piece piece) { checks->add(std::move(piece)); });
    } catch (...) {
        failure = std::current_exception();
    }
    QList<SessionKey> missing = checks->finish();
    if (failure) std::rethrow_exception(failure);
    return missing;
}

} // namespace

QCoro::Task<> Indexer::sweepDeletedTranscripts(QList<ProviderRegistry::Entry> entries,
                                               CancellationToken token) {
    const auto alive = m_lifetime.watch();
    for (const ProviderRegistry::Entry& entry : std::as_const(entries)) {
        if (token.isCancelled()) co_return;
        QList<SessionKey> deleted;
        try {
            auto reading = m_store->resumableTranscripts(entry.instance);
            ResumableTranscripts transcripts = co_await alive(std::move(reading));
            if (transcripts.readsNothing()) continue;
            // Read and looked at off the main thread, where they are also let go.
            auto checking =
                runOnWorker([fileSystem = entry.ports.fileSystem, transcripts = std::move(transcripts)] {
                    return missingTranscripts(*fileSystem, transcripts);
                });
            deleted = co_await alive(std::move(checking));
        } catch (...) {
            if (alive.isGone()) throw;
            qCCritical(Log::indexer, "transcript sweep failed: %s",
                       qUtf8Printable(Log::privateText(indexing::errorText(std::current_exception()))));
            continue;
        }
        if (deleted.isEmpty()) continue;
        // Right before the write: an instance removed or replaced while its files were looked at gets
        // nothing marked.
        if (!m_registry->isCurrent(entry)) continue;
        try {
            auto marking = m_store->markTranscriptsDeleted(deleted);
            co_await alive(std::move(marking));
            qCInfo(Log::indexer, "%lld transcripts of %s have been deleted since indexing",
                   static_cast<long long>(deleted.size()), qUtf8Printable(entry.instance.description()));
        } catch (...) {
            if (alive.isGone()) throw;
            qCCritical(Log::indexer, "transcript sweep failed: %s",
                       qUtf8Printable(Log::privateText(indexing::errorText(std::current_exception()))));
        }
    }
}

} // namespace corvane
