// The steps of an index pass for one instance: bootstrap, discovery, and the one writer of their batches.
#include "CorvaneCore/Indexer/Indexer_p.h"

#include "CorvaneModel/Files/MirrorError.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/PathKey.h"

#include <QSet>

namespace corvane {

namespace {

// What `SourceCursors::stamps` keeps of a cursor: its file and size.
IngestCursor stampOf(const IngestCursor& cursor) {
    IngestCursor stamp;
    stamp.inode = cursor.inode;
    stamp.size = cursor.size;
    stamp.device = cursor.device;
    return stamp;
}

} // namespace

std::shared_ptr<Indexer::SourceStamps> Indexer::SourceStamps::of(IndexPass& pass,
                                                                 const ProviderRegistry::Entry& entry) {
    // One registration's: an instance registered again starts from the store.
    return pass.value<std::shared_ptr<SourceStamps>>(
        QStringLiteral("indexer:source stamps:%1").arg(entry.generation),
        [] { return std::make_shared<SourceStamps>(); });
}

QHash<QString, IngestCursor> Indexer::SourceStamps::current(const SourceCursors& stored) {
    {
        const std::lock_guard lock(m_lock);
        if (m_stamps) {
            mergeCommitted();
            return *m_stamps;
        }
    }
    // Read without the lock, so that a commit noted meanwhile never waits for it; what it noted is merged
    // over what was read.
    QHash<QString, IngestCursor> read = stored.stamps();
    const std::lock_guard lock(m_lock);
    if (!m_stamps) m_stamps = std::move(read);
    mergeCommitted();
    return *m_stamps;
}

void Indexer::SourceStamps::mergeCommitted() {
    for (const auto& [key, stamp] : std::as_const(m_committed))
        m_stamps->insert(key, stamp);
    m_committed.clear();
}

void Indexer::SourceStamps::committed(const QList<QueryChunk>& chunks) {
    const std::lock_guard lock(m_lock);
    for (const QueryChunk& chunk : chunks)
        m_committed.append({chunk.source.key, stampOf(chunk.cursor)});
}

QCoro::Task<> Indexer::runBootstrap(ProviderRegistry::Entry entry, std::shared_ptr<IndexPass> pass) {
    const auto alive = m_lifetime.watch();
    try {
        auto reading = m_store->providerCursor(entry.instance);
        std::optional<IndexCursor> cursor = co_await alive(std::move(reading));
        const std::optional<IndexCursor> stored = cursor;
        auto asking = entry.provider->bootstrap(std::move(cursor), pass);
        DiscoveryBatch batch = co_await alive(std::move(asking));
        auto writing = apply(std::move(batch), entry, stored, pass);
        co_await alive(std::move(writing));
    } catch (const MirrorError& error) {
        if (alive.isGone()) throw;
        if (error.kind() != MirrorError::Kind::pending) {
            qCCritical(Log::indexer, "%s bootstrap failed: %s", qUtf8Printable(entry.instance.description()),
                       qUtf8Printable(indexing::loggedError(std::current_exception())));
            co_return;
        }
        // Another computer's files before its first listing: the pass after the copy comes bootstraps again.
        qCInfo(Log::indexer, "%s bootstrap waits for the copy from that computer",
               qUtf8Printable(entry.instance.description()));
    } catch (...) {
        if (alive.isGone()) throw;
        qCCritical(Log::indexer, "%s bootstrap failed: %s", qUtf8Printable(entry.instance.description()),
                   qUtf8Printable(indexing::loggedError(std::current_exception())));
    }
}

QCoro::Task<std::shared_ptr<Indexer::Prefetch>> Indexer::runDiscovery(ProviderRegistry::Entry entry,
                                                                       std::shared_ptr<IndexPass> pass,
                                                                       std::shared_ptr<Prefetch> ahead) {
    const auto alive = m_lifetime.watch();
    bool hasMore = false;
    std::shared_ptr<Prefetch> beside;
    try {
        // Read afresh: a bootstrap step just before may have moved it.
        auto reading = m_store->providerCursor(entry.instance);
        std::optional<IndexCursor> cursor = co_await alive(std::move(reading));
        const std::optional<IndexCursor> stored = cursor;
        std::optional<DiscoveryBatch> found;
        // A discovery begun after the previous pass's write saw what this one would: the same stored
        // cursor and memo, and no change reported since (a change lets the memo go).
        if (ahead && ahead->discovery && ahead->generation == entry.generation && ahead->pass == pass) {
            QCoro::Task<std::optional<Prefetched>> taking = std::move(*ahead->discovery);
            ahead->discovery.reset();
            std::optional<Prefetched> begun = co_await alive(std::move(taking));
            if (begun && begun->from == cursor) found = std::move(begun->batch);
        }
        if (!found) {
            auto readingSources = m_store->sourceCursors(entry.instance);
            const SourceCursors stored = co_await alive(std::move(readingSources));
            SourceCursors sources = stored.withStamps(
                [stamps = SourceStamps::of(*pass, entry), stored] { return stamps->current(stored); });
            auto asking = entry.provider->discover(std::move(cursor), std::move(sources), pass);
            found = co_await alive(std::move(asking));
        }
        hasMore = found->hasMoreToRead;
        // The next slice of a backlog is read while this one is written, from the cursors the write leaves;
        // a write that fails lets it go.
        if (hasMore && m_registry->isCurrent(entry)) beside = prefetchBeside(entry, pass, *found);
        auto writing = apply(std::move(*found), entry, stored, pass);
        co_await alive(std::move(writing));
        if (hasMore) m_hasBacklog = true;
    } catch (...) {
        if (alive.isGone()) throw;
        qCCritical(Log::indexer, "%s discovery failed: %s", qUtf8Printable(entry.instance.description()),
                   qUtf8Printable(indexing::loggedError(std::current_exception())));
        co_return std::shared_ptr<Prefetch>();
    }
    // An instance that went gets no further discovery; the next pass reads the registry again.
    if (!hasMore || !m_registry->isCurrent(entry)) co_return std::shared_ptr<Prefetch>();
    // The pass that follows writes the next slice only when nothing moved meanwhile, and discovers afresh
    // otherwise.
    co_return beside ? beside : prefetch(entry, pass);
}

std::shared_ptr<Indexer::Prefetch> Indexer::prefetchBeside(ProviderRegistry::Entry entry,
                                                           std::shared_ptr<IndexPass> pass,
                                                           const DiscoveryBatch& batch) {
    // The source cursors the batch's chunks will have once written, encoded as the store keeps them.
    QHash<QString, QByteArray> written;
    for (const QueryChunk& chunk : batch.queryChunks)
        written.insert(chunk.source.key, encodedCursor(chunk.cursor));
    auto next = std::make_shared<Prefetch>();
    next->generation = entry.generation;
    next->pass = pass;
    next->discovery.emplace(
        discoverBeside(std::move(entry), std::move(pass), batch.cursor, std::move(written)));
    return next;
}

QCoro::Task<std::optional<Indexer::Prefetched>> Indexer::discoverBeside(ProviderRegistry::Entry entry,
                                                                        std::shared_ptr<IndexPass> pass,
                                                                        std::optional<IndexCursor> from,
                                                                        QHash<QString, QByteArray> written) {
    const auto alive = m_lifetime.watch();
    SourceCursors stored;
    try {
        auto readingSources = m_store->sourceCursors(entry.instance);
        stored = co_await alive(std::move(readingSources));
    } catch (...) {
        if (alive.isGone()) throw;
        co_return std::nullopt;
    }
    // The stored cursors are read as the provider asks for them, before or after the write commits: with
    // the batch's own laid over them, they answer as the store will once it has.
    auto lookup = [stored, written](const QString& key) -> std::optional<QByteArray> {
        if (const auto own = written.constFind(key); own != written.cend()) return *own;
        const std::optional<IngestCursor> cursor = stored.find(key);
        if (!cursor) return std::nullopt;
        return encodedCursor(*cursor);
    };
    auto count = [stored, written] {
        qsizetype added = 0;
        for (auto it = written.cbegin(); it != written.cend(); ++it)
            if (!stored.find(it.key())) ++added;
        return stored.size() + added;
    };
    auto stamps = [stored, written, cache = SourceStamps::of(*pass, entry)] {
        QHash<QString, IngestCursor> all = cache->current(stored);
        for (auto it = written.cbegin(); it != written.cend(); ++it) {
            if (const std::optional<IngestCursor> stamp = ingestCursorStamp(*it))
                all.insert(it.key(), *stamp);
            else
                all.remove(it.key());
        }
        return all;
    };
    SourceCursors sources = SourceCursors::lookedUp(std::move(lookup), std::move(count), std::move(stamps));
    auto asking = entry.provider->discover(from, std::move(sources), std::move(pass));
    DiscoveryBatch batch = co_await alive(std::move(asking));
    Prefetched begun{.from = std::move(from), .batch = std::move(batch)};
    co_return begun;
}

std::shared_ptr<Indexer::Prefetch> Indexer::prefetch(ProviderRegistry::Entry entry,
                                                     std::shared_ptr<IndexPass> pass) {
    auto next = std::make_shared<Prefetch>();
    next->generation = entry.generation;
    next->pass = pass;
    // Its cursors are read while the pass goes on with the next instance.
    next->discovery.emplace(discoverAhead(std::move(entry), std::move(pass)));
    return next;
}

QCoro::Task<std::optional<Indexer::Prefetched>> Indexer::discoverAhead(ProviderRegistry::Entry entry,
                                                                           std::shared_ptr<IndexPass> pass) {
    const auto alive = m_lifetime.watch();
    std::optional<IndexCursor> from;
    SourceCursors sources;
    try {
        auto rereading = m_store->providerCursor(entry.instance);
        from = co_await alive(std::move(rereading));
        auto readingSources = m_store->sourceCursors(entry.instance);
        const SourceCursors stored = co_await alive(std::move(readingSources));
        sources = stored.withStamps(
            [stamps = SourceStamps::of(*pass, entry), stored] { return stamps->current(stored); });
    } catch (...) {
        if (alive.isGone()) throw;
        // The next pass discovers as it would have.
        co_return std::nullopt;
    }
    auto asking = entry.provider->discover(from, std::move(sources), std::move(pass));
    DiscoveryBatch batch = co_await alive(std::move(asking));
    Prefetched begun{.from = std::move(from), .batch = std::move(batch)};
    co_return begun;
}

QCoro::Task<> Indexer::apply(DiscoveryBatch batch, ProviderRegistry::Entry entry,
                             std::optional<IndexCursor> stored, std::shared_ptr<IndexPass> pass) {
    const auto alive = m_lifetime.watch();
    QStringList folders;
    QSet<QString> seen;
    for (const DiscoveredSession& session : std::as_const(batch.sessions)) {
        const std::optional<QString> folder = session.projectFolder();
        if (!folder) continue;
        // The first spelling of a folder stands for all of them.
        if (!seen.contains(pathKey(*folder))) {
            seen.insert(pathKey(*folder));
            folders.append(*folder);
        }
    }
    auto resolving = projects(folders, entry.machine());
    const Projects resolved = co_await alive(std::move(resolving));

    QList<DiscoveredSession> sessions;
    sessions.reserve(batch.sessions.size());
    for (const DiscoveredSession& session : std::as_const(batch.sessions)) {
        const std::optional<QString> folder = session.projectFolder();
        const auto project = folder ? resolved.constFind(pathKey(*folder)) : resolved.cend();
        sessions.append(project != resolved.cend() && project->isMissing ? session.withFolderMissing()
                                                                         : session);
    }

    if (!m_registry->isCurrent(entry)) {
        qCWarning(Log::indexer, "dropped a pass for %s, which has gone",
                  qUtf8Printable(entry.instance.description()));
        co_return;
    }
    // A step that found nothing and leaves the cursor where it was has nothing to write: a start with
    // nothing changed then writes nothing at all.
    if (!sessions.isEmpty() || !batch.queryChunks.isEmpty() || batch.cursor != stored) {
        // Whether more of a backlog follows lets the lists wait for the run rather than read each write.
        DiscoveryBatch written{.sessions = std::move(sessions),
                               .hasMoreToRead = batch.hasMoreToRead,
                               .queryChunks = batch.queryChunks,
                               .cursor = batch.cursor,
                               .health = {}};
        auto writing = m_store->apply(std::move(written), entry.instance, resolved, batch.cursor);
        co_await alive(std::move(writing));
        if (pass) SourceStamps::of(*pass, entry)->committed(batch.queryChunks);
    }

    // A registration replaced or removed while the batch was written keeps its tally out.
    if (!m_registry->isCurrent(entry)) co_return;
    ParseHealth& tally = m_health[entry.instance];
    tally = tally + batch.health;
    for (const QueryChunk& chunk : std::as_const(batch.queryChunks))
        tally = tally + chunk.health;
}

} // namespace corvane
