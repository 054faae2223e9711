// Prompt chunks: placing a source's prompts and pages, parking prompts of sessions not yet indexed,
// and the source's read position.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneModel/Foundation/SearchText.h"


#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>

namespace corvane {

using store::prepared;

namespace {

// The key names this instance: its computer and one of the two agents, the instance's own.
bool keyNamesInstance(const SessionKey& key, const ProviderInstance& instance) {
    // The raw key must parse again, and both machine and agent must match: a codex key offered by
    // a claude instance of the same machine is refused.
    if (!SessionKey::fromRaw(key.rawValue()) || key.machine() != instance.machine) return false;
    const QString prefix = key.prefix();
    if (prefix != QLatin1String("claude") && prefix != QLatin1String("codex")) return false;
    return prefix == toRaw(instance.provider);
}

// Parks prompts of a session that has no row yet, in full: whether it is automated is not known. A
// replacement drops what the pair had parked, also when it brings no prompts of its own.
void park(const QList<UserQuery>& queries, const SessionKey& key, const QuerySource& source,
          QueryChunk::Mode mode, Date time, SQLite::Database& db) {
    // The mode is stored with each parked row, so that it is still known whether the prompts
    // extend or replace when they are taken up later.
    QString parkedMode = QStringLiteral("append");
    if (mode == QueryChunk::Mode::replaceAll) {
        auto statement =
            prepared(db, "DELETE FROM deferred_queries WHERE source_key = ? AND session_key = ?");
        // Only this source's rows for this session go; what another source parked for the same
        // session stays.
        store::bindAll(*statement, {source.key, key.rawValue()});
        statement->exec();
        parkedMode = QStringLiteral("replaceAll");
    }
    if (queries.isEmpty()) return;
    if (mode == QueryChunk::Mode::append) {
        // Prompts appended after a parked replacement join the replacement.
        auto statement = prepared(db, "SELECT EXISTS(SELECT 1 FROM deferred_queries\n"
                                      "WHERE source_key = ? AND session_key = ? AND mode = ?)");
        // With five prompts parked as replaceAll, two appended ones are stored as replaceAll too;
        // if only append rows are parked, they stay append.
        store::bindAll(*statement, {source.key, key.rawValue(), "replaceAll"});
        if (statement->executeStep() && store::optionalInteger(*statement, 0).value_or(0) != 0)
            parkedMode = QStringLiteral("replaceAll");
        // One step leaves the SELECT active; the reset ends it before rows are inserted into the
        // same table.
        statement->reset();
    }
    QList<UserQuery> sorted = queries;
    // The sort is stable, so prompts with equal sequence numbers keep the order in which they
    // came.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const UserQuery& a, const UserQuery& b) { return a.sequence() < b.sequence(); });
    for (const UserQuery& query : sorted) {
        auto statement =
            prepared(db, "INSERT INTO deferred_queries (source_key, source_kind, session_key, mode, seq,\n"
                         "  text, text_folded, ts, deferred_at)\nVALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        store::bindAll(*statement, {source.key, toRaw(source.kind), key.rawValue(), parkedMode,
                                    static_cast<std::int64_t>(query.sequence()), query.previewText(),
                                    SearchText::fold(query.searchText()), query.timestamp(), time});
        statement->exec();
    }
    // Called after the inserts, so the new rows are already in the table when the limit is
    // applied.
    store::enforceParkedQueryLimit(db);
}

} // namespace

// The text before the first slash decides. If it parses as a machine, the source belongs only to
// an instance of that machine; with no slash, or with other text before it, the source belongs to
// an instance that has no machine.
bool store::sourceKeyBelongsTo(const QString& sourceKey, const ProviderInstance& instance) {
    const qsizetype slash = sourceKey.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        if (const std::optional<MachineID> machine = MachineID::fromRaw(sourceKey.left(slash)))
            return instance.machine == machine;
    }
    return !instance.machine.has_value();
}

QCoro::Task<> SQLiteSessionStore::apply(QueryChunk chunk, ProviderInstance instance) {
    // Read once, so that parked prompts and the source row of one chunk carry the same time.
    const Date time = m_clock->now();
    auto body = [chunk = std::move(chunk), instance, time](SQLite::Database& db) {
        store::StatementScope scope(db);
        store::applyChunk(chunk, instance, time, db);
    };
    auto task = m_database.writer()->write(std::move(body));
    co_await std::move(task);
}

// Applies a chunk in a fixed order: repeat check, owner check, prompts, pages, and the cursor
// last. The two early returns leave the stored cursor untouched, while a refused key skips only
// its own entry and the cursor still moves.
void store::applyChunk(const QueryChunk& chunk, const ProviderInstance& instance, Date time,
                       SQLite::Database& db) {
    if (chunk.mode == QueryChunk::Mode::append) {
        const std::optional<IngestCursor> stored = storedCursor(chunk.source, db);
        // With 500 stored for the same inode, an append chunk ending at 500 is skipped and one
        // ending at 700 is applied. Another inode means another file, so offsets are not compared.
        // Replacements do not pass through this check and can be applied again.
        if (stored && stored->inode == chunk.cursor.inode && stored->byteOffset >= chunk.cursor.byteOffset) {
            qCDebug(Log::indexer, "skipped a chunk that had already been applied");
            return;
        }
    }
    if (!sourceKeyBelongsTo(chunk.source.key, instance)) {
        qCCritical(Log::store, "refused a chunk from %s whose source is another instance's",
                   qUtf8Printable(instance.description()));
        return;
    }

    qint64 parkedSessions = 0;
    for (auto it = chunk.queries.cbegin(); it != chunk.queries.cend(); ++it) {
        const SessionKey& key = it.key();
        if (!keyNamesInstance(key, instance)) {
            qCCritical(Log::store, "refused prompts from %s whose key names another instance",
                       qUtf8Printable(instance.description()));
            continue;
        }
        std::optional<qint64> id;
        bool automated = false;
        {
            auto statement = prepared(db, "SELECT id, origin FROM sessions WHERE session_key = ?");
            store::bindAll(*statement, {key.rawValue()});
            if (statement->executeStep()) {
                id = store::optionalInteger(*statement, 0);
                automated = store::optionalText(*statement, 1) == QStringLiteral("automated");
            }
            statement->reset();
        }
        if (!id) {
            // The cursor written below moves past these prompts, so an append read would not bring
            // them again; parking keeps them until the session has a row.
            park(it.value(), key, chunk.source, chunk.mode, time, db);
            ++parkedSessions;
            continue;
        }
        QList<StorableQuery> stored;
        stored.reserve(it.value().size());
        for (const UserQuery& query : it.value()) {
            StorableQuery storable;
            storable.sequence = query.sequence();
            // Prompts of an automated session are stored through automatedText() and with no
            // folded text; those of other sessions keep their preview and get folded search text.
            storable.text = automated ? automatedText(query.previewText()) : query.previewText();
            storable.folded = automated ? QString() : SearchText::fold(query.searchText());
            storable.timestamp = query.timestamp();
            stored.append(std::move(storable));
        }
        // Also called when the entry holds no prompts, so that a replacement with an empty list
        // still reaches place() with its mode.
        place(stored, *id, chunk.source.key, chunk.source.kind, chunk.mode, db);
    }
    if (parkedSessions > 0)
        qCInfo(Log::indexer, "%lld sessions' prompts were parked until their row exists",
               static_cast<long long>(parkedSessions));

    for (auto it = chunk.artifacts.cbegin(); it != chunk.artifacts.cend(); ++it) {
        if (!keyNamesInstance(it.key(), instance)) {
            qCCritical(Log::store, "refused pages from %s whose key names another instance",
                       qUtf8Printable(instance.description()));
            continue;
        }
        // Pages of a session without a row are dropped: they come back when the source is read again.
        if (const std::optional<qint64> id = sessionID(it.key(), db))
            placeArtifacts(it.value(), *id, chunk.mode, db);
    }

    // One row for each source key. On a conflict only path, cursor and time change; instance and
    // kind stay as first inserted.
    const QByteArray cursor = encodedCursor(chunk.cursor);
    auto statement =
        prepared(db, "INSERT INTO ingest_sources (source_key, instance, kind, path, cursor, updated_at)\n"
                     "VALUES (?, ?, ?, ?, ?, ?)\n"
                     "ON CONFLICT(source_key) DO UPDATE SET "
                     "path = excluded.path, cursor = excluded.cursor, updated_at = excluded.updated_at");
    store::bindAll(*statement, {chunk.source.key, instance.description(), toRaw(chunk.source.kind),
                                pathKey(chunk.source.url), cursor, time});
    statement->exec();
}

} // namespace corvane
