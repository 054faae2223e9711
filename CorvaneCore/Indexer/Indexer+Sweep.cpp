// The sweep that marks sessions whose transcript file has been deleted.
#include "CorvaneCore/Indexer/Indexer_p.h"

#include "CorvaneCore/Concurrency/ForEachInParallel.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The keys whose file the file system positively reports as absent; every doubt keeps a session. The
// files are looked at in slices side by side: an index of thousands of sessions is swept at every start.
QList<SessionKey> missingTranscripts(const FileSystemReading& fileSystem,
                                     const ResumableTranscripts& transcripts) {
    constexpr qsizetype sliceSize = 256;
    std::vector<QList<SessionKey>> missing((transcripts.size() + sliceSize - 1) / sliceSize);
    forEachInParallel(static_cast<qsizetype>(missing.size()), [&](qsizetype slice) {
        const qsizetype end = std::min(transcripts.size(), (slice + 1) * sliceSize);
        for (qsizetype i = slice * sliceSize; i < end; ++i) {
            try {
                if (fileSystem.metadata(transcripts.path(i))) continue;
            } catch (const std::exception&) {
                continue;
            }
            if (std::optional<SessionKey> key = transcripts.key(i)) missing[slice].append(std::move(*key));
        }
    });
    QList<SessionKey> joined;
    for (const QList<SessionKey>& found : missing)
        joined.append(found);
    return joined;
}

} // namespace

QCoro::Task<> Indexer::sweepDeletedTranscripts(QList<ProviderRegistry::Entry> entries,
                                               CancellationToken token) {
    const auto alive = m_lifetime.watch();
    for (const ProviderRegistry::Entry& entry : std::as_const(entries)) {
        if (token.isCancelled()) co_return;
        ResumableTranscripts transcripts;
        try {
            auto reading = m_store->resumableTranscripts(entry.instance);
            transcripts = co_await alive(std::move(reading));
        } catch (...) {
            if (alive.isGone()) throw;
            qCCritical(Log::indexer, "transcript sweep failed: %s",
                       qUtf8Printable(Log::privateText(indexing::errorText(std::current_exception()))));
            continue;
        }
        if (transcripts.isEmpty()) continue;

        // One look per transcript, off the main thread, where the transcripts are also let go.
        auto checking =
            runOnWorker([fileSystem = entry.ports.fileSystem, transcripts = std::move(transcripts)] {
                return missingTranscripts(*fileSystem, transcripts);
            });
        const QList<SessionKey> deleted = co_await alive(std::move(checking));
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
