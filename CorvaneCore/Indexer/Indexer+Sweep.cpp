// The sweep that marks sessions whose transcript file has been deleted.
#include "CorvaneCore/Indexer/Indexer_p.h"

#include "CorvaneCore/Concurrency/ForEachInParallel.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/Log.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The keys whose file the file system positively reports as absent; every doubt keeps a session. The
// files are looked at in slices side by side: an index of thousands of sessions is swept at every start.
QList<SessionKey> missingTranscripts(const FileSystemReading& fileSystem,
                                     const QHash<SessionKey, QString>& transcripts) {
    constexpr qsizetype sliceSize = 256;
    std::vector<std::pair<SessionKey, QString>> files;
    files.reserve(transcripts.size());
    for (auto it = transcripts.cbegin(); it != transcripts.cend(); ++it)
        files.emplace_back(it.key(), it.value());
    std::vector<QList<SessionKey>> missing((files.size() + sliceSize - 1) / sliceSize);
    forEachInParallel(static_cast<qsizetype>(missing.size()), [&](qsizetype slice) {
        const size_t end = std::min(files.size(), static_cast<size_t>((slice + 1) * sliceSize));
        for (size_t i = slice * sliceSize; i < end; ++i) {
            try {
                if (!fileSystem.metadata(files[i].second)) missing[slice].append(files[i].first);
            } catch (const std::exception&) {
            }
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
        QHash<SessionKey, QString> transcripts;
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

        // One look per transcript, off the main thread.
        auto checking = runOnWorker([fileSystem = entry.ports.fileSystem, transcripts] {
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
