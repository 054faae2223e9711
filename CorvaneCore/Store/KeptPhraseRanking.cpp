// The best matches of common phrases read from their kept records in rank order (the threshold method),
// with the values bm25 gives them.

#include "CorvaneCore/Store/KeptPhraseRanking.h"

#include "CorvaneCore/Store/Bm25.h"
#include "CorvaneCore/Store/KeptPhraseMemory.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <queue>
#include <unordered_map>
#include <unordered_set>

namespace corvane::store {

namespace {

// A statement run through SQLite's own interface: the ranking steps through many small reads, and each
// step of the wrapper's statement costs more than the read.
class KeptStatement {
public:
    KeptStatement(sqlite3* db, const char* sql)
        : m_db(db) {
        if (const int rc = sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr); rc != SQLITE_OK)
            throw SQLite::Exception(db, rc);
    }
    ~KeptStatement() { sqlite3_finalize(m_statement); }
    KeptStatement(const KeptStatement&) = delete;
    KeptStatement& operator=(const KeptStatement&) = delete;

    KeptStatement& reset() {
        sqlite3_reset(m_statement);
        return *this;
    }
    KeptStatement& bind(int index, std::int64_t value) {
        check(sqlite3_bind_int64(m_statement, index, value));
        return *this;
    }
    KeptStatement& bind(int index, const std::string& value) {
        check(sqlite3_bind_text(m_statement, index, value.data(), int(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // Whether a row came.
    bool step() {
        const int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw SQLite::Exception(m_db, rc);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_statement, column); }

private:
    void check(int rc) const {
        if (rc != SQLITE_OK) throw SQLite::Exception(m_db, rc);
    }
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

// One matching prompt as a record holds it.
struct KeptMatch {
    std::int64_t prompt;
    std::int64_t hits;
    std::int64_t length;
};

// One kept phrase as this search reads it: the record's rows up to `coveredThrough`, and the newer
// matches read from the index.
struct PhraseRecord {
    QString phrase;
    std::int64_t id = 0;
    std::int64_t coveredThrough = 0;
    std::int64_t matches = 0;
    std::int64_t stamp = 0;
    std::int64_t version = 0;
    double idf = 0;
    std::shared_ptr<const KeptPhraseMemory::Record> copy;
    std::vector<KeptMatch> newer;
    std::unordered_map<std::int64_t, KeptMatch> newerByPrompt;
    std::unique_ptr<KeptStatement> lookup;
};

// A record's matches in falling order of the phrase's share of the score: the record's rows grouped by
// instance count, each group read in rising length (its share falls as the length grows), merged.
class PhraseStream {
public:
    PhraseStream(sqlite3* db, PhraseRecord& record, double averageLength)
        : m_record(record)
        , m_averageLength(averageLength) {
        KeptStatement next(db, "SELECT hits FROM kept_phrase_rows INDEXED BY kept_phrase_rows_by_rank\n"
                               "WHERE phrase_id = ?1 AND hits > ?2 ORDER BY hits LIMIT 1");
        for (std::int64_t hits = 0;;) {
            next.reset().bind(1, record.id).bind(2, hits);
            if (!next.step()) break;
            hits = next.integer(0);
            auto group = std::make_unique<Group>();
            group->hits = hits;
            group->rows = std::make_unique<KeptStatement>(
                db, "SELECT length, prompt_id FROM kept_phrase_rows INDEXED BY kept_phrase_rows_by_rank\n"
                    "WHERE phrase_id = ?1 AND hits = ?2 ORDER BY length, prompt_id");
            group->rows->bind(1, record.id).bind(2, hits);
            m_groups.push_back(std::move(group));
        }
        std::sort(record.newer.begin(), record.newer.end(), [&](const KeptMatch& a, const KeptMatch& b) {
            return share(a.hits, a.length) > share(b.hits, b.length);
        });
        for (size_t i = 0; i < m_groups.size(); ++i)
            advance(i);
        advanceNewer();
    }

    bool isEmpty() const { return m_heads.empty(); }
    // The largest share a match not yet handed out can have.
    double head() const { return m_heads.top().share; }

    KeptMatch take() {
        const Head head = m_heads.top();
        m_heads.pop();
        if (head.group == newerGroup)
            advanceNewer();
        else
            advance(head.group);
        return head.match;
    }

    double share(std::int64_t hits, std::int64_t length) const {
        return bm25::share(m_record.idf, double(hits), double(length), m_averageLength);
    }

private:
    static constexpr size_t newerGroup = std::numeric_limits<size_t>::max();
    struct Group {
        std::int64_t hits = 0;
        std::unique_ptr<KeptStatement> rows;
    };
    struct Head {
        double share;
        size_t group;
        KeptMatch match;
        bool operator<(const Head& other) const { return share < other.share; }
    };

    void advance(size_t index) {
        Group& group = *m_groups[index];
        if (!group.rows->step()) return;
        const KeptMatch match{group.rows->integer(1), group.hits, group.rows->integer(0)};
        m_heads.push({share(match.hits, match.length), index, match});
    }
    void advanceNewer() {
        if (m_newerNext >= m_record.newer.size()) return;
        const KeptMatch& match = m_record.newer[m_newerNext++];
        m_heads.push({share(match.hits, match.length), newerGroup, match});
    }

    PhraseRecord& m_record;
    double m_averageLength;
    std::vector<std::unique_ptr<Group>> m_groups;
    size_t m_newerNext = 0;
    std::priority_queue<Head> m_heads;
};

// The best `limit` prompts seen so far that pass, worst on top.
class BestPrompts {
public:
    explicit BestPrompts(int limit)
        : m_limit(size_t(limit)) {}
    bool isFull() const { return m_heap.size() >= m_limit; }
    // Whether `prompt` would be among the best now.
    bool wouldEnter(const RankedPrompt& prompt) const { return !isFull() || ranksBefore(prompt, m_heap.front()); }
    const RankedPrompt& worst() const { return m_heap.front(); }
    void add(const RankedPrompt& prompt) {
        if (!wouldEnter(prompt)) return;
        const auto worse = [](const RankedPrompt& a, const RankedPrompt& b) { return ranksBefore(a, b); };
        if (isFull()) {
            std::pop_heap(m_heap.begin(), m_heap.end(), worse);
            m_heap.pop_back();
        }
        m_heap.push_back(prompt);
        std::push_heap(m_heap.begin(), m_heap.end(), worse);
    }
    size_t size() const { return m_heap.size(); }
    std::vector<RankedPrompt> sorted() && {
        std::sort(m_heap.begin(), m_heap.end(), ranksBefore);
        return std::move(m_heap);
    }

private:
    size_t m_limit;
    std::vector<RankedPrompt> m_heap;
};

// Checks batches of prompts against the listed condition and the narrowing.
class PassCheck {
public:
    PassCheck(SQLite::Database& db, const PromptFilter& filter, const RowidSet* among)
        : m_db(db)
        , m_filter(filter)
        , m_among(among) {}

    // The prompts of `prompts` that pass.
    std::unordered_set<std::int64_t> passing(const std::vector<RankedPrompt>& prompts) {
        std::unordered_set<std::int64_t> result;
        if (m_among) {
            for (const RankedPrompt& prompt : prompts)
                if (std::binary_search(m_among->sorted.begin(), m_among->sorted.end(), prompt.queryID))
                    result.insert(prompt.queryID);
            return result;
        }
        std::string sql = "SELECT q.id FROM session_queries q\nJOIN sessions s ON s.id = q.session_id\n" +
                          SessionSQL::joins() + "\nWHERE q.id IN (";
        SQLArguments arguments;
        for (const RankedPrompt& prompt : prompts) {
            sql += arguments.empty() ? "?" : ", ?";
            arguments.emplace_back(prompt.queryID);
        }
        sql += ")\n  AND " + SessionSQL::listed() + "\n  " + m_filter.narrowing;
        arguments.insert(arguments.end(), m_filter.arguments.begin(), m_filter.arguments.end());
        SQLite::Statement statement(m_db, sql);
        bindAll(statement, arguments);
        while (statement.executeStep())
            result.insert(statement.getColumn(0).getInt64());
        return result;
    }

private:
    SQLite::Database& m_db;
    const PromptFilter& m_filter;
    const RowidSet* m_among;
};

// The kept record of `phrase`, when it is built and used; none otherwise (and `notes` learns why).
std::optional<PhraseRecord> keptRecord(SQLite::Database& db, const QString& phrase, std::int64_t newestPrompt,
                                       const KeptPhraseLimits& limits, KeptPhraseNotes& notes) {
    SQLite::Statement statement(db, "SELECT id, covered_through, matches, built, stamp, version FROM kept_phrases\n"
                                    "WHERE phrase = ? AND covered_through >= 0 ORDER BY id DESC LIMIT 1");
    statement.bind(1, phrase.toStdString());
    if (!statement.executeStep()) {
        if (promptsHoldingUpTo(db, phrase, limits.commonMatches + 1) > limits.commonMatches)
            notes.common.insert(phrase);
        return std::nullopt;
    }
    PhraseRecord record;
    record.phrase = phrase;
    record.id = statement.getColumn(0).getInt64();
    record.coveredThrough = statement.getColumn(1).getInt64();
    record.matches = statement.getColumn(2).getInt64();
    const bool built = statement.getColumn(3).getInt() != 0;
    record.stamp = statement.getColumn(4).getInt64();
    record.version = statement.getColumn(5).getInt64();
    if (record.coveredThrough < newestPrompt) notes.behind = true;
    if (!built || newestPrompt - record.coveredThrough > limits.maximumBehind) return std::nullopt;
    return record;
}

// The matches of the record's phrase among the prompts newer than the record, from the index.
void readNewer(sqlite3* db, PhraseRecord& record) {
    KeptStatement statement(db, "SELECT rowid, corvane_fts_value(queries_fts, 0), corvane_fts_value(queries_fts, 1)\n"
                                "FROM queries_fts WHERE queries_fts MATCH ?1 AND rowid > ?2");
    statement.bind(1, phraseExpression(record.phrase)).bind(2, record.coveredThrough);
    while (statement.step()) {
        const KeptMatch match{statement.integer(0), statement.integer(1), statement.integer(2)};
        record.newer.push_back(match);
        record.newerByPrompt.emplace(match.prompt, match);
    }
    record.matches += std::int64_t(record.newer.size());
}

struct IndexTotals {
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
};

// The index's row count and total length, as bm25 reads them; none when nothing matches `phrase`.
std::optional<IndexTotals> indexTotals(sqlite3* db, const QString& phrase) {
    KeptStatement statement(db, "SELECT corvane_fts_value(queries_fts, 2), corvane_fts_value(queries_fts, 3)\n"
                                "FROM queries_fts WHERE queries_fts MATCH ?1 LIMIT 1");
    statement.bind(1, phraseExpression(phrase));
    if (!statement.step()) return std::nullopt;
    return IndexTotals{statement.integer(0), statement.integer(1)};
}

// The instance count of the record's phrase in `prompt` and the prompt's length; none when the phrase is
// not in it.
std::optional<std::pair<std::int64_t, std::int64_t>> lookUp(sqlite3* db, PhraseRecord& record,
                                                            std::int64_t prompt) {
    if (prompt > record.coveredThrough) {
        const auto found = record.newerByPrompt.find(prompt);
        if (found == record.newerByPrompt.end()) return std::nullopt;
        return std::pair{found->second.hits, found->second.length};
    }
    if (record.copy) {
        using Memory = KeptPhraseMemory;
        const Memory::Slot slot =
            size_t(prompt) < record.copy->slots.size() ? record.copy->slots[size_t(prompt)] : 0;
        if (slot == 0) return std::nullopt;
        if (slot != Memory::outsized)
            return std::pair{std::int64_t(slot >> Memory::lengthBits),
                             std::int64_t(slot & ((Memory::Slot(1) << Memory::lengthBits) - 1))};
    }
    if (!record.lookup)
        record.lookup = std::make_unique<KeptStatement>(
            db, "SELECT hits, length FROM kept_phrase_rows WHERE phrase_id = ?1 AND prompt_id = ?2");
    KeptStatement& statement = record.lookup->reset();
    statement.bind(1, record.id).bind(2, prompt);
    if (!statement.step()) return std::nullopt;
    return std::pair{statement.integer(0), statement.integer(1)};
}

} // namespace

std::string phraseExpression(const QString& phrase) {
    return ("\"" + phrase + "\"").toStdString();
}

std::int64_t promptsHoldingUpTo(SQLite::Database& db, const QString& phrase, std::int64_t bound) {
    SQLite::Statement statement(
        db, "SELECT count(*) FROM (SELECT rowid FROM queries_fts WHERE queries_fts MATCH ? LIMIT ?)");
    statement.bind(1, phraseExpression(phrase));
    statement.bind(2, static_cast<int64_t>(bound));
    return statement.executeStep() ? statement.getColumn(0).getInt64() : 0;
}

std::optional<std::vector<RankedPrompt>> rankFromKeptPhrases(SQLite::Database& db, const QStringList& phrases,
                                                             int limit, const PromptFilter& filter,
                                                             const KeptPhraseLimits& limits,
                                                             KeptPhraseNotes& notes, KeptPhraseMemory* memory) {
    if (phrases.isEmpty() || limit <= 0) return std::nullopt;
    sqlite3* handle = db.getHandle();
    const std::int64_t newestPrompt =
        db.execAndGet("SELECT COALESCE(MAX(id), 0) FROM session_queries").getInt64();

    // One record per distinct phrase; a phrase typed twice counts twice in the score.
    std::vector<PhraseRecord> records;
    std::vector<size_t> recordOfPhrase;
    bool usable = true;
    for (const QString& phrase : phrases) {
        const auto known = std::find_if(records.begin(), records.end(),
                                        [&](const PhraseRecord& record) { return record.phrase == phrase; });
        if (known != records.end()) {
            recordOfPhrase.push_back(size_t(known - records.begin()));
            continue;
        }
        std::optional<PhraseRecord> record = keptRecord(db, phrase, newestPrompt, limits, notes);
        if (!record) {
            usable = false;
            continue;
        }
        recordOfPhrase.push_back(records.size());
        records.push_back(std::move(*record));
    }
    if (!usable) return std::nullopt;
    for (const PhraseRecord& record : records)
        notes.searched.insert(record.phrase);

    const std::optional<IndexTotals> totals = indexTotals(handle, records.front().phrase);
    if (!totals) return std::vector<RankedPrompt>();
    for (PhraseRecord& record : records) {
        readNewer(handle, record);
        record.idf = bm25::idf(totals->rows, record.matches);
    }
    // Every record but the first is looked up for each prompt the others hand out (the first too when a
    // narrowing is looked up prompt by prompt): from memory.
    if (memory)
        for (PhraseRecord& record : records)
            if (records.size() > 1 || filter.among)
                record.copy = memory->record(db, record.id, record.stamp, record.version);
    const double averageLength = bm25::averageLength(totals->rows, totals->tokens);

    // The exact value of a prompt that holds every phrase; none when one is missing.
    std::vector<std::int64_t> hitsOf(records.size());
    const auto value = [&](std::int64_t prompt, size_t known, std::int64_t knownHits,
                           std::int64_t length) -> std::optional<double> {
        for (size_t r = 0; r < records.size(); ++r) {
            if (r == known) {
                hitsOf[r] = knownHits;
                continue;
            }
            const auto found = lookUp(handle, records[r], prompt);
            if (!found) return std::nullopt;
            hitsOf[r] = found->first;
        }
        double score = 0.0;
        for (const size_t r : recordOfPhrase)
            score += bm25::share(records[r].idf, double(hitsOf[r]), double(length), averageLength);
        return -1.0 * score;
    };

    BestPrompts best(limit);
    std::optional<RowidSet> narrowed;
    if (filter.among) narrowed = filter.among();
    const RowidSet* among = narrowed ? &*narrowed : nullptr;
    // A narrowing that holds few prompts: each of them is looked up, which costs less than reading the
    // records in rank order until enough of them came by (from memory, always).
    if (among) {
        const double share = double(among->sorted.size()) / double(std::max<std::int64_t>(1, totals->rows));
        if (memory || double(among->sorted.size()) * share < 0.25 * double(limit)) {
            for (const std::int64_t prompt : among->sorted) {
                const auto first = lookUp(handle, records.front(), prompt);
                if (!first) continue;
                if (const std::optional<double> v = value(prompt, 0, first->first, first->second))
                    best.add({prompt, *v, true});
            }
            return std::move(best).sorted();
        }
    }

    std::vector<std::unique_ptr<PhraseStream>> streams;
    for (PhraseRecord& record : records)
        streams.push_back(std::make_unique<PhraseStream>(handle, record, averageLength));
    PassCheck check(db, filter, among);
    std::unordered_set<std::int64_t> seen;
    std::vector<RankedPrompt> unchecked;
    const auto flush = [&] {
        if (unchecked.empty()) return;
        const std::unordered_set<std::int64_t> passing = check.passing(unchecked);
        for (const RankedPrompt& prompt : unchecked)
            if (passing.contains(prompt.queryID)) best.add(prompt);
        unchecked.clear();
    };
    // No prompt the streams have not handed out can score better than this.
    const auto threshold = [&] {
        double score = 0.0;
        for (const size_t r : recordOfPhrase)
            score += streams[r]->head();
        return -1.0 * score;
    };
    for (size_t turn = 0;; turn = (turn + 1) % streams.size()) {
        // A stream that ran out handed out every prompt that holds all phrases.
        if (std::any_of(streams.begin(), streams.end(), [](const auto& s) { return s->isEmpty(); })) break;
        if (best.isFull() && best.worst().ftsRank < threshold()) {
            flush();
            if (best.worst().ftsRank < threshold()) break;
        }
        const KeptMatch match = streams[turn]->take();
        if (!seen.insert(match.prompt).second) continue;
        const std::optional<double> v = value(match.prompt, turn, match.hits, match.length);
        if (!v) continue;
        const RankedPrompt prompt{match.prompt, *v, true};
        if (!best.wouldEnter(prompt)) continue;
        if (among) {
            if (std::binary_search(among->sorted.begin(), among->sorted.end(), prompt.queryID))
                best.add(prompt);
            continue;
        }
        unchecked.push_back(prompt);
        if (unchecked.size() >= 256 || best.size() + unchecked.size() >= size_t(limit)) flush();
    }
    flush();
    return std::move(best).sorted();
}

} // namespace corvane::store
