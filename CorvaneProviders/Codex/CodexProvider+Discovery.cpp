// Discovery: the first scan (the headers of changed and waiting rollouts, re-titled threads) and the
// later passes over changed and backlog rollouts; their file work runs on a worker thread.

#include "CorvaneProviders/Codex/CodexProvider_p.h"

#include "CorvaneCore/Concurrency/ForEachInParallel.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneModel/Foundation/LexicalPath.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneProviders/Codex/CodexIndexState.h"
#include "CorvaneProviders/Reading/StampsReadAhead.h"

namespace corvane {

namespace CodexPrivate {
namespace {

// A backlog batch of discovery takes at most this many rollouts and bytes (the first always).
constexpr qsizetype backlogFiles = 64;
constexpr quint64 backlogBytes = 64 * 1024 * 1024;

QString rolloutFolder(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

CodexIndexState::Frontier frontierOf(const RolloutFile& rollout) {
    return {rollout.modifiedAt, rollout.path};
}

// Notes what could not be looked at this pass; the listed rollouts are handed over only when a folder
// that failed before lists again.
void note(WaitingFiles& waiting, const RolloutListing& listing) {
    QStringList unsure;
    for (const QString& url : listing.unsure)
        unsure.append(lastPathComponent(url));
    waiting.note(unsure, listing.unlisted, [&] {
        WaitingFiles::Listed listed;
        for (const RolloutFile& file : listing.files)
            listed.append({file.name, rolloutFolder(file.url)});
        return listed;
    });
}

QSet<QString> presentNames(const RolloutListing& listing) {
    QSet<QString> present;
    for (const RolloutFile& file : listing.files)
        present.insert(file.name);
    for (const QString& url : listing.unsure)
        present.insert(lastPathComponent(url));
    return present;
}

DiscoveryBatch bootstrapBatch(const CodexProvider& provider, const std::optional<IndexCursor>& from,
                              IndexPass& pass, Date lastSeenAt) {
    CodexIndexState state(from);
    const ThreadIndex index = threadIndex(provider, pass);
    const std::optional<QHash<QString, QString>> threadNames = names(index);
    const RolloutListing listing = rolloutListing(provider, pass);
    const Date boundary = from ? from->lastSeenAt : Date::distantPast();

    note(state.waitingHeaders, listing);

    QSet<QString> retitle;
    if (threadNames) {
        retitle = state.untitled;
        state.untitled.clear();
        if (const std::optional<NamesAdded> added = namesAdded(state.namesRead, index)) {
            state.namesRead = added->cursor;
            for (const RolloutFile& file : listing.files) {
                const std::optional<ProviderSessionID> id = file.idFromFileName();
                if (id && added->threads.contains(id->rawValue)) retitle.insert(file.name);
            }
        }
    }

    DiscoveryBatch batch;
    const QHash<QString, QString> titles = threadNames.value_or(QHash<QString, QString>());
    Date newest = boundary;
    for (const RolloutFile& file : listing.files) {
        if (file.modifiedAt > boundary) {
            newest = std::max(newest, file.modifiedAt);
        } else if (!state.waitingHeaders.names.contains(file.name) && !retitle.contains(file.name)) {
            continue;
        }
        std::optional<DiscoveredSession> session;
        try {
            session = readHeader(provider, file, titles);
        } catch (const std::exception&) {
            state.waitingHeaders.names.insert(file.name);
            continue;
        }
        state.waitingHeaders.names.remove(file.name);
        if (!session) continue;
        batch.sessions.append(std::move(*session));
        if (!threadNames) state.untitled.insert(file.name);
    }

    // A folder that would not list may hide rollouts that still exist: forget nothing then.
    if (listing.unlisted.isEmpty()) {
        const QSet<QString> present = presentNames(listing);
        state.waitingHeaders.names.intersect(present);
        state.untitled.intersect(present);
    }
    state.headersScannedThrough = newest == Date::distantPast() ? std::nullopt : std::optional(newest);

    batch.hasMoreToRead = false;
    batch.cursor.lastSeenAt = lastSeenAt;
    batch.cursor.providerState = state.encoded();
    return batch;
}

DiscoveryBatch discoverBatch(const CodexProvider& provider, const std::optional<IndexCursor>& since,
                             const SourceCursors& sourceCursors, IndexPass& pass, Date boundary) {
    auto stampsReading = stampsReadAhead(sourceCursors);
    CodexIndexState state(since);
    const QHash<QString, QString> titles =
        names(threadIndex(provider, pass)).value_or(QHash<QString, QString>());
    const RolloutListing listing = rolloutListing(provider, pass);

    note(state.waitingBodies, listing);

    // Waiting rollouts whose stored cursor already records their listed state have been read through.
    QSet<QString> due;
    for (const RolloutFile& file : listing.files) {
        if (file.modifiedAt > boundary || !state.waitingBodies.names.contains(file.name)) continue;
        const std::optional<IngestCursor> stored = sourceCursors.find(rolloutSource(file.url).key);
        if (stored && file.size && *file.size == stored->size && file.modifiedAt == stored->modifiedAt) {
            state.waitingBodies.names.remove(file.name);
        } else {
            due.insert(file.name);
        }
    }

    // A file's time alone misses lines appended within the file system's time granularity, and a
    // rollout put in place by a rename or restored with an older time: a rollout that is not the one
    // its cursor read to its end has changed too, and so has one the index holds no cursor for.
    const QHash<QString, IngestCursor> stamps = stampsReading.get();
    const auto changedSinceRead = [&](const RolloutFile& file) {
        const auto stamp = stamps.constFind(rolloutSource(file.url).key);
        return (stamp == stamps.cend() || !stamp->hasRead(file.size, file.identity)) &&
               !state.waitingBodies.failedAsListed(file.name, file.size, file.identity);
    };
    QList<RolloutFile> changed;
    QList<RolloutFile> backlog;
    for (const RolloutFile& file : listing.files) {
        if (file.modifiedAt > boundary) {
            changed.append(file);
        } else if (!state.enrichedThrough || frontierOf(file) < *state.enrichedThrough ||
                   due.contains(file.name)) {
            // Read with the backlog even when it changed: the frontier then moves past it.
            backlog.append(file);
        } else if (changedSinceRead(file)) {
            changed.append(file);
        }
    }

    // The newest of the backlog first, bounded in count and bytes; the first is always taken.
    QList<RolloutFile> taken;
    quint64 bytes = 0;
    for (const RolloutFile& file : std::as_const(backlog)) {
        const quint64 size = file.size.value_or(0);
        if (!taken.isEmpty() && (taken.size() >= backlogFiles || bytes + size > backlogBytes)) break;
        taken.append(file);
        bytes += size;
    }

    // The rollouts are read side by side, each with its own cursor, and their answers taken in order.
    QList<RolloutFile> toRead = changed;
    toRead.append(taken);
    struct Outcome {
        std::optional<IngestCursor> cursor;
        std::optional<RolloutRead> result;
        std::optional<QString> error;
    };
    std::vector<Outcome> outcomes(size_t(toRead.size()));
    for (qsizetype index = 0; index < toRead.size(); ++index)
        outcomes[size_t(index)].cursor = sourceCursors.find(rolloutSource(toRead[index].url).key);
    forEachInParallel(toRead.size(), [&](qsizetype index) {
        Outcome& outcome = outcomes[size_t(index)];
        try {
            outcome.result = readRollout(provider, toRead[index], titles, outcome.cursor);
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
    });

    DiscoveryBatch batch;
    qint64 failures = 0;
    for (qsizetype index = 0; index < toRead.size(); ++index) {
        const RolloutFile& file = toRead[index];
        Outcome& outcome = outcomes[size_t(index)];
        state.waitingBodies.names.remove(file.name);
        if (outcome.error) {
            ++failures;
            qCCritical(Log::providers(), "%s: rollout could not be read, skipping it: %s %s", "codex",
                       qUtf8Printable(Log::privateText(file.name)),
                       qUtf8Printable(Log::privateText(*outcome.error)));
            // Tried once more at the next pass, so that its prompts wait for a passing failure only.
            if (!due.contains(file.name)) state.waitingBodies.names.insert(file.name);
            state.waitingBodies.failed.insert(file.name, {file.size, file.identity});
            continue;
        }
        state.waitingBodies.failed.remove(file.name);
        if (!outcome.result) continue;
        if (outcome.result->session) batch.sessions.append(std::move(*outcome.result->session));
        batch.queryChunks.append(std::move(outcome.result->chunk));
    }

    if (!taken.isEmpty()) {
        const CodexIndexState::Frontier oldest = frontierOf(taken.last());
        if (!state.enrichedThrough || oldest < *state.enrichedThrough) state.enrichedThrough = oldest;
    }
    state.backfillComplete = taken.size() == backlog.size();
    batch.hasMoreToRead = !state.backfillComplete;

    if (listing.unlisted.isEmpty()) {
        const QSet<QString> present = presentNames(listing);
        state.waitingBodies.names.intersect(present);
        state.waitingBodies.failed.removeIf(
            [&](const auto& failure) { return !present.contains(failure.key()); });
    }

    batch.cursor.lastSeenAt = changed.isEmpty() ? boundary : std::max(boundary, changed.first().modifiedAt);
    batch.cursor.providerState = state.encoded();
    batch.health.filesFailedToRead = failures;
    return batch;
}

} // namespace
} // namespace CodexPrivate

// Each operation works on a copy of the adapter (its collaborators are shared), so the worker never
// reaches an adapter that went while it ran.

QCoro::Task<DiscoveryBatch> CodexProvider::bootstrap(std::optional<IndexCursor> from,
                                                     std::shared_ptr<IndexPass> pass) const {
    const Date lastSeenAt = from ? from->lastSeenAt : m_context.clock->now();
    auto work = [provider = *this, from = std::move(from), pass = std::move(pass), lastSeenAt] {
        return CodexPrivate::bootstrapBatch(provider, from, *pass, lastSeenAt);
    };
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

QCoro::Task<DiscoveryBatch> CodexProvider::discover(std::optional<IndexCursor> since,
                                                    SourceCursors sourceCursors,
                                                    std::shared_ptr<IndexPass> pass) const {
    const Date boundary = since ? since->lastSeenAt : m_context.clock->now();
    auto work = [provider = *this, since = std::move(since), sourceCursors = std::move(sourceCursors),
                 pass = std::move(pass), boundary] {
        return CodexPrivate::discoverBatch(provider, since, sourceCursors, *pass, boundary);
    };
    auto running = runOnWorker(std::move(work));
    co_return co_await std::move(running);
}

} // namespace corvane
