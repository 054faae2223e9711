// Placing a source's prompts into a session, and the parking lot for prompts whose session has no row yet.

#include "CorvaneCore/Store/SQLiteSessionStore_p.h"

#include "CorvaneCore/Database/SQLDate.h"
#include "CorvaneCore/Store/PromptIndexBacklog.h"
#include "CorvaneModel/Foundation/Log.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <string>

namespace corvane {

using store::prepared;

namespace {

// A pass's prompts mostly go in one statement (see `insertPrompts`), within SQLite's limit on a
// statement's placeholders, five a row.
constexpr qsizetype mostPromptsPerInsert = 4096;

qsizetype promptsPerInsert(SQLite::Database& db) {
    const int placeholders = sqlite3_limit(db.getHandle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    return std::clamp<qsizetype>(placeholders / 5, 1, mostPromptsPerInsert);
}

// Later rows of one statement see the earlier ones, so a repeated sequence number updates as it did
// row by row.
std::string promptInsertSQL(qsizetype rows) {
    std::string sql = "INSERT INTO session_queries (session_id, seq, text, text_folded, ts)\nVALUES ";
    for (qsizetype row = 0; row < rows; ++row)
        sql += row == 0 ? "(?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?)";
    sql += "\nON CONFLICT(session_id, seq) DO UPDATE SET\n"
           "  text = excluded.text, text_folded = excluded.text_folded, ts = excluded.ts";
    return sql;
}

// UTF-8 as `QString::toUtf8` makes it; plain ASCII, most prompts, without going through a copy.
std::string utf8(const QString& text) {
    std::string out(size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= 0x80) return text.toStdString();
        out[size_t(i)] = char(c);
    }
    return out;
}

struct PromptRow {
    qint64 sessionID = 0;
    qint64 sequence = 0;
    const QString* text = nullptr;
    const QString* folded = nullptr;
    const std::optional<Date>* timestamp = nullptr;
};

// Many rows to a statement: each statement that writes through the triggers makes the full-text index
// write out what it holds in memory as a segment of its own, which its merges then rewrite, so small
// statements would leave many small segments to merge again and again.
// Prompts that wait for the prompt index write no index rows, so the statements' count does not matter
// there: a batch's rest goes in statements of sizes that recur, kept prepared, instead of one parsed anew.
void insertPrompts(const std::vector<PromptRow>& rows, SQLite::Database& db) {
    const qsizetype total = qsizetype(rows.size());
    const qsizetype perInsert = promptsPerInsert(db);
    const bool waiting = store::PromptIndexWaits::now();
    std::vector<std::string> texts;
    for (qsizetype first = 0, count = 0; first < total; first += count) {
        count = std::min(perInsert, total - first);
        if (waiting && count < perInsert) count = qsizetype(std::bit_floor(quint64(count)));
        // The texts are bound where they lie, each converted once: a folded text that folding left as it
        // was is the prompt's own text. Filled before binding, so that none moves once bound.
        texts.clear();
        texts.reserve(size_t(count) * 3);
        std::vector<std::array<qsizetype, 3>> at(size_t(count), {-1, -1, -1});
        for (qsizetype i = 0; i < count; ++i) {
            const PromptRow& row = rows[size_t(first + i)];
            auto& place = at[size_t(i)];
            place[0] = qsizetype(texts.size());
            texts.push_back(utf8(*row.text));
            if (row.folded->isSharedWith(*row.text)) {
                place[1] = place[0];
            } else {
                place[1] = qsizetype(texts.size());
                texts.push_back(utf8(*row.folded));
            }
            if (*row.timestamp) {
                place[2] = qsizetype(texts.size());
                texts.push_back(db::sqlDateText(**row.timestamp));
            }
        }
        // Only the full size recurs from batch to batch, and the powers of two of waiting prompts.
        auto statement = prepared(db, promptInsertSQL(count), count == perInsert || waiting);
        for (qsizetype i = 0; i < count; ++i) {
            const PromptRow& row = rows[size_t(first + i)];
            const auto& place = at[size_t(i)];
            const int column = int(i) * 5;
            statement->bind(column + 1, static_cast<int64_t>(row.sessionID));
            statement->bind(column + 2, static_cast<int64_t>(row.sequence));
            statement->bindNoCopy(column + 3, texts[size_t(place[0])]);
            statement->bindNoCopy(column + 4, texts[size_t(place[1])]);
            if (place[2] >= 0)
                statement->bindNoCopy(column + 5, texts[size_t(place[2])]);
            else
                statement->bind(column + 5);
        }
        statement->exec();
        // Nothing it keeps may point into the texts once they go.
        statement->clearBindings();
    }
}

thread_local store::PromptInserts* innermostPromptInserts = nullptr;

} // namespace

store::PromptInserts::PromptInserts(SQLite::Database& db)
    : m_db(db)
    , m_outer(innermostPromptInserts) {
    innermostPromptInserts = this;
}

store::PromptInserts::~PromptInserts() {
    if (m_open) innermostPromptInserts = m_outer;
}

void store::PromptInserts::flush() {
    std::vector<PromptRow> rows;
    rows.reserve(m_rows.size());
    for (const Row& row : m_rows)
        rows.push_back({row.sessionID, row.sequence, &row.text, &row.folded, &row.timestamp});
    insertPrompts(rows, m_db);
    m_rows.clear();
    const std::vector<qint64> sessions = std::exchange(m_sessions, {});
    m_waiting.clear();
    // The display name can follow the first prompt.
    for (const qint64 session : sessions)
        if (refreshQueryEdges(session, m_db)) refreshMetaSearchRow(session, m_db);
}

void store::PromptInserts::write() {
    if (!m_open) return;
    flush();
    m_open = false;
    innermostPromptInserts = m_outer;
}

void store::place(const QList<StorableQuery>& queries, qint64 sessionID, const QString& sourceKey,
                  QuerySource::Kind sourceKind, QueryChunk::Mode mode, SQLite::Database& db) {
    PromptInserts* open = innermostPromptInserts;
    while (open && &open->m_db != &db)
        open = open->m_outer;
    // What this placement reads of the session (its highest position, the rows it replaces) includes
    // the rows still waiting.
    if (open && open->m_waiting.contains(sessionID)) open->flush();

    bool automated = false;
    {
        auto statement = prepared(db, "SELECT query_source, origin FROM sessions WHERE id = ?");
        store::bindAll(*statement, {sessionID});
        if (statement->executeStep()) {
            const std::optional<QString> holder = store::optionalText(*statement, 0);
            // The transcript always wins; a shared history only fills a session nobody else holds.
            if (sourceKind == QuerySource::Kind::sharedHistory && holder && *holder != sourceKey) {
                statement->reset();
                return;
            }
            automated = store::optionalText(*statement, 1) == QStringLiteral("automated");
        }
        statement->reset();
    }

    if (mode == QueryChunk::Mode::replaceAll) {
        auto statement = prepared(db, "DELETE FROM session_queries WHERE session_id = ?");
        store::bindAll(*statement, {sessionID});
        statement->exec();
    }

    qint64 base = 0;
    {
        auto statement =
            prepared(db, "SELECT COALESCE(MAX(seq) + 1, 0) FROM session_queries WHERE session_id = ?");
        store::bindAll(*statement, {sessionID});
        if (statement->executeStep()) base = store::optionalInteger(*statement, 0).value_or(0);
        statement->reset();
    }

    QList<StorableQuery> sorted = queries;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StorableQuery& a, const StorableQuery& b) { return a.sequence < b.sequence; });
    // An automated run's prompts show their opening and stay out of prompt search.
    const auto textOf = [automated](const StorableQuery& query) {
        return automated ? automatedText(query.text) : query.text;
    };
    const auto foldedOf = [automated](const StorableQuery& query) {
        return automated ? QString() : query.folded;
    };
    if (open) {
        for (qsizetype i = 0; i < sorted.size(); ++i)
            open->m_rows.push_back(
                {sessionID, base + i, textOf(sorted[i]), foldedOf(sorted[i]), sorted[i].timestamp});
        if (!open->m_waiting.contains(sessionID)) {
            open->m_waiting.insert(sessionID);
            open->m_sessions.push_back(sessionID);
        }
    } else {
        std::vector<QString> texts;
        std::vector<QString> foldeds;
        texts.reserve(size_t(sorted.size()));
        foldeds.reserve(size_t(sorted.size()));
        for (const StorableQuery& query : std::as_const(sorted)) {
            texts.push_back(textOf(query));
            foldeds.push_back(foldedOf(query));
        }
        std::vector<PromptRow> rows;
        rows.reserve(size_t(sorted.size()));
        for (qsizetype i = 0; i < sorted.size(); ++i)
            rows.push_back(
                {sessionID, base + i, &texts[size_t(i)], &foldeds[size_t(i)], &sorted[i].timestamp});
        insertPrompts(rows, db);
    }

    {
        auto statement =
            prepared(db, "UPDATE sessions SET query_source = ? WHERE id = ? AND query_source IS NOT ?");
        store::bindAll(*statement, {sourceKey, sessionID, sourceKey});
        statement->exec();
    }

    // The display name can follow the first prompt; with the rows waiting, it follows when they go in.
    if (!open && refreshQueryEdges(sessionID, db)) refreshMetaSearchRow(sessionID, db);
}

void store::enforceParkedQueryLimit(SQLite::Database& db) {
    qint64 count = 0;
    {
        auto statement = prepared(db, "SELECT COUNT(*) FROM deferred_queries");
        if (statement->executeStep()) count = store::optionalInteger(*statement, 0).value_or(0);
        statement->reset();
    }
    if (count <= parkedQueryLimit) return;
    const qint64 excess = count - parkedQueryLimit;
    auto statement =
        prepared(db, "DELETE FROM deferred_queries WHERE id IN (\n"
                     "  SELECT id FROM deferred_queries ORDER BY deferred_at ASC, id ASC LIMIT ?)");
    store::bindAll(*statement, {static_cast<std::int64_t>(excess)});
    statement->exec();
    qCCritical(Log::indexer, "dropped %lld parked prompts: nothing claimed them and the table was full",
               static_cast<long long>(excess));
}

namespace {

// Parked rows of one source for one session, replayed together.
struct Parked {
    qint64 sessionID = 0;
    QuerySource::Kind kind = QuerySource::Kind::transcript;
    QueryChunk::Mode mode = QueryChunk::Mode::append;
    QList<store::StorableQuery> queries;
    QList<qint64> ids;
};

} // namespace

void store::drainDeferredQueries(SQLite::Database& db) {
    {
        auto statement = prepared(db, "SELECT EXISTS(SELECT 1 FROM deferred_queries)");
        const bool any = statement->executeStep() && store::optionalInteger(*statement, 0).value_or(0) != 0;
        statement->reset();
        if (!any) return;
    }

    QHash<QString, Parked> groups;
    QStringList order;
    {
        auto statement =
            prepared(db, "SELECT d.id, d.source_key, d.source_kind, d.session_key, d.mode, d.seq,\n"
                         "  d.text, d.text_folded, d.ts, s.id AS session_id\n"
                         "FROM deferred_queries d\n"
                         "JOIN sessions s ON s.session_key = d.session_key\n"
                         "ORDER BY d.deferred_at ASC, d.id ASC");
        while (statement->executeStep()) {
            const std::optional<qint64> id = store::optionalInteger(*statement, 0);
            const std::optional<QString> sourceKey = store::optionalText(*statement, 1);
            const std::optional<QString> kindText = store::optionalText(*statement, 2);
            const std::optional<QString> sessionKey = store::optionalText(*statement, 3);
            const std::optional<QString> modeText = store::optionalText(*statement, 4);
            const std::optional<qint64> seq = store::optionalInteger(*statement, 5);
            const std::optional<QString> text = store::optionalText(*statement, 6);
            const std::optional<QString> folded = store::optionalText(*statement, 7);
            const std::optional<qint64> sessionID = store::optionalInteger(*statement, 9);
            if (!id || !sourceKey || !sessionKey || !seq || !text || !folded || !sessionID) continue;
            const std::optional<QuerySource::Kind> kind =
                kindText ? fromRaw<QuerySource::Kind>(*kindText) : std::nullopt;
            const std::optional<QueryChunk::Mode> mode =
                modeText ? fromRaw<QueryChunk::Mode>(*modeText) : std::nullopt;
            // Unusable rows stay parked until the limit or a rebuild takes them.
            if (!kind || !mode) continue;

            const QString pair = *sourceKey + QChar(u'\0') + *sessionKey;
            auto found = groups.find(pair);
            if (found == groups.end()) {
                Parked parked;
                parked.sessionID = *sessionID;
                parked.kind = *kind;
                parked.mode = *mode;
                found = groups.insert(pair, parked);
                order.append(pair);
            }
            found->queries.append(StorableQuery{*seq, *text, *folded, store::optionalDate(*statement, 8)});
            found->ids.append(*id);
        }
        statement->reset();
    }
    if (order.isEmpty()) return;

    qint64 consumed = 0;
    for (const QString& pair : order) {
        const Parked& parked = groups[pair];
        const QString sourceKey = pair.left(pair.indexOf(QChar(u'\0')));
        place(parked.queries, parked.sessionID, sourceKey, parked.kind, parked.mode, db);

        store::SQLArguments arguments;
        const std::string sql =
            "DELETE FROM deferred_queries WHERE id IN (" + store::placeholders(parked.ids, arguments) + ")";
        SQLite::Statement statement(db, sql);
        store::bindAll(statement, arguments);
        statement.exec();
        consumed += parked.ids.size();
    }
    qCInfo(Log::indexer, "replayed %lld parked prompts across %lld sources", static_cast<long long>(consumed),
           static_cast<long long>(order.size()));
}

QCoro::Task<QList<UserQuery>> SQLiteSessionStore::queries(SessionKey key, int limit) {
    // LIMIT 0 reads nothing; a negative one would read everything.
    limit = std::max(limit, 0);
    auto task = m_database.writer()->read([key, limit](SQLite::Database& db) {
        SQLite::Statement statement(db, "SELECT q.seq, q.text, q.text_folded, q.ts\n"
                                        "FROM session_queries q\n"
                                        "JOIN sessions s ON s.id = q.session_id\n"
                                        "WHERE s.session_key = ?\n"
                                        "ORDER BY q.seq\n"
                                        "LIMIT ?");
        store::bindAll(statement, {key.rawValue(), limit});
        QList<UserQuery> result;
        while (statement.executeStep()) {
            const QString text = store::text(statement, 1);
            const std::optional<QString> folded = store::optionalText(statement, 2);
            result.append(UserQuery(store::optionalInteger(statement, 0).value_or(0), text,
                                    folded.value_or(text), store::optionalDate(statement, 3)));
        }
        return result;
    });
    co_return co_await std::move(task);
}

} // namespace corvane
