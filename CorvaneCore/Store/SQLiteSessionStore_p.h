#pragma once

// What the SQLiteSessionStore+Topic files share and nothing else uses (tests and benchmarks may): the
// listing's statement, the conversation lookups of the search and the pages, and the workers that run
// inside a caller's transaction.
//
// Two rules hold for every coroutine of the store. It makes each awaited task in a statement of its own,
// then awaits it: GCC 12 destroys some temporaries of a co_await expression twice, a lambda's captures
// among them. And after its first co_await it touches no member of the store, which a caller may have
// let go by then: what it needs later (the pool, above all) is copied into its frame first.

#include "CorvaneCore/Store/SQLArguments.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Store/SessionRow.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace corvane::store {

// A computer's text in the index: its identity, '' for this one.
inline QString machineText(const std::optional<MachineID>& machine) {
    return machine ? machine->rawValue() : QString();
}

// One write transaction of the person's own data (the durable tables): on disk when it is acknowledged.
template <class F>
auto writePersonal(const std::shared_ptr<db::DatabasePool>& pool, F body) {
    return pool->write(std::move(body), db::Durability::full);
}

// ---- the listing ----

// A statement's text and its arguments, in placeholder order.
struct Statement {
    std::string sql;
    SQLArguments arguments;
};
// The listing statement of a filter: a conversation listed once, as its newest passing segment.
enum class ListingRows {
    ordered,   // in the listing's order
    unordered, // in no order, for `listingMemoryOrder`
    // In no order, the rows of a range of row ids that belong to a conversation: two more placeholders,
    // the range's first id and the next one.
    threadedInRange,
    // The same of the rows that belong to none, without gathering the conversations at all: they are
    // most rows, and read in parts, each part would gather every conversation again.
    unthreadedInRange,
    // Newest created first, through the creation index, every row that passes the filter's conditions
    // (conversations not gathered: a segment passes alone) with only what places it in its folder group:
    // its key, provider, times, folder and override, with a constant name.
    byCreation,
    // In no order, the listed rows of `keys`, a JSON array of session keys.
    keyed,
};
Statement listingStatement(const SessionFilter& filter, ListingRows rows = ListingRows::ordered,
                           const QString& keys = {});
// The listing's order as terms over the selected columns, when it can be worked out in memory.
std::vector<SessionRow::OrderTerm> listingMemoryOrder(const SessionFilter& filter);
// The list of `filter` read on `db` inside a read of `pool` (none: this connection alone); a list of at
// least `rowsWorthParts` sessions is read in parts of at least `rowsPerPart` on the pool's other readers
// beside it. Once `stop` is cancelled, every part ends within a few hundred rows and the read throws
// `CancellationError`.
QList<SessionSummary> readListing(SQLite::Database& db, db::DatabasePool* pool, const SessionFilter& filter,
                                  qsizetype rowsWorthParts = 2000, qsizetype rowsPerPart = 500,
                                  const CancellationToken& stop = {});
// The first page of the list of `filter` (see `SessionStore::firstPage`), read on `db` in one snapshot.
std::optional<SessionListPage> readFirstPage(SQLite::Database& db, const SessionFilter& filter,
                                             qsizetype folders, qsizetype rows,
                                             const SessionListPage::Chooser& choose,
                                             const CancellationToken& stop = {});
// The list of `filter` worked out from the same list without archived sessions (see
// `SessionStore::withArchived`), read on `db` in one snapshot.
std::optional<QList<SessionSummary>> readWithArchived(SQLite::Database& db, const SessionFilter& filter,
                                                      const QList<SessionSummary>& unarchived);
// The ORDER BY expression of a listing statement, on the winning segment's values and its `pinned` column.
std::string listingOrder(SessionFilter::Sort sort, bool pinnedFirst);

// ---- conversations in search hits and pages ----

// For each conversation, the segment that stands for it in the lists: the newest listed one that is
// not archived and, with a folder, counts under it. Conversations without one are left out.
QCoro::Task<QHash<ActivityThread, SessionSummary>> newestSegments(std::shared_ptr<db::DatabasePool> pool,
                                                                  QList<ActivityThread::Conversation> threads,
                                                                  std::optional<ProjectKey> folder);
// The same, inside the caller's transaction.
QHash<ActivityThread, SessionSummary> newestSegmentsIn(SQLite::Database& db,
                                                       QList<ActivityThread::Conversation> threads,
                                                       const std::optional<ProjectKey>& folder);
// One hit per conversation, pointed at the segment that stands for it; hits outside any come first. Inside
// the caller's transaction.
QList<SearchHit> collapseByThread(SQLite::Database& db, QList<SearchHit> hits,
                                  const std::optional<ProjectKey>& folder);

// ---- the person's data, inside the caller's transaction ----

// The key texts of the key's conversation on its computer, the key itself first.
QStringList threadKeys(const SessionKey& key, SQLite::Database& db);
// The thread keys of every given key, each once, in the order they are met.
QStringList threadKeys(const QList<SessionKey>& keys, SQLite::Database& db);
// Throws when a key does not parse: the person's data is never stored under a malformed key.
void requireStorable(const SessionKey& key);
// Adds the memberships that active folder rules give to started sessions, narrowed to `keys` (when
// given; at most 500, more stamp everything) and to one computer's rows (its text, '' for this one).
// Pruning follows separately (`pruneRuleMemberships`).
void stampFolderRules(SQLite::Database& db, Date now, std::optional<QStringList> keys,
                      std::optional<QString> machine);
// Removes rule-made memberships of conversations placed by hand or begun before the rule.
void pruneRuleMemberships(SQLite::Database& db);
// A `machines` row selected with "*"; none when it is unusable.
std::optional<Machine> savedMachine(const SQLite::Statement& row);

// ---- ingest, inside the caller's write transaction ----

struct Written {
    qint64 id = 0;
    // An insert, or an update that changed a column.
    bool changed = false;
    std::optional<qint64> projectID;
};
Written upsertProject(const ProjectRef& project, SQLite::Database& db);
Written upsertSession(const DiscoveredSession& session, std::optional<qint64> projectID,
                      SQLite::Database& db);
std::optional<qint64> sessionID(const SessionKey& key, SQLite::Database& db);
void refreshMetaSearchRow(qint64 sessionID, SQLite::Database& db);
// While one is open on a thread, the search rows asked for there are rewritten once each when it is
// written, not at every ask: each write of the full-text table between other statements leaves a segment
// of its own, and a new session is asked for twice (its row, then its first prompt).
class MetaSearchRefreshes {
public:
    explicit MetaSearchRefreshes(SQLite::Database& db);
    ~MetaSearchRefreshes();
    MetaSearchRefreshes(const MetaSearchRefreshes&) = delete;
    MetaSearchRefreshes& operator=(const MetaSearchRefreshes&) = delete;
    // Rewrites the rows asked for, in the order first asked; later asks are rewritten at once.
    void write();

private:
    friend void refreshMetaSearchRow(qint64 sessionID, SQLite::Database& db);
    SQLite::Database& m_db;
    std::vector<qint64> m_order;
    QSet<qint64> m_asked;
    MetaSearchRefreshes* m_outer;
    bool m_open = true;
};
// Rewrites the session's first and last prompt; whether the row changed.
bool refreshQueryEdges(qint64 sessionID, SQLite::Database& db);
void applyChunk(const QueryChunk& chunk, const ProviderInstance& instance, Date time, SQLite::Database& db);
std::optional<IngestCursor> storedCursor(const QuerySource& source, SQLite::Database& db);
// Whether the source's key names the instance's computer.
bool sourceKeyBelongsTo(const QString& sourceKey, const ProviderInstance& instance);
// The prompts an automated run keeps: at most 500 characters each.
QString automatedText(const QString& text);

// ---- prompt placement and parked prompts, inside the caller's write transaction ----

// One prompt as `session_queries` stores it.
struct StorableQuery {
    qint64 sequence = 0;
    QString text;
    QString folded;
    std::optional<Date> timestamp;

    bool operator==(const StorableQuery&) const = default;
};
// Places a source's prompts into an existing session row: appended after the highest position, or
// replacing everything with `replaceAll`. A shared history never overwrites a session another source
// already holds.
//
// While a `PromptInserts` is open on the thread, the rows wait in it and go in with every other session's
// when it is written, and the session's first and last prompt follow then.
void place(const QList<StorableQuery>& queries, qint64 sessionID, const QString& sourceKey,
           QuerySource::Kind sourceKind, QueryChunk::Mode mode, SQLite::Database& db);
// While one is open on a thread, the prompts placed there are inserted together when it is written, many
// sessions' rows to a statement: each statement that writes through the full-text triggers leaves a
// segment of its own, so one statement per session made a pass of many small sessions pay a segment
// (and its merging) for each. A session placed again while its rows wait has them inserted first, so
// every placement reads the table as it would row by row. Closing it without writing drops the rows (the
// transaction is failing).
class PromptInserts {
public:
    explicit PromptInserts(SQLite::Database& db);
    ~PromptInserts();
    PromptInserts(const PromptInserts&) = delete;
    PromptInserts& operator=(const PromptInserts&) = delete;
    // Inserts what waits and closes; later placements go in at once.
    void write();

private:
    friend void place(const QList<StorableQuery>& queries, qint64 sessionID, const QString& sourceKey,
                      QuerySource::Kind sourceKind, QueryChunk::Mode mode, SQLite::Database& db);
    struct Row {
        qint64 sessionID = 0;
        qint64 sequence = 0;
        QString text;
        QString folded;
        std::optional<Date> timestamp;
    };
    void flush();

    SQLite::Database& m_db;
    std::vector<Row> m_rows;
    // The sessions with rows waiting, in the order first placed.
    std::vector<qint64> m_sessions;
    QSet<qint64> m_waiting;
    PromptInserts* m_outer;
    bool m_open = true;
};
// Keeps at most `parkedQueryLimit` parked prompts, dropping the oldest.
void enforceParkedQueryLimit(SQLite::Database& db);
inline constexpr qint64 parkedQueryLimit = 20000;
// Places the parked prompts whose session now has a row and removes them from the parking lot.
void drainDeferredQueries(SQLite::Database& db);
// Writes the pages one file published or opened for a session row; an opening never overwrites a
// publication of the same page from the same file.
void placeArtifacts(const QList<PublishedArtifact>& artifacts, qint64 sessionID, QueryChunk::Mode mode,
                    SQLite::Database& db);

} // namespace corvane::store
