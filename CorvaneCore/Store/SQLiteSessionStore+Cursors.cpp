// Cursors, transcripts, resolved projects, deleted transcripts and the rebuild of the derived index.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"
#include "CorvaneModel/Foundation/PathKey.h"

#include <QJsonDocument>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <utility>

namespace corvane {

using store::prepared;
using store::SQLArguments;

namespace {

// Keeps the read positions of sources, finds the transcript files of sessions and moves a
// session's availability between ok, folder_missing and transcript_deleted. Small questions are
// answered by one awaited read; source cursors and transcript lists are instead returned as
// objects that hold the pool and query it when asked. The deleted mark is the state that ties the
// methods together: markTranscriptsDeleted sets it, applyProjects leaves it alone, and
// markTranscriptsReturned lifts it. Queries for resumable transcripts leave marked rows out,
// although those rows keep their path.
const char* const transcriptDeleted = "transcript_deleted";

// A cursor blob as its record; none when it is NULL or does not decode.
template <class Cursor>
std::optional<Cursor> decodedCursor(const std::optional<QByteArray>& blob) {
    // A NULL blob, broken JSON, JSON that is not an object and a record that fromJson rejects all
    // give none, so callers treat a damaged cursor like one that was never stored.
    if (!blob) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*blob, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    try {
        return fromJson<Cursor>(document.object());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

using store::machineText;

// The rows of the key's conversation (or the key's row alone) whose transcript can be resumed.
const char* const threadRowsSQL = "SELECT session_key, transcript_path FROM sessions\n"
                                  "WHERE (session_key = ? OR (conversation_id IS NOT NULL\n"
                                  "  AND (machine, conversation_id) = (SELECT machine, conversation_id FROM "
                                  "sessions WHERE session_key = ?)))\n"
                                  "  AND transcript_path IS NOT NULL AND availability <> ?\n";

// The session keys and transcript paths that `sql` selects, read when they are asked for: every start sweeps
// thousands of them, and their files are looked at while the rest is read.
ResumableTranscripts transcriptReading(std::shared_ptr<db::DatabasePool> pool, std::string sql,
                                       SQLArguments arguments) {
    // The returned object owns the pool, the text and the arguments, so it can be read after the
    // call that made it has ended. No statement exists until then.
    return ResumableTranscripts([pool = std::move(pool), sql = std::move(sql),
                                 arguments = std::move(arguments)](qsizetype pieceSize,
                                                                   const ResumableTranscripts::Take& take) {
        // `take` is called from inside the read, so the statement stays open while the receiver
        // works on a piece.
        pool->readNow([&](SQLite::Database& db) {
            SQLite::Statement statement(db, sql);
            store::bindAll(statement, arguments);
            ResumableTranscripts::Piece piece;
            while (statement.executeStep()) {
                const SQLite::Column key = statement.getColumn(0);
                const SQLite::Column path = statement.getColumn(1);
                // The text first, then its length, as SQLite asks.
                const char* keyText = key.getText();
                const char* pathText = path.getText();
                // The views point into SQLite's memory for the current row, which is valid only
                // until the next step, so they must be used before it.
                piece.append(QByteArrayView(keyText, key.getBytes()),
                             QByteArrayView(pathText, path.getBytes()));
                // With a piece size of 500, 1200 rows arrive as 500, 500 and, after the loop, 200.
                // The exchange leaves an empty piece to fill. When the rows come out even no empty
                // piece follows, and with no rows `take` is not called.
                if (piece.size() == pieceSize) take(std::exchange(piece, {}));
            }
            if (!piece.isEmpty()) take(std::move(piece));
        });
    });
}

// The resumable transcripts that match `condition`.
ResumableTranscripts resumableReading(std::shared_ptr<db::DatabasePool> pool, const std::string& condition,
                                      SQLArguments arguments) {
    // The availability placeholder stands before the condition, so its value must come first:
    // machine and provider become deleted mark, machine, provider.
    arguments.insert(arguments.begin(), transcriptDeleted);
    return transcriptReading(std::move(pool),
                             "SELECT session_key, transcript_path FROM sessions\n"
                             "WHERE transcript_path IS NOT NULL AND availability <> ? AND " +
                                 condition,
                             std::move(arguments));
}

// The path a session marked deleted was read from: kept on its row, or, where an older mark forgot it, its own
// transcript source's.
const char* const deletedPathSQL =
    "SELECT COALESCE(s.transcript_path, i.path) FROM sessions s\n"
    "LEFT JOIN ingest_sources i ON i.source_key = s.query_source AND i.kind = 'transcript'\n"
    "WHERE s.session_key = ? AND s.availability = ?";

// A session's own transcript source: the one its prompts are placed from.
const char* const ownTranscriptSourceSQL =
    "SELECT i.source_key, i.cursor FROM sessions s\n"
    "JOIN ingest_sources i ON i.source_key = s.query_source AND i.kind = 'transcript'\n"
    "WHERE s.session_key = ?";

std::optional<SessionSummary> summaryOf(SQLite::Database& db, const QString& key) {
    const QList<SessionSummary> found =
        SessionRow::summaries(db, SessionSQL::selection() + "\nWHERE s.session_key = ?", {key});
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

} // namespace

// ---- cursors ----

QCoro::Task<std::optional<IndexCursor>> SQLiteSessionStore::providerCursor(ProviderInstance instance) {
    auto body = [instance](SQLite::Database& db) {
        SQLite::Statement statement(db, "SELECT cursor FROM provider_state WHERE instance = ?");
        store::bindAll(statement, {instance.description()});
        // No row and a cursor that does not decode both give none.
        return statement.executeStep() ? decodedCursor<IndexCursor>(store::optionalBlob(statement, 0))
                                       : std::nullopt;
    };
    auto task = m_database.writer()->read(std::move(body));
    co_return co_await std::move(task);
}

std::optional<IngestCursor> store::storedCursor(const QuerySource& source, SQLite::Database& db) {
    // Looks up by source key alone, without the instance. It serves both cursor() and the repeat
    // check in applyChunk, which needs it inside its own write.
    auto statement = prepared(db, "SELECT cursor FROM ingest_sources WHERE source_key = ?");
    store::bindAll(*statement, {source.key});
    std::optional<IngestCursor> cursor;
    if (statement->executeStep()) cursor = decodedCursor<IngestCursor>(store::optionalBlob(*statement, 0));
    // The cursor is decoded before the reset, because the reset ends the row it is read from.
    statement->reset();
    return cursor;
}

QCoro::Task<std::optional<IngestCursor>> SQLiteSessionStore::cursor(QuerySource source) {
    auto body1 = [source](SQLite::Database& db) { return store::storedCursor(source, db); };
    auto task1 = m_database.writer()->read(std::move(body1));
    co_return co_await std::move(task1);
}

QCoro::Task<SourceCursors> SQLiteSessionStore::sourceCursors(ProviderInstance instance) {
    // Read as a provider asks for them: an instance holds a cursor for each of thousands of sources, of
    // which a pass reads a few, and reading and copying all of them cost more than the rest of the pass.
    // The indexer writes cursors only after the provider has answered, so what it reads here is what it
    // would have read at the call.
    const std::shared_ptr<db::DatabasePool> pool = m_database.writer();
    const QString owner = instance.description();
    // The functions capture pool and owner by value, since they are called after this coroutine
    // has returned.
    auto lookup = [pool, owner](const QString& key) {
        return pool->readNow([&](SQLite::Database& db) -> std::optional<QByteArray> {
            // The instance is part of the condition, so a key that belongs to another instance
            // gives none. The bytes are handed back undecoded.
            SQLite::Statement statement(db, "SELECT cursor FROM ingest_sources\n"
                                            "WHERE source_key = ? AND instance = ? AND cursor IS NOT NULL");
            store::bindAll(statement, {key, owner});
            if (!statement.executeStep()) return std::nullopt;
            return store::optionalBlob(statement, 0);
        });
    };
    auto count = [pool, owner] {
        return pool->readNow([&](SQLite::Database& db) -> qsizetype {
            SQLite::Statement statement(
                db, "SELECT count(*) FROM ingest_sources WHERE instance = ? AND cursor IS NOT NULL");
            store::bindAll(statement, {owner});
            // A count without GROUP BY gives exactly one row, so the result of the step needs no
            // check.
            statement.executeStep();
            return statement.getColumn(0).getInt64();
        });
    };
    // Each discovery compares every listed file with its cursor: thousands of them in one query, and
    // only the file and size read of each.
    auto stamps = [pool, owner] {
        return pool->readNow([&](SQLite::Database& db) {
            SQLite::Statement statement(
                db, "SELECT source_key, cursor FROM ingest_sources WHERE instance = ? AND cursor IS NOT NULL");
            store::bindAll(statement, {owner});
            QHash<QString, IngestCursor> found;
            while (statement.executeStep()) {
                const SQLite::Column cursor = statement.getColumn(1);
                // The bytes are read in place, without a copy, and only until the next step. A row
                // whose stamp cannot be read is skipped, so there can be fewer stamps than `count`
                // reports.
                const char* bytes = static_cast<const char*>(cursor.getBlob());
                const std::optional<IngestCursor> stamp =
                    ingestCursorStamp(QByteArrayView(bytes, cursor.getBytes()));
                if (stamp) found.insert(store::text(statement, 0), *stamp);
            }
            return found;
        });
    };
    // No query has run at this point; each of the three functions reads the database when it is
    // called.
    co_return SourceCursors::lookedUp(std::move(lookup), std::move(count), std::move(stamps));
}

// ---- transcripts ----

QCoro::Task<std::optional<QString>> SQLiteSessionStore::transcriptPath(SessionKey key) {
    auto body3 = [key](SQLite::Database& db) -> std::optional<QString> {
        SQLite::Statement statement(
            db, "SELECT transcript_path FROM sessions\n"
                "WHERE session_key = ? AND transcript_path IS NOT NULL AND availability <> ?");
        // A session marked deleted gives none here even though its row still holds the path;
        // deletedTranscriptPath answers for those.
        store::bindAll(statement, {key.rawValue(), transcriptDeleted});
        if (!statement.executeStep()) return std::nullopt;
        return store::optionalText(statement, 0);
    };
    auto task3 = m_database.writer()->read(std::move(body3));
    co_return co_await std::move(task3);
}

QCoro::Task<QList<SessionTranscript>> SQLiteSessionStore::threadTranscripts(SessionKey key) {
    auto body4 = [key](SQLite::Database& db) {
        SQLite::Statement statement(db,
                                    std::string(threadRowsSQL) + "ORDER BY last_activity_at, session_key");
        // The key is bound twice: once for its own row, which also covers a session without a
        // conversation, and once to find the conversation's other rows.
        store::bindAll(statement, {key.rawValue(), key.rawValue(), transcriptDeleted});
        QList<SessionTranscript> result;
        while (statement.executeStep()) {
            const std::optional<SessionKey> segment = SessionKey::fromRaw(store::text(statement, 0));
            if (!segment) continue;
            result.append(SessionTranscript{*segment, store::text(statement, 1)});
            // Rows come oldest first, and the list ends with the asked session. For segments A, B
            // and C, asking for B gives A and B. If B has no path or is marked deleted, it is
            // never reached and the result is empty, not a partial thread.
            if (*segment == key) return result;
        }
        return QList<SessionTranscript>();
    };
    auto task4 = m_database.writer()->read(std::move(body4));
    co_return co_await std::move(task4);
}

QCoro::Task<std::optional<QString>> SQLiteSessionStore::deletedTranscriptPath(SessionKey key) {
    auto body16 = [key](SQLite::Database& db) -> std::optional<QString> {
        SQLite::Statement statement(db, deletedPathSQL);
        store::bindAll(statement, {key.rawValue(), transcriptDeleted});
        // Answers only for a session that carries the deleted mark; any other gives none. The path
        // on the row wins over that of the source.
        if (!statement.executeStep()) return std::nullopt;
        return store::optionalText(statement, 0);
    };
    auto task16 = m_database.writer()->read(std::move(body16));
    co_return co_await std::move(task16);
}

QCoro::Task<std::optional<SessionSummary>> SQLiteSessionStore::newestSegment(SessionKey key) {
    auto pool = m_database.writer();
    auto body5 = [key](SQLite::Database& db) -> std::optional<QString> {
        // The reverse of the order in threadTranscripts, so the first row is the last resumable
        // segment; equal times are decided by the key.
        SQLite::Statement statement(db, std::string(threadRowsSQL) +
                                            "ORDER BY last_activity_at DESC, session_key DESC\nLIMIT 1");
        store::bindAll(statement, {key.rawValue(), key.rawValue(), transcriptDeleted});
        if (!statement.executeStep()) return std::nullopt;
        return store::optionalText(statement, 0);
    };
    auto task5 = pool->read(std::move(body5));
    const std::optional<QString> newest = co_await std::move(task5);
    // If the newest segment is the asked session itself, or its key does not parse, the lookup of
    // the own row below answers.
    if (newest && *newest != key.rawValue() && SessionKey::fromRaw(*newest)) {
        const QString found = *newest;
        auto body6 = [found](SQLite::Database& db) { return summaryOf(db, found); };
        auto task6 = pool->read(std::move(body6));
        std::optional<SessionSummary> summary = co_await std::move(task6);
        // This is a separate read, so the row found before can be gone by now; then the asked
        // session is used.
        if (summary) co_return summary;
    }
    const QString own = key.rawValue();
    // The own row is taken without looking at its availability, so a session whose transcript is
    // deleted still gives its summary. Only a key without a usable row gives none.
    auto body7 = [own](SQLite::Database& db) { return summaryOf(db, own); };
    auto task7 = pool->read(std::move(body7));
    co_return co_await std::move(task7);
}

QCoro::Task<ResumableTranscripts> SQLiteSessionStore::resumableTranscripts() {
    // The condition "1" holds for every row, so only the path and the deleted mark narrow the
    // list.
    co_return resumableReading(m_database.writer(), "1", {});
}

QCoro::Task<ResumableTranscripts> SQLiteSessionStore::resumableTranscripts(ProviderInstance instance) {
    co_return resumableReading(m_database.writer(), "machine = ? AND provider = ?",
                               {machineText(instance.machine), toRaw(instance.provider)});
}

// ---- writes ----

QCoro::Task<> SQLiteSessionStore::applyProjects(ProjectsByFolder projects, std::optional<MachineID> machine) {
    if (projects.isEmpty()) co_return;
    const Date time = m_clock->now();
    auto body10 = [projects = std::move(projects), machine, time](SQLite::Database& db) {
        store::StatementScope scope(db);
        const QString machineKey = machineText(machine);
        for (auto it = projects.cbegin(); it != projects.cend(); ++it) {
            ProjectRef project = it.value();
            // The machine given to the call replaces the one in the record, so the project is
            // stored under the same machine that its sessions are matched by below.
            project.machine = machine;
            const store::Written written = store::upsertProject(project, db);
            const QString folder = pathKey(it.key());
            // The ids are collected first because the search rows are refreshed one session at a
            // time after the update.
            std::vector<qint64> sessionIDs;
            {
                auto statement = prepared(
                    db, "SELECT id FROM sessions WHERE machine = ? AND COALESCE(project_dir, cwd) = ?");
                store::bindAll(*statement, {machineKey, folder});
                while (statement->executeStep())
                    sessionIDs.push_back(store::optionalInteger(*statement, 0).value_or(0));
            }
            // The project has been stored by now, so a folder without sessions still gets its
            // project row.
            if (sessionIDs.empty()) continue;
            // A deleted transcript outweighs the state of the folder: with the folder missing, an
            // ok session becomes folder_missing and a transcript_deleted one stays so. The mark is
            // written out in this text, so it must change together with the constant.
            auto update = prepared(
                db, "UPDATE sessions SET project_id = ?,\n"
                    "  availability = CASE WHEN availability = 'transcript_deleted' THEN availability\n"
                    "    WHEN ? THEN 'folder_missing' ELSE 'ok' END\n"
                    "WHERE machine = ? AND COALESCE(project_dir, cwd) = ?");
            store::bindAll(*update, {written.id, project.isMissing, machineKey, folder});
            update->exec();
            // Runs after the update, so the refresh finds the new project on the session's row.
            for (const qint64 id : sessionIDs)
                store::refreshMetaSearchRow(id, db);
        }
        // Both steps run once, after all folders have been handled and the sessions point to their
        // projects.
        store::stampFolderRules(db, time, std::nullopt, machineKey);
        store::pruneRuleMemberships(db);
    };
    auto task10 = m_database.writer()->write(std::move(body10));
    co_await std::move(task10);
}

QCoro::Task<> SQLiteSessionStore::markTranscriptsDeleted(QList<SessionKey> keys) {
    if (keys.isEmpty()) co_return;
    auto body11 = [keys = std::move(keys)](SQLite::Database& db) {
        store::StatementScope scope(db);
        for (const SessionKey& key : keys) {
            // The path stays: a file put back (a home restored, a disk mounted late) is found there again.
            auto statement = prepared(db, "UPDATE sessions SET availability = ? WHERE session_key = ?");
            // This also overwrites folder_missing; markTranscriptsReturned works that state out
            // again from the project. A key without a row changes nothing.
            store::bindAll(*statement, {transcriptDeleted, key.rawValue()});
            statement->exec();
        }
    };
    auto task11 = m_database.writer()->write(std::move(body11));
    co_await std::move(task11);
}

// The instance is tested in the join and not in the WHERE, so a session with its own path is found
// even when no source of this instance matches. Its argument therefore comes first. Sessions with
// neither path are left out.
QCoro::Task<ResumableTranscripts> SQLiteSessionStore::deletedTranscripts(ProviderInstance instance) {
    // Sessions marked before their path was kept are found through their own transcript source.
    co_return transcriptReading(
        m_database.writer(),
        "SELECT s.session_key, COALESCE(s.transcript_path, i.path) FROM sessions s\n"
        "LEFT JOIN ingest_sources i\n"
        "  ON i.source_key = s.query_source AND i.kind = 'transcript' AND i.instance = ?\n"
        "WHERE s.availability = ? AND s.machine = ? AND s.provider = ?\n"
        "  AND COALESCE(s.transcript_path, i.path) IS NOT NULL",
        {instance.description(), transcriptDeleted, machineText(instance.machine), toRaw(instance.provider)});
}

QCoro::Task<QHash<SessionKey, IngestCursor>> SQLiteSessionStore::transcriptCursors(QList<SessionKey> keys) {
    if (keys.isEmpty()) co_return {};
    auto body13 = [keys = std::move(keys)](SQLite::Database& db) {
        // Compiled once and bound again for each key.
        SQLite::Statement statement(db, ownTranscriptSourceSQL);
        QHash<SessionKey, IngestCursor> found;
        for (const SessionKey& key : keys) {
            store::bindAll(statement, {key.rawValue()});
            // Keys without a transcript source or a readable cursor are absent from the result.
            // Column 1 is the cursor, column 0 the source key.
            if (statement.executeStep())
                if (std::optional<IngestCursor> cursor =
                        decodedCursor<IngestCursor>(store::optionalBlob(statement, 1)))
                    found.insert(key, std::move(*cursor));
            // SQLite accepts no new bindings on a statement that has been stepped until it is
            // reset.
            statement.reset();
        }
        return found;
    };
    auto task13 = m_database.writer()->read(std::move(body13));
    co_return co_await std::move(task13);
}

QCoro::Task<> SQLiteSessionStore::markTranscriptsReturned(QList<ReturnedTranscript> transcripts) {
    if (transcripts.isEmpty()) co_return;
    auto body14 = [transcripts = std::move(transcripts)](SQLite::Database& db) {
        store::StatementScope scope(db);
        for (const ReturnedTranscript& transcript : transcripts) {
            // A pass that read the file again meanwhile has listed the session already.
            auto update = prepared(
                db, "UPDATE sessions SET transcript_path = ?,\n"
                    "  availability = CASE WHEN EXISTS (SELECT 1 FROM projects p\n"
                    "    WHERE p.id = sessions.project_id AND p.missing <> 0) THEN 'folder_missing' ELSE 'ok' END\n"
                    "WHERE session_key = ? AND availability = ?");
            store::bindAll(*update, {pathKey(transcript.path), transcript.key.rawValue(), transcriptDeleted});
            // Zero changed rows means that the session is unknown or no longer marked, and then
            // its cursor must not be touched either.
            const bool returned = update->exec() > 0;
            if (!returned || !transcript.copy) continue;
            std::optional<std::pair<QString, IngestCursor>> source;
            {
                auto reading = prepared(db, ownTranscriptSourceSQL);
                store::bindAll(*reading, {transcript.key.rawValue()});
                if (reading->executeStep())
                    if (std::optional<IngestCursor> cursor =
                            decodedCursor<IngestCursor>(store::optionalBlob(*reading, 1)))
                        source.emplace(store::text(*reading, 0), std::move(*cursor));
                // Ends the read of ingest_sources before the same table is updated.
                reading->reset();
            }
            // Without a readable cursor there is no read position to carry over.
            if (!source) continue;
            // Only the file's identity changes. A cursor with inode 10 and offset 500 becomes
            // inode 22 and offset 500 for a copy with inode 22, so the position holds for the copy
            // and the inode comparison in applyChunk matches it.
            source->second.inode = transcript.copy->inode;
            source->second.device = transcript.copy->device;
            auto moving = prepared(db, "UPDATE ingest_sources SET cursor = ? WHERE source_key = ?");
            store::bindAll(*moving, {encodedCursor(source->second), source->first});
            moving->exec();
        }
    };
    auto task14 = m_database.writer()->write(std::move(body14));
    co_await std::move(task14);
}

QCoro::Task<QStringList> SQLiteSessionStore::missingFolders(std::optional<MachineID> machine) {
    auto body15 = [machine = machineText(machine)](SQLite::Database& db) {
        // Uses the same folder expression as applyProjects, so the folders returned are the ones
        // its updates match on. Folders whose sessions are all marked deleted do not appear.
        SQLite::Statement statement(db, "SELECT DISTINCT COALESCE(project_dir, cwd) FROM sessions\n"
                                        "WHERE machine = ? AND availability = 'folder_missing'\n"
                                        "  AND COALESCE(project_dir, cwd) IS NOT NULL");
        store::bindAll(statement, {machine});
        QStringList folders;
        while (statement.executeStep())
            folders.append(store::text(statement, 0));
        return folders;
    };
    auto task15 = m_database.writer()->read(std::move(body15));
    co_return co_await std::move(task15);
}

QCoro::Task<> SQLiteSessionStore::rebuildDerivedData() {
    // Handed to the database object as a whole, unlike the other writes here, which pass a
    // function to the pool's write().
    auto task12 = m_database.rebuildDerivedTables();
    co_await std::move(task12);
}

} // namespace corvane
