// The full-text matchers of one search: names and folders, prompts, computer and user-project names.

#include "CorvaneCore/Store/SearchQuery.h"

#include "CorvaneCore/Database/SQLDate.h"
#include "CorvaneCore/Store/BestRankFunction.h"
#include "CorvaneCore/Store/KeptPhraseRanking.h"
#include "CorvaneCore/Store/SessionRow.h"
#include "CorvaneCore/Store/SessionSQL.h"
#include "CorvaneModel/Foundation/SearchText.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

using store::SQLArguments;

namespace {

const char* const userProjectCondition =
    "CASE WHEN s.conversation_id IS NULL THEN EXISTS (\n"
    "  SELECT 1 FROM user_project_members m\n"
    "  WHERE m.session_key = s.session_key AND m.project_id = ? AND m.member = 1\n"
    ") ELSE COALESCE((\n"
    "  SELECT tfm.member FROM sessions tf JOIN user_project_members tfm ON tfm.session_key = tf.session_key\n"
    "  WHERE tf.machine = s.machine AND tf.conversation_id = s.conversation_id AND tfm.project_id = ?\n"
    "  ORDER BY tfm.since DESC, tfm.session_key DESC LIMIT 1\n"
    "), 0) = 1 END";

// A search narrowed to a folder keeps the rows that count under it.
const std::string& folderCondition() {
    static const std::string text = "AND s.machine = ? AND " + SessionSQL::inFolder();
    return text;
}

// Boundaries of the user-perceived characters of `text`: 0, the end of the first, ..., text.size().
std::vector<qsizetype> graphemeBoundaries(const QString& text) {
    std::vector<qsizetype> boundaries{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        boundaries.push_back(next);
    if (boundaries.back() != text.size()) boundaries.push_back(text.size());
    return boundaries;
}

qsizetype graphemeCount(const QString& text) {
    return static_cast<qsizetype>(graphemeBoundaries(text).size()) - 1;
}

// The index of the character that holds the UTF-16 position.
qsizetype characterAt(const std::vector<qsizetype>& boundaries, qsizetype position) {
    const auto it = std::upper_bound(boundaries.begin(), boundaries.end(), position);
    return static_cast<qsizetype>(it - boundaries.begin()) - 1;
}

void appendFolder(SearchQuery::Narrowing& narrowing, const std::optional<ProjectKey>& folder) {
    if (!folder) return;
    narrowing.sql += folderCondition();
    narrowing.arguments.emplace_back(folder->machine() ? folder->machine()->rawValue() : QString());
    narrowing.arguments.emplace_back(folder->rawValue());
    narrowing.arguments.emplace_back(folder->rawValue());
    // A session in the folder is of one of its projects or has a project of the person's choosing.
    narrowing.indexed +=
        "AND (s.project_id IN (SELECT fp.id FROM projects fp WHERE corvane_project_key(\n"
        "    CASE WHEN fp.machine = '' THEN fp.path ELSE fp.machine || ':' || fp.path END) = ?)\n"
        "  OR s.session_key IN (SELECT fu.session_key FROM session_user fu\n"
        "    WHERE fu.project_override IS NOT NULL))\n";
    narrowing.indexedArguments.emplace_back(folder->rawValue());
}

// Runs a decorated query and maps each row to a hit made by `make(summary, row)`.
template <class Make>
QList<SearchHit> hits(SQLite::Database& db, const std::string& sql, const SQLArguments& arguments,
                      Make make) {
    SQLite::Statement statement(db, sql);
    store::bindAll(statement, arguments);
    const SessionRow::Row::Layout layout = SessionRow::Row::layoutOf(statement);
    int matchedText = -1;
    int ftsRank = -1;
    for (int i = 0; i < statement.getColumnCount(); ++i) {
        const std::string name = statement.getColumnName(i);
        if (name == "matched_text") matchedText = i;
        if (name == "fts_rank") ftsRank = i;
    }
    QList<SearchHit> result;
    while (statement.executeStep()) {
        const SessionRow::Row row(statement, layout);
        std::optional<SessionSummary> summary = SessionRow::summary(row);
        if (!summary) continue;
        std::optional<QString> matched;
        if (matchedText >= 0) matched = store::text(statement, matchedText);
        std::optional<double> rank;
        if (ftsRank >= 0 && !statement.isColumnNull(ftsRank)) rank = statement.getColumn(ftsRank).getDouble();
        result.append(make(std::move(*summary), matched, rank));
    }
    return result;
}

std::string limitedListing(const std::string& condition, const std::string& folderSQL) {
    return SessionSQL::selection() + "\nWHERE " + condition + "\n  " + folderSQL +
           "\nORDER BY s.last_activity_at DESC\nLIMIT ?";
}

using store::RankedPrompt;
using store::ranksBefore;

// A narrowed search first counts the matches up to this many; a word with fewer is ranked whole at once.
constexpr std::int64_t promptProbe = 4096;

std::int64_t promptMatchesUpTo(SQLite::Database& db, const std::string& expression, std::int64_t bound) {
    SQLite::Statement statement(
        db, "SELECT count(*) FROM (SELECT rowid FROM queries_fts WHERE queries_fts MATCH ? LIMIT ?)");
    store::bindAll(statement, {expression, bound});
    return statement.executeStep() ? statement.getColumn(0).getInt64() : 0;
}

// Runs `check` (its first two parameters the match expression and the window, then `extra`; its columns
// the row, its value, whether it passes and its session) over a window that widens eightfold until the
// passing rows hold `limit` sessions or the index has no more matches; the best passing row of each of the
// best `limit` sessions, best first. The window holds the index's best rows, so a session first met in it
// has no better row outside it.
std::vector<RankedPrompt> bestPassingInWindows(SQLite::Database& db, const std::string& check,
                                               const store::SQLValue& expression,
                                               const store::SQLArguments& extra, int limit,
                                               std::int64_t window) {
    std::vector<RankedPrompt> best;
    for (;; window *= 8) {
        SQLite::Statement statement(db, check);
        SQLArguments arguments{expression, window};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        store::bindAll(statement, arguments);
        std::vector<RankedPrompt> rows;
        std::int64_t inWindow = 0;
        while (statement.executeStep()) {
            ++inWindow;
            rows.push_back({statement.getColumn(0).getInt64(), statement.getColumn(1).getDouble(),
                            statement.getColumn(2).getInt() != 0, statement.getColumn(3).getInt64()});
        }
        std::sort(rows.begin(), rows.end(), ranksBefore);
        best.clear();
        std::unordered_set<std::int64_t> sessions;
        for (const RankedPrompt& row : rows)
            if (row.passes && std::ssize(best) < limit && sessions.insert(row.session).second)
                best.push_back(row);
        if (std::ssize(best) >= limit || inWindow < window) return best;
    }
}

// The prompts of the full-text index that match, best first: the index ranks its matches alone and hands
// out the best `window` of them, and only those are checked against the listed condition and the
// narrowing; joining first would read a session row for every match of a common word before the ordering.
// When fewer than `limit` of the window pass while the index has more matches, the window widens. Every row
// of the window comes back (outer joins), so a short answer means the index had no more.
std::vector<RankedPrompt> bestPromptsInWindows(SQLite::Database& db, const std::string& expression,
                                               const SearchQuery::Narrowing& narrowed, int limit,
                                               std::int64_t window) {
    const std::string check = "WITH ranked AS MATERIALIZED (\n" + SearchQuery::rankedPrompts() +
                              "\n)\n"
                              "SELECT r.query_id, r.fts_rank, CASE WHEN " +
                              SessionSQL::listed() + "\n  " + narrowed.sql +
                              " THEN 1 ELSE 0 END AS passes, q.session_id\n"
                              "FROM ranked r\n"
                              "LEFT JOIN session_queries q ON q.id = r.query_id\n"
                              "LEFT JOIN sessions s ON s.id = q.session_id\n" +
                              SessionSQL::joins();
    return bestPassingInWindows(db, check, expression, narrowed.arguments, limit, window);
}

// The sessions whose names, folders and branches match, best first by `bm25(meta_fts)` and ties by id: as
// for prompts, the index ranks its matches alone and only the best `window` of them are checked against
// the listed condition, since a common word is in the names of thousands of sessions and joining first
// reads each one's row before the ordering. The window widens while too few of it pass and the index has
// more matches.
std::vector<RankedPrompt> bestSessionsInWindows(SQLite::Database& db, const QString& expression, int limit) {
    const std::string check = "WITH ranked AS MATERIALIZED (\n"
                              "SELECT rowid AS ranked_id, bm25(meta_fts) AS fts_rank FROM meta_fts\n"
                              "WHERE meta_fts MATCH ?\nORDER BY fts_rank, rowid\nLIMIT ?\n)\n"
                              "SELECT r.ranked_id, r.fts_rank, CASE WHEN " +
                              SessionSQL::listed() +
                              " THEN 1 ELSE 0 END AS passes, r.ranked_id\n"
                              "FROM ranked r\n"
                              "LEFT JOIN sessions s ON s.id = r.ranked_id\n" +
                              SessionSQL::joins();
    return bestPassingInWindows(db, check, expression, {}, limit,
                                std::max<std::int64_t>(2 * std::int64_t(limit), 32));
}

// The prompts of the sessions that pass the listed condition and the narrowing; none when they are more
// than an eighth of all prompts.
std::optional<store::RowidSet> narrowedPrompts(SQLite::Database& db, const SearchQuery::Narrowing& narrowed) {
    const std::int64_t prompts = db.execAndGet("SELECT COALESCE(MAX(id), 0) FROM session_queries").getInt64();
    const std::int64_t cap = std::max(promptProbe, prompts / 8);
    SQLite::Statement statement(db, std::string("SELECT q.id FROM sessions s\n"
                                                "JOIN session_queries q ON q.session_id = s.id\n") +
                                        SessionSQL::joins() + "\nWHERE " + SessionSQL::listed() + "\n  " +
                                        narrowed.sql + "  " + narrowed.indexed + "\nLIMIT ?");
    SQLArguments arguments = narrowed.arguments;
    arguments.insert(arguments.end(), narrowed.indexedArguments.begin(), narrowed.indexedArguments.end());
    arguments.emplace_back(cap + 1);
    store::bindAll(statement, arguments);
    store::RowidSet set;
    while (statement.executeStep())
        set.sorted.push_back(statement.getColumn(0).getInt64());
    if (std::ssize(set.sorted) > cap) return std::nullopt;
    std::sort(set.sorted.begin(), set.sorted.end());
    return set;
}

// The listed sessions that pass the narrowing, read through its indexed condition; none when they are more
// than an eighth of all sessions.
std::optional<store::RowidSet> narrowedSessions(SQLite::Database& db,
                                                const SearchQuery::Narrowing& narrowed) {
    const std::int64_t sessions = db.execAndGet("SELECT COALESCE(MAX(id), 0) FROM sessions").getInt64();
    const std::int64_t cap = std::max<std::int64_t>(256, sessions / 8);
    SQLite::Statement statement(db, std::string("SELECT s.id FROM sessions s\n") + SessionSQL::joins() +
                                        "\nWHERE " + SessionSQL::listed() + "\n  " + narrowed.sql + "  " +
                                        narrowed.indexed + "\nLIMIT ?");
    SQLArguments arguments = narrowed.arguments;
    arguments.insert(arguments.end(), narrowed.indexedArguments.begin(), narrowed.indexedArguments.end());
    arguments.emplace_back(cap + 1);
    store::bindAll(statement, arguments);
    store::RowidSet set;
    while (statement.executeStep())
        set.sorted.push_back(statement.getColumn(0).getInt64());
    if (std::ssize(set.sorted) > cap) return std::nullopt;
    std::sort(set.sorted.begin(), set.sorted.end());
    return set;
}

// The best `limit` matches of the full-text table `table` among the given rows, best bm25 first and ties
// by rowid, in one ranking of the index; `k` of them at most. SQLite's own interface runs it: SQLiteCpp
// cannot bind a pointer.
std::vector<RankedPrompt> bestRowsAmong(SQLite::Database& db, const char* table,
                                        const std::string& expression, const store::RowidSet& among,
                                        std::int64_t k) {
    const std::string sql = std::string("SELECT rowid, ") + store::bestBm25InFunctionName + "(" + table +
                            ", ?2, ?3) AS fts_rank FROM " + table + "\nWHERE " + table +
                            " MATCH ?1\nORDER BY fts_rank, rowid\nLIMIT ?2";
    sqlite3* handle = db.getHandle();
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(handle, sql.c_str(), -1, &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(raw, 1, expression.data(), int(expression.size()), SQLITE_TRANSIENT);
    if (rc == SQLITE_OK) rc = sqlite3_bind_int64(raw, 2, k);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_pointer(raw, 3, const_cast<store::RowidSet*>(&among), store::rowidSetType, nullptr);
    std::vector<RankedPrompt> best;
    while (rc == SQLITE_OK && (rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const double rank = sqlite3_column_double(raw, 1);
        // The rest lie outside the narrowing.
        if (std::isinf(rank)) {
            rc = SQLITE_DONE;
            break;
        }
        best.push_back({sqlite3_column_int64(raw, 0), rank, true});
        rc = SQLITE_OK;
    }
    if (rc != SQLITE_DONE) throw SQLite::Exception(handle, rc);
    return best;
}

// The best `limit` sessions among the given sessions whose metadata matches, best bm25 first.
std::vector<RankedPrompt> bestSessionsAmong(SQLite::Database& db, const std::string& expression,
                                            const store::RowidSet& among, int limit) {
    std::vector<RankedPrompt> best = bestRowsAmong(db, "meta_fts", expression, among, limit);
    for (RankedPrompt& row : best)
        row.session = row.queryID;
    return best;
}

// The best `limit` sessions among the given prompts by the best match of each: the ranking takes eight
// times more prompts until they hold that many sessions or the narrowing has no more matches.
std::vector<RankedPrompt> bestPromptSessionsAmong(SQLite::Database& db, const std::string& expression,
                                                  const store::RowidSet& among, int limit) {
    SQLite::Statement sessionOf(db, "SELECT session_id FROM session_queries WHERE id = ?");
    std::unordered_map<std::int64_t, std::int64_t> known;
    for (std::int64_t k = limit;; k *= 8) {
        const std::vector<RankedPrompt> rows = bestRowsAmong(db, "queries_fts", expression, among, k);
        std::vector<RankedPrompt> best;
        std::unordered_set<std::int64_t> sessions;
        for (RankedPrompt row : rows) {
            auto [at, fresh] = known.try_emplace(row.queryID, 0);
            if (fresh) {
                sessionOf.reset();
                sessionOf.bind(1, static_cast<int64_t>(row.queryID));
                if (sessionOf.executeStep()) at->second = sessionOf.getColumn(0).getInt64();
            }
            row.session = at->second;
            if (sessions.insert(row.session).second) best.push_back(row);
            if (std::ssize(best) >= limit) break;
        }
        if (std::ssize(best) >= limit || std::ssize(rows) < k) return best;
    }
}

// Whether the folded prompt holds every term, as bytes of UTF-8: both sides are folded already, so a
// substring of the characters is a substring of the bytes. A term that was missing moves to the front,
// since it is likely to miss the next prompt too; the order never changes the answer.
class FoldedTerms {
public:
    explicit FoldedTerms(const QStringList& terms) {
        for (const QString& term : terms)
            m_terms.push_back(term.toStdString());
    }
    bool allIn(std::string_view text) {
        for (size_t i = 0; i < m_terms.size(); ++i) {
            const std::string& term = m_terms[i];
            if (memmem(text.data(), text.size(), term.data(), term.size())) continue;
            if (i > 0)
                std::rotate(m_terms.begin(), m_terms.begin() + std::ptrdiff_t(i),
                            m_terms.begin() + std::ptrdiff_t(i) + 1);
            return false;
        }
        return true;
    }

private:
    std::vector<std::string> m_terms;
};

// A prompt that stands for its session in a scan, with the rank its hit takes.
struct HoldingPrompt {
    std::int64_t prompt;
    double rank;
};

// The first prompt (by its order in the session) holding every term of each of the newest `limit`
// listed sessions that pass the narrowing and hold one, newest first. The sessions come through their
// index by last activity and each one's prompts through theirs, so the walk ends at the limit instead
// of testing every prompt of the table; with `standing`, it ends as soon as no later session can enter
// the answer. With `waitingOnly`, only the prompts that wait for the prompt index are tested.
std::vector<HoldingPrompt> firstPromptsHolding(SQLite::Database& db, const SearchQuery& query,
                                               const SearchQuery::Narrowing& narrowed, int limit,
                                               std::optional<SearchStanding> standing,
                                               bool waitingOnly = false) {
    std::vector<HoldingPrompt> found;
    if (limit <= 0) return found;
    SQLite::Statement sessions(
        db,
        std::string("SELECT s.id, s.session_key, s.conversation_id, s.last_activity_at FROM sessions s\n") +
            SessionSQL::joins() + "\nWHERE " + SessionSQL::listed() + "\n  " + narrowed.sql +
            "\nORDER BY s.last_activity_at DESC, s.session_key");
    store::bindAll(sessions, narrowed.arguments);
    // SQLite's own interface: the walk steps through many prompts, and the wrapper's step costs more than
    // the test.
    sqlite3* handle = db.getHandle();
    sqlite3_stmt* raw = nullptr;
    const char* const promptsSQL =
        waitingOnly ? "SELECT id, text_folded FROM session_queries q WHERE session_id = ?1\n"
                      "  AND EXISTS (SELECT 1 FROM unindexed_prompts u WHERE u.id = q.id) ORDER BY seq"
                    : "SELECT id, text_folded FROM session_queries WHERE session_id = ?1 ORDER BY seq";
    if (const int rc = sqlite3_prepare_v2(handle, promptsSQL, -1, &raw, nullptr); rc != SQLITE_OK)
        throw SQLite::Exception(handle, rc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> prompts(raw, sqlite3_finalize);
    FoldedTerms folded(query.terms());
    while (std::ssize(found) < limit && sessions.executeStep()) {
        // The sessions come in falling activity, so this one's hit ranks no lower than any later one's.
        const std::optional<Date> activity = db::dateFromSQLText(sessions.getColumn(3).getString());
        const double rank = activity ? 500 + query.recencyBonus(*activity) : 0;
        if (standing && activity && standing->outranks(rank)) break;
        sqlite3_reset(raw);
        sqlite3_bind_int64(raw, 1, sessions.getColumn(0).getInt64());
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            // As a blob: the text's bytes where they lie, without the copy that adds a terminating NUL.
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(raw, 1));
            const std::string_view text(bytes ? bytes : "", size_t(sqlite3_column_bytes(raw, 1)));
            if (folded.allIn(text)) {
                found.push_back({sqlite3_column_int64(raw, 0), rank});
                if (standing)
                    standing->add(
                        SearchStanding::unitOf(store::optionalText(sessions, 2), store::text(sessions, 1)),
                        rank);
                break;
            }
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw SQLite::Exception(handle, rc);
    }
    return found;
}

// The hits of the given prompts, by prompt id: each one's session row and its snippet, in one statement.
QHash<std::int64_t, SearchHit> promptHits(SQLite::Database& db, const std::vector<std::int64_t>& prompts,
                                          const QStringList& terms) {
    QHash<std::int64_t, SearchHit> hitOf;
    if (prompts.empty()) return hitOf;
    std::string sql = "SELECT " + SessionSQL::columns() +
                      ", q.id AS query_id, q.text AS matched_text\n"
                      "FROM session_queries q\nJOIN sessions s ON s.id = q.session_id\n" +
                      SessionSQL::joins() + "\nWHERE q.id IN (";
    SQLArguments ids;
    for (const std::int64_t prompt : prompts) {
        sql += ids.empty() ? "?" : ", ?";
        ids.emplace_back(prompt);
    }
    sql += ")";
    SQLite::Statement statement(db, sql);
    store::bindAll(statement, ids);
    const SessionRow::Row::Layout layout = SessionRow::Row::layoutOf(statement);
    const int queryColumn = statement.getColumnCount() - 2;
    const int matchedText = statement.getColumnCount() - 1;
    while (statement.executeStep()) {
        std::optional<SessionSummary> summary = SessionRow::summary(SessionRow::Row(statement, layout));
        if (!summary) continue;
        auto [text, highlights] = SearchQuery::snippet(store::text(statement, matchedText), terms, 160);
        hitOf.insert(statement.getColumn(queryColumn).getInt64(),
                     SearchHit{std::move(*summary), SearchHit::Match::queryText, text, highlights, 0});
    }
    return hitOf;
}

} // namespace

SearchQuery SearchQuery::make(const QString& typed, Date now) {
    const QString original = typed.trimmed();
    return SearchQuery(original, SearchText::words(original), now);
}

QStringList SearchQuery::trigramTerms() const {
    QStringList result;
    for (const QString& term : m_terms)
        if (graphemeCount(term) >= SearchText::minimumTrigramLength) result.append(term);
    return result;
}

QStringList SearchQuery::shortTerms() const {
    QStringList result;
    for (const QString& term : m_terms)
        if (graphemeCount(term) < SearchText::minimumTrigramLength) result.append(term);
    return result;
}

bool SearchQuery::contains(const QString& text) const {
    if (m_terms.isEmpty()) return true;
    const QString folded = foldedForSearch(text);
    return std::all_of(m_terms.cbegin(), m_terms.cend(),
                       [&](const QString& term) { return folded.contains(term); });
}

QString SearchQuery::metadataExpression() const {
    QStringList parts;
    for (const QString& term : m_terms)
        parts.append(QLatin1Char('"') + term + QStringLiteral("\"*"));
    return parts.join(QLatin1Char(' '));
}

SearchQuery::Narrowing SearchQuery::narrowing(const std::optional<MachineID>& machine,
                                              const std::optional<ProjectKey>& folder,
                                              const std::optional<UserProjectID>& project) {
    Narrowing result;
    if (machine) {
        result.sql += "AND s.machine = ?\n";
        result.arguments.emplace_back(machine->rawValue());
    }
    if (project) {
        result.sql += std::string("AND ") + userProjectCondition + "\n";
        result.arguments.emplace_back(project->rawValue);
        result.arguments.emplace_back(project->rawValue);
    }
    appendFolder(result, folder);
    return result;
}

std::string SearchQuery::decorated(const std::string& inner, const std::string& order) {
    return "SELECT " + SessionSQL::columns() + ", r.*\nFROM (" + inner +
           ") r\nJOIN sessions s ON s.id = r.ranked_id\n" + SessionSQL::joins() + "\nORDER BY " + order;
}

double SearchQuery::recencyBonus(Date lastActivity) const {
    const double days = std::max(0.0, m_now.secondsSince(lastActivity) / 86400.0);
    return 100.0 * std::max(0.0, 1.0 - days / 365.0);
}

QList<SearchHit> SearchQuery::matchMetadata(SQLite::Database& db, int limit,
                                            const std::optional<MachineID>& machine,
                                            const std::optional<ProjectKey>& folder,
                                            const std::optional<UserProjectID>& project) const {
    if (limit <= 0) return {};
    const Narrowing narrowed = narrowing(machine, folder, project);
    std::string inner;
    SQLArguments arguments;
    std::optional<store::RowidSet> among;
    // A folder holds few sessions: only its own matches are ranked.
    if (!narrowed.sql.empty() && !narrowed.indexed.empty()) among = narrowedSessions(db, narrowed);
    if (narrowed.sql.empty() || among) {
        const std::vector<RankedPrompt> best =
            among ? bestSessionsAmong(db, metadataExpression().toStdString(), *among, limit)
                  : bestSessionsInWindows(db, metadataExpression(), limit);
        if (best.empty()) return {};
        inner = "SELECT column1 AS ranked_id, column2 AS fts_rank FROM (VALUES ";
        for (const RankedPrompt& row : best) {
            inner += arguments.empty() ? "(?, ?)" : ", (?, ?)";
            arguments.emplace_back(row.queryID);
            arguments.emplace_back(row.ftsRank);
        }
        inner += ")";
    } else {
        // Every match is joined to its session and ranked at once.
        inner = std::string("SELECT s.id AS ranked_id, bm25(meta_fts) AS fts_rank\n"
                            "FROM meta_fts\nJOIN sessions s ON s.id = meta_fts.rowid\n") +
                SessionSQL::joins() + "\nWHERE meta_fts MATCH ?\n  AND " + SessionSQL::listed() + "\n  " +
                narrowed.sql + "\nORDER BY fts_rank, s.id\nLIMIT ?";
        arguments.emplace_back(metadataExpression());
        arguments.insert(arguments.end(), narrowed.arguments.begin(), narrowed.arguments.end());
        arguments.emplace_back(limit);
    }

    const QString foldedTyped = foldedForSearch(m_original);
    return hits(db, decorated(inner, "r.fts_rank, r.ranked_id"), arguments,
                [&](SessionSummary summary, const std::optional<QString>&, std::optional<double>) {
                    using Source = SessionSummary::DisplayNameSource;
                    const Source source = summary.displayNameSource();
                    const bool properName = source == Source::userEntered ||
                                            source == Source::providerTitle || source == Source::inferred;
                    SearchHit::Match match;
                    double base;
                    if (properName && contains(summary.displayName())) {
                        match = SearchHit::Match::name;
                        base = foldedForSearch(summary.displayName()) == foldedTyped ? 1500 : 1000;
                    } else if (summary.project() && contains(summary.project()->displayName())) {
                        match = SearchHit::Match::projectName;
                        base = 800;
                    } else if (summary.gitBranch() && contains(*summary.gitBranch())) {
                        match = SearchHit::Match::branch;
                        base = 650;
                    } else if (source == Source::firstQuery &&
                               (!summary.project() || !contains(summary.project()->path))) {
                        match = SearchHit::Match::queryText;
                        base = 500;
                    } else {
                        match = SearchHit::Match::projectPath;
                        base = 700;
                    }
                    const double rank = base + recencyBonus(summary.lastActivityAt());
                    return SearchHit{std::move(summary), match, std::nullopt, {}, rank};
                });
}

QList<SearchHit> SearchQuery::matchQueries(SQLite::Database& db, int limit,
                                           const std::optional<MachineID>& machine,
                                           const std::optional<ProjectKey>& folder,
                                           const std::optional<UserProjectID>& project,
                                           const SearchStanding* standing) const {
    const Narrowing narrowed = narrowing(machine, folder, project);
    if (shortTerms().isEmpty()) return rankedQueries(db, limit, narrowed);

    // The trigram index cannot find words of one or two characters: the prompts are tested one by one,
    // newest sessions first, each session by its first prompt holding every term.
    const auto scan = [&](const SearchStanding* stop) -> std::optional<QList<SearchHit>> {
        const std::vector<HoldingPrompt> prompts =
            firstPromptsHolding(db, *this, narrowed, limit, stop ? std::optional(*stop) : std::nullopt);
        std::vector<std::int64_t> ids;
        for (const HoldingPrompt& found : prompts)
            ids.push_back(found.prompt);
        QHash<std::int64_t, SearchHit> hitOf = promptHits(db, ids, m_terms);
        QList<SearchHit> result;
        for (const HoldingPrompt& found : prompts) {
            const auto at = hitOf.find(found.prompt);
            if (at == hitOf.end()) {
                // The stop counted a hit that its row does not make.
                if (stop) return std::nullopt;
                continue;
            }
            SearchHit hit = std::move(*at);
            hit.rank = 500 + recencyBonus(hit.summary.lastActivityAt());
            if (stop && hit.rank != found.rank) return std::nullopt;
            result.append(std::move(hit));
        }
        return result;
    };
    if (standing)
        if (std::optional<QList<SearchHit>> early = scan(standing)) return std::move(*early);
    return *scan(nullptr);
}

void SearchStanding::add(const SearchHit& hit) {
    add(unitOf(hit.summary.conversationID(), hit.id().rawValue()), hit.rank);
}

void SearchStanding::add(const QString& unit, double rank) {
    const auto known = m_best.find(unit);
    if (known == m_best.end())
        m_best.insert(unit, rank);
    else if (rank > *known)
        *known = rank;
}

bool SearchStanding::outranks(double bound) const {
    int above = 0;
    for (const double rank : m_best)
        if (rank > bound && ++above >= m_limit) return true;
    return false;
}

QString SearchStanding::unitOf(const std::optional<QString>& conversation, const QString& sessionKey) {
    return conversation ? QLatin1Char('t') + *conversation : QLatin1Char('k') + sessionKey;
}

QString SearchQuery::trigramExpression() const {
    QStringList phrases;
    for (const QString& term : trigramTerms())
        phrases.append(QLatin1Char('"') + term + QLatin1Char('"'));
    return phrases.join(QLatin1Char(' '));
}

const std::string& SearchQuery::rankedPrompts() {
    // The builtin bm25 reads the length of every match, which for a common word is most of the index;
    // corvane_best_bm25 gives the same values to the rows that can be among the best `?2` and skips
    // reading the length of the others.
    static const std::string text =
        "SELECT rowid AS query_id, corvane_best_bm25(queries_fts, ?2) AS fts_rank FROM queries_fts\n"
        "WHERE queries_fts MATCH ?1\nORDER BY fts_rank, rowid\nLIMIT ?2";
    return text;
}

SearchQuery SearchQuery::keepingPhrases(const store::KeptPhraseLimits& limits, store::KeptPhraseNotes& notes,
                                        store::KeptPhraseMemory* memory) const {
    SearchQuery result = *this;
    result.m_keptLimits = &limits;
    result.m_keptNotes = &notes;
    result.m_keptMemory = memory;
    return result;
}

QList<SearchHit> SearchQuery::rankedQueries(SQLite::Database& db, int limit,
                                            const Narrowing& narrowed) const {
    const std::string expression = trigramExpression().toStdString();
    std::optional<std::vector<RankedPrompt>> kept;
    if (m_keptLimits && m_keptLimits->enabled) {
        store::PromptFilter filter{.narrowing = narrowed.sql, .arguments = narrowed.arguments};
        if (!narrowed.sql.empty()) filter.among = [&] { return narrowedPrompts(db, narrowed); };
        // A kept record never fails a search: whatever goes wrong, the index ranks the phrases whole.
        try {
            kept = store::rankFromKeptPhrases(db, trigramTerms(), limit, filter, *m_keptLimits, *m_keptNotes,
                                              m_keptMemory);
        } catch (const std::exception& error) {
            if (!m_keptNotes->failure) m_keptNotes->failure = QString::fromUtf8(error.what());
            kept.reset();
        }
        // Before their records, common words are ranked from their best matches; a narrowing keeps too few
        // of those to prove anything.
        if (!kept && narrowed.sql.empty()) {
            try {
                kept = store::rankFromCommonWords(db, trigramTerms(), limit, filter, *m_keptLimits);
            } catch (const std::exception& error) {
                if (!m_keptNotes->failure) m_keptNotes->failure = QString::fromUtf8(error.what());
                kept.reset();
            }
        }
    }
    std::vector<RankedPrompt> best;
    if (kept) {
        best = std::move(*kept);
    } else if (narrowed.sql.empty()) {
        best = bestPromptsInWindows(db, expression, narrowed, limit,
                                    std::max<std::int64_t>(2 * std::int64_t(limit), 32));
    } else if (promptMatchesUpTo(db, expression, promptProbe) < promptProbe) {
        // Few matches: one window holds them all.
        best = bestPromptsInWindows(db, expression, narrowed, limit, promptProbe);
    } else if (const std::optional<store::RowidSet> among = narrowedPrompts(db, narrowed)) {
        // A common word within a narrowing that holds few prompts: windows would have to widen over most
        // of the matches, ranking them all again each time, so the one ranking takes only the
        // narrowing's prompts.
        best = bestPromptSessionsAmong(db, expression, *among, limit);
    } else {
        // More than an eighth of the prompts pass: a window of sixteen times the limit very likely holds
        // enough of them.
        best = bestPromptsInWindows(db, expression, narrowed, limit, 16 * std::int64_t(limit));
    }
    std::vector<std::int64_t> prompts;
    prompts.reserve(best.size());
    for (const RankedPrompt& row : best)
        prompts.push_back(row.queryID);
    QHash<std::int64_t, SearchHit> hitOf = promptHits(db, prompts, m_terms);
    QList<SearchHit> result;
    for (const RankedPrompt& row : best) {
        const auto found = hitOf.find(row.queryID);
        if (found == hitOf.end()) continue;
        SearchHit hit = std::move(*found);
        hit.rank = 500 - row.ftsRank + recencyBonus(hit.summary.lastActivityAt());
        result.append(std::move(hit));
    }
    appendWaitingPrompts(db, limit, narrowed, result);
    return result;
}

void SearchQuery::appendWaitingPrompts(SQLite::Database& db, int limit, const Narrowing& narrowed,
                                       QList<SearchHit>& hits) const {
    if (db.execAndGet("SELECT EXISTS (SELECT 1 FROM unindexed_prompts)").getInt() == 0) return;
    const std::vector<HoldingPrompt> prompts =
        firstPromptsHolding(db, *this, narrowed, limit, std::nullopt, true);
    std::vector<std::int64_t> ids;
    for (const HoldingPrompt& found : prompts)
        ids.push_back(found.prompt);
    QHash<std::int64_t, SearchHit> hitOf = promptHits(db, ids, m_terms);
    for (const HoldingPrompt& found : prompts) {
        const auto at = hitOf.find(found.prompt);
        if (at == hitOf.end()) continue;
        SearchHit hit = std::move(*at);
        hit.rank = 500 + recencyBonus(hit.summary.lastActivityAt());
        hits.append(std::move(hit));
    }
}

std::optional<QStringList> SearchQuery::termsLeftAfter(const QString& name) const {
    const QStringList words = SearchText::words(name);
    QStringList left;
    bool tookAny = false;
    for (const QString& term : m_terms) {
        const bool taken = std::any_of(words.cbegin(), words.cend(),
                                       [&](const QString& word) { return word.startsWith(term); });
        if (taken)
            tookAny = true;
        else
            left.append(term);
    }
    if (!tookAny) return std::nullopt;
    return left;
}

template <class Owner>
QList<SearchHit> SearchQuery::matchName(SQLite::Database& db, int limit,
                                        const std::optional<ProjectKey>& folder, const Owner& owner,
                                        const QString& name) const {
    const std::optional<QStringList> left = termsLeftAfter(name);
    if (!left) return {};
    if (left->isEmpty()) return listedSessions(owner, db, limit, folder);
    SearchQuery within(m_original, *left, m_now);
    within.m_keptLimits = m_keptLimits;
    within.m_keptNotes = m_keptNotes;
    within.m_keptMemory = m_keptMemory;
    std::optional<MachineID> machine;
    std::optional<UserProjectID> project;
    if constexpr (std::is_same_v<Owner, MachineID>)
        machine = owner;
    else
        project = owner;
    QList<SearchHit> result = within.matchMetadata(db, limit, machine, folder, project);
    result.append(within.matchQueries(db, limit, machine, folder, project));
    return result;
}

QList<SearchHit> SearchQuery::matchMachineNames(SQLite::Database& db, int limit,
                                                const std::optional<ProjectKey>& folder) const {
    std::vector<std::pair<MachineID, QString>> machines;
    {
        SQLite::Statement statement(db, "SELECT id, name FROM machines");
        while (statement.executeStep()) {
            const std::optional<MachineID> id = MachineID::fromRaw(store::text(statement, 0));
            const std::optional<QString> name = store::optionalText(statement, 1);
            if (id && name) machines.emplace_back(*id, *name);
        }
    }
    QList<SearchHit> result;
    for (const auto& [machine, name] : machines)
        result.append(matchName(db, limit, folder, machine, name));
    return result;
}

QList<SearchHit> SearchQuery::matchUserProjectNames(SQLite::Database& db, int limit,
                                                    const std::optional<ProjectKey>& folder) const {
    std::vector<std::pair<UserProjectID, QString>> projects;
    {
        SQLite::Statement statement(db, "SELECT id, name FROM user_projects");
        while (statement.executeStep()) {
            const std::optional<QString> id = store::optionalText(statement, 0);
            const std::optional<QString> name = store::optionalText(statement, 1);
            if (id && name) projects.emplace_back(UserProjectID{*id}, *name);
        }
    }
    QList<SearchHit> result;
    for (const auto& [project, name] : projects)
        result.append(matchName(db, limit, folder, project, name));
    return result;
}

QList<SearchHit> SearchQuery::listedSessions(const MachineID& machine, SQLite::Database& db, int limit,
                                             const std::optional<ProjectKey>& folder) const {
    Narrowing folderOnly;
    appendFolder(folderOnly, folder);
    SQLArguments arguments{machine.rawValue()};
    arguments.insert(arguments.end(), folderOnly.arguments.begin(), folderOnly.arguments.end());
    arguments.emplace_back(limit);
    const std::string sql =
        limitedListing(std::string("s.machine = ? AND ") + SessionSQL::listed(), folderOnly.sql);
    return hits(
        db, sql, arguments,
        [&](SessionSummary summary, const std::optional<QString>&, std::optional<double>) {
            const double rank = 700 + recencyBonus(summary.lastActivityAt());
            return SearchHit{std::move(summary), SearchHit::Match::projectPath, std::nullopt, {}, rank};
        });
}

QList<SearchHit> SearchQuery::listedSessions(const UserProjectID& project, SQLite::Database& db, int limit,
                                             const std::optional<ProjectKey>& folder) const {
    Narrowing folderOnly;
    appendFolder(folderOnly, folder);
    SQLArguments arguments{project.rawValue, project.rawValue};
    arguments.insert(arguments.end(), folderOnly.arguments.begin(), folderOnly.arguments.end());
    arguments.emplace_back(limit);
    const std::string sql =
        limitedListing(std::string(SessionSQL::listed()) + "\n  AND " + userProjectCondition, folderOnly.sql);
    return hits(
        db, sql, arguments,
        [&](SessionSummary summary, const std::optional<QString>&, std::optional<double>) {
            const double rank = 800 + recencyBonus(summary.lastActivityAt());
            return SearchHit{std::move(summary), SearchHit::Match::projectName, std::nullopt, {}, rank};
        });
}

std::pair<QString, QList<TextRange>> SearchQuery::snippet(const QString& text, const QStringList& terms,
                                                          int window) {
    const std::vector<qsizetype> boundaries = graphemeBoundaries(text);
    const qsizetype count = static_cast<qsizetype>(boundaries.size()) - 1;
    std::optional<qsizetype> earliest;
    for (const QString& term : terms) {
        if (const std::optional<TextRange> found = SearchText::range(term, text))
            earliest = earliest ? std::min(*earliest, found->start) : found->start;
    }
    QString excerpt;
    // The stretch of the text the excerpt shows, and how far the excerpt's positions are from the text's.
    TextRange shown{0, text.size()};
    qsizetype shift = 0;
    if (!earliest) {
        shown.end = boundaries[static_cast<size_t>(std::min<qsizetype>(window, count))];
        excerpt = text.left(shown.end);
    } else if (count > window) {
        const qsizetype first = characterAt(boundaries, *earliest);
        const qsizetype start = std::max<qsizetype>(0, first - window / 3);
        const qsizetype end = std::min(count, start + window);
        const qsizetype from = boundaries[static_cast<size_t>(start)];
        const qsizetype to = boundaries[static_cast<size_t>(end)];
        const QStringView piece = QStringView(text).mid(from, to - from).trimmed();
        shown.start = piece.data() - text.constData();
        shown.end = shown.start + piece.size();
        excerpt = piece.toString();
        if (start > 0) excerpt.prepend(QChar(0x2026));
        if (end < count) excerpt.append(QChar(0x2026));
        shift = (start > 0 ? 1 : 0) - shown.start;
    } else {
        excerpt = text;
    }
    // A term the prompt holds as a word is marked only where it stands as one, as the person typed it,
    // not as a letter inside every other word, nor where the excerpt begins or ends inside a word.
    QList<TextRange> marks = SearchText::termRanges(terms, text, shown);
    for (TextRange& mark : marks) {
        mark.start += shift;
        mark.end += shift;
    }
    return {excerpt, marks};
}

} // namespace corvane
