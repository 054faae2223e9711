/*
 * Turns a session key into file readings in two stages: the store names the transcript files, then
 * a job that holds its own copies of what it needs runs on the reader's worker thread. `turns` and
 * `metadata` get their files through `segments`, while `queuedPrompts` asks the store for a single
 * path itself. Each of these coroutines copies the cancellation token and the pool into its own
 * frame before it first suspends, so after a co_await it can learn that the reader is gone without
 * touching a member.
 */
#include "CorvaneCore/Indexer/TranscriptReader.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"

#include <chrono>

namespace corvane {

namespace {

// Only agent sessions have transcripts; launch keys and other kinds do not.
bool isReadable(const SessionKey& key) {
    return key.provider().has_value();
}

// `values()` of a QMap comes in ascending key order, so the adapters are registered by provider id
// and not in the order the caller inserted them. The empty link marks the ports as this
// computer's.
std::shared_ptr<ProviderRegistry>
localRegistry(const QMap<ProviderID, std::shared_ptr<const SessionProvider>>& providers) {
    using namespace std::chrono_literals;
    ProviderRegistry::MachinePorts ports{std::make_shared<SystemFileSystem>(),
                                         std::make_shared<SystemFileWatcher>(300ms),
                                         std::make_shared<SystemProcessInspector>(), std::nullopt};
    return std::make_shared<ProviderRegistry>(providers.values(), std::move(ports));
}

} // namespace

TranscriptReader::TranscriptReader(std::shared_ptr<ProviderRegistry> registry,
                                   std::shared_ptr<SessionStore> store, QObject* parent)
    : QObject(parent)
    , m_registry(std::move(registry))
    , m_store(std::move(store))
    , m_readings(std::make_shared<QThreadPool>()) {
    m_readings->setMaxThreadCount(1);
}

TranscriptReader::TranscriptReader(const QMap<ProviderID, std::shared_ptr<const SessionProvider>>& providers,
                                   std::shared_ptr<SessionStore> store, QObject* parent)
    : TranscriptReader(localRegistry(providers), std::move(store), parent) {}

TranscriptReader::~TranscriptReader() {
    // Runs while the members still exist. A suspended reading throws at its next check, before it
    // could use `m_store` or `m_registry` of a reader that is gone.
    m_gone.cancel();
}

// The store's list is returned as it stands, without looking at the files. Only when it is empty
// does the path kept for a deleted transcript count, and then the file must be found through the
// file system registered for the key's instance.
QCoro::Task<QList<SessionTranscript>> TranscriptReader::segments(SessionKey key) {
    const CancellationToken readerGone = m_gone.token();
    const std::shared_ptr<QThreadPool> readings = m_readings;
    auto segmentsTask = m_store->threadTranscripts(key);
    QList<SessionTranscript> found = co_await std::move(segmentsTask);
    readerGone.throwIfCancelled();
    if (!found.isEmpty()) co_return found;
    auto pathTask = m_store->deletedTranscriptPath(key);
    const std::optional<QString> path = co_await std::move(pathTask);
    readerGone.throwIfCancelled();
    const std::optional<ProviderInstance> instance = key.instance();
    if (!path || !instance) co_return found;
    const std::optional<ProviderRegistry::Entry> entry = m_registry->entry(*instance);
    if (!entry || !entry->ports.fileSystem) co_return found;
    // An error while looking counts as "not there", so this fallback gives an empty list where
    // `metadata` would pass the same error on to its caller.
    auto look = [fileSystem = entry->ports.fileSystem, url = *path] {
        try {
            return fileSystem->metadata(url).has_value();
        } catch (const std::exception&) {
            return false;
        }
    };
    auto looking = runOnWorker(std::move(look), readings.get());
    const bool isThere = co_await std::move(looking);
    readerGone.throwIfCancelled();
    // The list then holds just the key's own file, so callers that take the last segment as the
    // key's own still get the right one.
    if (isThere) found.append(SessionTranscript{key, *path});
    co_return found;
}

QCoro::Task<ConversationTurns> TranscriptReader::turns(SessionKey key, std::optional<qint64> limit,
                                                       CancellationToken token) {
    if (!isReadable(key)) co_return ConversationTurns::none();
    const CancellationToken readerGone = m_gone.token();
    const std::shared_ptr<QThreadPool> readings = m_readings;
    auto segmentsTask = this->segments(key);
    const QList<SessionTranscript> segments = co_await std::move(segmentsTask);
    readerGone.throwIfCancelled();
    if (segments.isEmpty()) co_return ConversationTurns::none();

    // Walk from the key's own segment back to the oldest; every segment takes a number, also one that
    // is skipped, so numbers may have gaps.
    QList<ConversationTurn> collected;
    qint64 number = 0;
    // The store's list runs from oldest to newest, so it is walked in reverse. The list lives in
    // this coroutine's frame, which keeps the iterators valid across each co_await.
    for (auto segment = segments.crbegin(); segment != segments.crend(); ++segment, ++number) {
        token.throwIfCancelled();
        // Tested before the segment's key and adapter, so an older segment makes a limited answer
        // incomplete even if it could not have been read. With two segments and a limit of 50, the
        // second round returns here; with one segment the loop simply ends.
        if (limit && number > 0) co_return ConversationTurns{collected, false};
        const std::optional<ProviderInstance> instance = segment->key.instance();
        if (!instance || !isReadable(segment->key)) continue;
        // An older segment on a computer that is not connected now has no adapter.
        std::shared_ptr<const SessionProvider> provider = m_registry->provider(*instance);
        if (!provider) continue;

        // The job shares ownership of the adapter, so removing the instance from the registry
        // during a parse does not destroy the adapter under it.
        auto parse = [provider, session = ProviderSessionID(segment->key.identifier()), url = segment->url,
                      limit] { return provider->turns(session, url, limit); };
        auto parsing = runOnWorker(std::move(parse), readings.get());
        ConversationTurns answer = co_await std::move(parsing);
        readerGone.throwIfCancelled();
        // Taken once per segment, before appending, because it is the shift for all of that
        // segment's turns. With 3 turns already collected, an older segment's offset 0 becomes 3
        // and its offset 1 becomes 4.
        const qint64 before = collected.size();
        for (ConversationTurn& turn : answer.turns) {
            turn.offsetFromEnd += before;
            turn.segment = number;
            collected.append(std::move(turn));
        }
        // An adapter that stopped short leaves a gap before the next older file, so the walk ends
        // instead of joining turns that are not adjacent.
        if (!answer.isComplete) co_return ConversationTurns{collected, false};
    }
    co_return ConversationTurns{collected, true};
}

QCoro::Task<std::optional<FileMetadata>> TranscriptReader::metadata(SessionKey key) {
    if (!isReadable(key)) co_return std::nullopt;
    const CancellationToken readerGone = m_gone.token();
    const std::shared_ptr<QThreadPool> readings = m_readings;
    auto segmentsTask = this->segments(key);
    const QList<SessionTranscript> segments = co_await std::move(segmentsTask);
    readerGone.throwIfCancelled();
    if (segments.isEmpty()) co_return std::nullopt;
    // `last()` needs a non-empty list, which the check above ensures. The instance comes from the
    // segment's key, and its registry entry supplies the file system that can reach the file.
    const SessionTranscript own = segments.last();
    const std::optional<ProviderInstance> instance = own.key.instance();
    if (!instance) co_return std::nullopt;
    const std::optional<ProviderRegistry::Entry> entry = m_registry->entry(*instance);
    if (!entry || !entry->ports.fileSystem) co_return std::nullopt;

    auto read = [fileSystem = entry->ports.fileSystem, url = own.url] { return fileSystem->metadata(url); };
    auto reading = runOnWorker(std::move(read), readings.get());
    std::optional<FileMetadata> metadata = co_await std::move(reading);
    readerGone.throwIfCancelled();
    co_return metadata;
}

QCoro::Task<QList<QueuedPrompt>> TranscriptReader::queuedPrompts(SessionKey key) {
    const std::optional<ProviderInstance> instance = key.instance();
    if (!instance || !isReadable(key)) co_return QList<QueuedPrompt>();
    // Looked up before the first suspension and held from then on, so a registration removed
    // during the store query does not stop this reading.
    std::shared_ptr<const SessionProvider> provider = m_registry->provider(*instance);
    if (!provider) co_return QList<QueuedPrompt>();
    const CancellationToken readerGone = m_gone.token();
    const std::shared_ptr<QThreadPool> readings = m_readings;
    auto pathTask = m_store->transcriptPath(key);
    const std::optional<QString> path = co_await std::move(pathTask);
    readerGone.throwIfCancelled();
    if (!path) co_return QList<QueuedPrompt>();

    auto read = [provider, session = ProviderSessionID(key.identifier()), url = *path] {
        return provider->queuedPrompts(session, url);
    };
    auto reading = runOnWorker(std::move(read), readings.get());
    QList<QueuedPrompt> queued = co_await std::move(reading);
    readerGone.throwIfCancelled();
    co_return queued;
}

} // namespace corvane
