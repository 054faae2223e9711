// Published pages: placing what a file published or opened, and reading the pages of conversations.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QSet>

#include <algorithm>

namespace corvane {

using store::prepared;

namespace {

// Stores the pages that a source published or opened as rows of session_artifacts, and answers
// reads over them. The one-time read and the observation of pages both run observedArtifacts,
// which widens the given keys to their conversations before it selects. Each row is decoded by
// artifactOf, which counts on the column order of the shared list below and drops rows whose
// address is not a page. The search for hits needs two reads in sequence, because the newest
// segments can be looked up only once the conversations of the found pages are known. SQL orders
// rows by session key only; newest-first order is made in memory afterwards.
const char* const artifactColumns = "a.url AS artifact_url, a.title AS artifact_title,\n"
                                    "  a.published_at AS artifact_published_at, a.opened AS artifact_opened";

// The page of a row selected with `artifactColumns` starting at `first`; none when its address is not a page.
std::optional<SessionArtifact> artifactOf(const SQLite::Statement& row, int first) {
    // Columns are read by offset, so this must match the order in artifactColumns: with first = 0
    // the address is 0, the title 1, the date 2 and the opened flag 3. A NULL title becomes an
    // empty string and a NULL flag counts as not opened.
    const std::optional<QString> address = store::optionalText(row, first);
    const std::optional<QUrl> url = address ? ArtifactLink::page(*address) : std::nullopt;
    if (!url) return std::nullopt;
    return SessionArtifact{*url, store::optionalText(row, first + 1).value_or(QString()),
                           store::optionalDate(row, first + 2),
                           store::optionalInteger(row, first + 3).value_or(0) != 0};
}

// The pages of the keys' conversations, read inside a transaction.
QList<SessionArtifact> observedArtifacts(const QList<SessionKey>& keys, SQLite::Database& db) {
    // Several keys can lead to the same thread keys; the set keeps one placeholder for each
    // distinct one.
    QSet<QString> all;
    for (const SessionKey& key : keys)
        for (const QString& threadKey : store::threadKeys(key, db))
            all.insert(threadKey);
    // Without thread keys there is nothing to put in the IN list, so no statement is built.
    if (all.isEmpty()) return {};
    // A QSet has no fixed iteration order; sorting binds the same keys in the same order each
    // time.
    QStringList sorted(all.cbegin(), all.cend());
    sorted.sort();
    store::SQLArguments arguments;
    // placeholders() fills `arguments` while the text is put together, so the binding has to come
    // after this.
    const std::string sql =
        std::string("SELECT ") + artifactColumns +
        "\nFROM session_artifacts a\nJOIN sessions s ON s.id = a.session_id\nWHERE s.session_key IN (" +
        store::placeholders(sorted, arguments) + ")\nORDER BY s.session_key";
    SQLite::Statement statement(db, sql);
    store::bindAll(statement, arguments);
    QList<SessionArtifact> found;
    while (statement.executeStep())
        if (std::optional<SessionArtifact> artifact = artifactOf(statement, 0))
            found.append(std::move(*artifact));
    return SessionArtifact::newestFirst(found);
}

} // namespace

// Merges one session's pages into its rows, one upsert for each page. It opens no transaction
// itself, so the delete and the inserts belong to whatever write the caller runs them in.
void store::placeArtifacts(const QList<PublishedArtifact>& artifacts, qint64 sessionID, QueryChunk::Mode mode,
                           SQLite::Database& db) {
    // A file read anew that holds no page any more loses its rows.
    if (mode == QueryChunk::Mode::replaceAll) {
        // This runs before the loop, so a replacement with an empty list leaves the session
        // without pages.
        auto statement = prepared(db, "DELETE FROM session_artifacts WHERE session_id = ?");
        store::bindAll(*statement, {sessionID});
        statement->exec();
    }
    for (const PublishedArtifact& artifact : artifacts) {
        // A page counts as published once any file says so. If the stored row has opened = 0 and
        // the new one opened = 1, the WHERE fails and the row stays as it is; the other way round
        // the row is updated to opened = 0. A new row without a date keeps the stored date.
        auto statement =
            prepared(db, "INSERT INTO session_artifacts (session_id, url, title, published_at, opened)\n"
                         "VALUES (?, ?, ?, ?, ?)\n"
                         "ON CONFLICT(session_id, url) DO UPDATE SET\n"
                         "  title = excluded.title, opened = excluded.opened,\n"
                         "  published_at = COALESCE(excluded.published_at, session_artifacts.published_at)\n"
                         "WHERE excluded.opened = 0 OR session_artifacts.opened = 1");
        // The address text is part of the conflict key, so it is written in one encoding; two
        // spellings of a page would give two rows.
        store::bindAll(*statement, {sessionID, artifact.url.toString(QUrl::FullyEncoded), artifact.title,
                                    artifact.publishedAt, artifact.isOpened});
        statement->exec();
    }
}

QCoro::Task<QList<SessionArtifact>> SQLiteSessionStore::artifacts(QList<SessionKey> keys) {
    QList<SessionArtifact> result;
    if (!keys.isEmpty()) {
        auto task = m_database.writer()->read([keys](SQLite::Database& db) {
            store::StatementScope scope(db);
            return observedArtifacts(keys, db);
        });
        result = co_await std::move(task);
    }
    co_return result;
}

// Runs the same query as artifacts(). The keys are captured by value, so the function does not
// depend on this call's parameter staying alive.
StoreObservation<QList<SessionArtifact>> SQLiteSessionStore::observeArtifacts(QList<SessionKey> keys) {
    return StoreObservation<QList<SessionArtifact>>::observe(
        m_database.writer(),
        [keys](SQLite::Database& db) {
            store::StatementScope scope(db);
            return observedArtifacts(keys, db);
        },
        StoreObservation<QList<SessionArtifact>>::Buffering::unbounded,
        StoreObservation<QList<SessionArtifact>>::Start::whenMade, QStringLiteral("artifact"));
}

StoreObservation<QSet<SessionKey>> SQLiteSessionStore::observePresence(QList<SessionKey> keys) {
    QSet<QString> distinct;
    for (const SessionKey& key : keys)
        distinct.insert(key.rawValue());
    QStringList sorted(distinct.cbegin(), distinct.cend());
    sorted.sort();
    // With no keys the answer is fixed: one empty set, with no query behind it.
    if (sorted.isEmpty()) return StoreObservation<QSet<SessionKey>>::of({QSet<SessionKey>{}});
    return StoreObservation<QSet<SessionKey>>::observe(
        m_database.writer(),
        [sorted](SQLite::Database& db) {
            // The arguments are built inside the function, so each run starts from an empty list.
            store::SQLArguments arguments;
            const std::string sql = "SELECT session_key FROM sessions WHERE session_key IN (" +
                                    store::placeholders(sorted, arguments) + ")";
            SQLite::Statement statement(db, sql);
            store::bindAll(statement, arguments);
            QSet<SessionKey> present;
            // Keys without a row do not appear in the set, and stored text that does not parse as
            // a key is skipped.
            while (statement.executeStep())
                if (const std::optional<SessionKey> key = SessionKey::fromRaw(store::text(statement, 0)))
                    present.insert(*key);
            return present;
        },
        StoreObservation<QSet<SessionKey>>::Buffering::unbounded,
        StoreObservation<QSet<SessionKey>>::Start::whenMade, QStringLiteral("presence"));
}

QCoro::Task<QList<ArtifactHit>> SQLiteSessionStore::artifactHits(std::optional<ProjectKey> folder) {
    struct Found {
        SessionArtifact artifact;
        SessionSummary session;
        // Whether the publishing session itself is listed; decides only when its conversation has
        // no standing session.
        bool listed = false;
    };
    const std::optional<ProjectKey> project = folder;
    std::shared_ptr<db::DatabasePool> pool = m_database.writer();
    auto readRows = pool->read([project](SQLite::Database& db) {
        std::string sql = "SELECT " + SessionSQL::columns() + ",\n" + artifactColumns + ",\n" +
                          "  CASE WHEN " + SessionSQL::listed() +
                          " THEN 1 ELSE 0 END AS publisher_listed\n"
                          "FROM session_artifacts a\n"
                          "JOIN sessions s ON s.id = a.session_id\n" +
                          SessionSQL::joins() + "\n";
        store::SQLArguments arguments;
        if (project) {
            sql += "WHERE s.machine = ?\n  AND " + SessionSQL::inFolder() + "\n";
            // The order follows the placeholders: the machine, then the folder twice for the
            // condition of inFolder(). A project without a machine is matched by an empty string.
            arguments.emplace_back(project->machine() ? project->machine()->rawValue() : QString());
            arguments.emplace_back(project->rawValue());
            arguments.emplace_back(project->rawValue());
        }
        sql += "ORDER BY s.session_key";
        SQLite::Statement statement(db, sql);
        store::bindAll(statement, arguments);
        const SessionRow::Row::Layout layout = SessionRow::Row::layoutOf(statement);
        // The page columns come after the session columns, so their start is looked up by alias.
        // If it is 20, artifactOf reads 20 to 23.
        const int first = statement.getColumnIndex("artifact_url");
        const int listed = statement.getColumnIndex("publisher_listed");
        QList<Found> found;
        while (statement.executeStep()) {
            std::optional<SessionArtifact> artifact = artifactOf(statement, first);
            if (!artifact) continue;
            std::optional<SessionSummary> session = SessionRow::summary(SessionRow::Row(statement, layout));
            if (!session) continue;
            found.append(Found{std::move(*artifact), std::move(*session),
                               store::optionalInteger(statement, listed).value_or(0) == 1});
        }
        return found;
    });
    const QList<Found> rows = co_await std::move(readRows);

    QList<ActivityThread::Conversation> threads;
    // Ten pages of one conversation must ask for its newest segment once, so conversations are
    // collected without duplicates.
    QSet<ActivityThread> seen;
    for (const Found& row : rows) {
        if (!row.session.conversationID()) continue;
        const ActivityThread thread =
            ActivityThread::conversation(row.session.machine(), *row.session.conversationID());
        if (seen.contains(thread)) continue;
        seen.insert(thread);
        threads.append(std::get<ActivityThread::Conversation>(thread.value));
    }
    QHash<ActivityThread, SessionSummary> standing;
    if (!threads.isEmpty()) {
        auto readSegments = store::newestSegments(std::move(pool), threads, folder);
        standing = co_await std::move(readSegments);
    }

    QList<std::pair<SessionArtifact, SessionSummary>> hits;
    for (const Found& row : rows) {
        if (row.session.conversationID()) {
            const auto stands = standing.constFind(
                ActivityThread::conversation(row.session.machine(), *row.session.conversationID()));
            // A page goes to the session that now stands for its conversation: published in
            // segment A while B is the standing one, it is returned with B, even if A is not
            // listed.
            if (stands != standing.cend()) {
                hits.append({row.artifact, *stands});
                continue;
            }
        }
        // Without a conversation or a standing session, the publisher is used if it is listed;
        // otherwise the page is left out.
        if (row.listed) hits.append({row.artifact, row.session});
    }
    QList<ArtifactHit> result;
    for (auto& [artifact, session] : SessionArtifact::newestFirst(hits))
        result.append(ArtifactHit{artifact, session});
    co_return result;
}

} // namespace corvane
