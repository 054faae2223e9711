// The best matches of common phrases read from their kept records in rank order (the threshold method),
// with the values bm25 gives them.

#include "CorvaneCore/Store/KeptPhraseRanking.h"

#include "CorvaneCore/Store/Bm25.h"
#include "CorvaneCore/Store/CommonWords.h"
#include "CorvaneCore/Store/KeptPhraseMemory.h"
#include "CorvaneCore/Store/RawStatement.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace corvane::store {

namespace {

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
    std::unique_ptr<RawStatement> lookup;
};

// A record's matches in falling order of the phrase's share of the score: the record's rows grouped by
// instance count, each group read in rising length (its share falls as the length grows), merged. The
// groups are read from the record's copy in memory when it has one, else from the database.
class PhraseStream {
public:
    // `withNewer`: the record's prompts newer than it come too, merged by their share.
    PhraseStream(sqlite3* db, PhraseRecord& record, double averageLength, bool withNewer = true)
        : m_record(record)
        , m_averageLength(averageLength)
        , m_withNewer(withNewer) {
        if (record.copy) {
            for (const KeptPhraseMemory::Group& held : record.copy->groups) {
                auto group = std::make_unique<Group>();
                group->hits = held.hits;
                group->next = held.begin;
                group->end = held.end;
                m_groups.push_back(std::move(group));
            }
        } else {
            RawStatement next(db, "SELECT hits FROM kept_phrase_rows INDEXED BY kept_phrase_rows_by_rank\n"
                                  "WHERE phrase_id = ?1 AND hits > ?2 ORDER BY hits LIMIT 1");
            for (std::int64_t hits = 0;;) {
                next.reset().bind(1, record.id).bind(2, hits);
                if (!next.step()) break;
                hits = next.integer(0);
                auto group = std::make_unique<Group>();
                group->hits = hits;
                group->rows = std::make_unique<RawStatement>(
                    db, "SELECT length, prompt_id FROM kept_phrase_rows INDEXED BY kept_phrase_rows_by_rank\n"
                        "WHERE phrase_id = ?1 AND hits = ?2 ORDER BY length, prompt_id");
                group->rows->bind(1, record.id).bind(2, hits);
                m_groups.push_back(std::move(group));
            }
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
    double head() const { return m_heads.front().share; }
    // The next match of each group not run out: every match not handed out yet holds the instance count
    // of one of them and is no shorter.
    template <class Each>
    void forEachHead(Each each) const {
        for (const Head& head : m_heads)
            each(head.match);
    }

    KeptMatch take() {
        std::pop_heap(m_heads.begin(), m_heads.end());
        const Head head = m_heads.back();
        m_heads.pop_back();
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
        std::unique_ptr<RawStatement> rows;
        size_t next = 0;
        size_t end = 0;
    };
    struct Head {
        double share;
        size_t group;
        KeptMatch match;
        bool operator<(const Head& other) const { return share < other.share; }
    };

    void advance(size_t index) {
        Group& group = *m_groups[index];
        KeptMatch match{0, group.hits, 0};
        if (group.rows) {
            if (!group.rows->step()) return;
            match.prompt = group.rows->integer(1);
            match.length = group.rows->integer(0);
        } else {
            if (group.next >= group.end) return;
            match.prompt = m_record.copy->order[group.next++];
            match.length = m_record.copy->find(match.prompt)->second;
        }
        m_heads.push_back({share(match.hits, match.length), index, match});
        std::push_heap(m_heads.begin(), m_heads.end());
    }
    void advanceNewer() {
        if (!m_withNewer || m_newerNext >= m_record.newer.size()) return;
        const KeptMatch& match = m_record.newer[m_newerNext++];
        m_heads.push_back({share(match.hits, match.length), newerGroup, match});
        std::push_heap(m_heads.begin(), m_heads.end());
    }

    PhraseRecord& m_record;
    double m_averageLength;
    std::vector<std::unique_ptr<Group>> m_groups;
    size_t m_newerNext = 0;
    bool m_withNewer;
    // A heap, the largest share first.
    std::vector<Head> m_heads;
};

// The best `limit` sessions seen so far by the best passing prompt of each: a session holding a phrase
// many times takes one place, not many.
class BestSessions {
public:
    explicit BestSessions(int limit)
        : m_limit(size_t(limit)) {}
    bool isFull() const { return m_best.size() >= m_limit; }
    // Whether `prompt` could change the best now: a prompt no better than the worst place cannot, even for
    // a session that holds one, since that session's own prompt is at least as good.
    bool wouldEnter(const RankedPrompt& prompt) const {
        return !isFull() || ranksBefore(prompt, *std::prev(m_best.end()));
    }
    const RankedPrompt& worst() const { return *std::prev(m_best.end()); }
    // `prompt.session` names its session.
    void add(const RankedPrompt& prompt) {
        if (!wouldEnter(prompt)) return;
        if (const auto known = m_place.find(prompt.session); known != m_place.end()) {
            if (!ranksBefore(prompt, *known->second)) return;
            m_best.erase(known->second);
            known->second = m_best.insert(prompt).first;
            return;
        }
        m_place.emplace(prompt.session, m_best.insert(prompt).first);
        if (m_best.size() > m_limit) {
            const auto last = std::prev(m_best.end());
            m_place.erase(last->session);
            m_best.erase(last);
        }
    }
    size_t size() const { return m_best.size(); }
    std::vector<RankedPrompt> sorted() && { return {m_best.begin(), m_best.end()}; }

private:
    struct Before {
        bool operator()(const RankedPrompt& a, const RankedPrompt& b) const { return ranksBefore(a, b); }
    };
    size_t m_limit;
    std::set<RankedPrompt, Before> m_best;
    std::unordered_map<std::int64_t, std::set<RankedPrompt, Before>::iterator> m_place;
};

// The session of a prompt, read once each.
class SessionOfPrompt {
public:
    explicit SessionOfPrompt(sqlite3* db)
        : m_statement(db, "SELECT session_id FROM session_queries WHERE id = ?1") {}
    std::int64_t operator()(std::int64_t prompt) {
        if (const auto known = m_known.find(prompt); known != m_known.end()) return known->second;
        m_statement.reset().bind(1, prompt);
        const std::int64_t session = m_statement.step() ? m_statement.integer(0) : 0;
        m_known.emplace(prompt, session);
        return session;
    }

private:
    RawStatement m_statement;
    std::unordered_map<std::int64_t, std::int64_t> m_known;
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
    SQLite::Statement statement(
        db, "SELECT id, covered_through, matches, built, stamp, version FROM kept_phrases\n"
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

// The matches of the record's phrase among the prompts newer than the record, from the index; the index
// holds no prompt newer than `newestPrompt`.
void readNewer(sqlite3* db, PhraseRecord& record, std::int64_t newestPrompt) {
    if (record.coveredThrough >= newestPrompt) return;
    RawStatement statement(
        db, "SELECT rowid, corvane_fts_value(queries_fts, 0), corvane_fts_value(queries_fts, 1)\n"
            "FROM queries_fts WHERE queries_fts MATCH ?1 AND rowid > ?2");
    statement.bind(1, phraseExpression(record.phrase)).bind(2, record.coveredThrough);
    while (statement.step()) {
        const KeptMatch match{statement.integer(0), statement.integer(1), statement.integer(2)};
        record.newer.push_back(match);
        record.newerByPrompt.emplace(match.prompt, match);
    }
    record.matches += std::int64_t(record.newer.size());
}

// Walks from memory that take the prompts they meet as passing before the database is asked instead.
constexpr int optimisticWalks = 4;

struct IndexTotals {
    std::int64_t rows = 0;
    std::int64_t tokens = 0;
};

// The index's row count and total length, as bm25 reads them; none when nothing matches `phrase`.
std::optional<IndexTotals> indexTotals(sqlite3* db, const QString& phrase) {
    RawStatement statement(db, "SELECT corvane_fts_value(queries_fts, 2), corvane_fts_value(queries_fts, 3)\n"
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
    if (record.copy) return record.copy->find(prompt);
    if (!record.lookup)
        record.lookup = std::make_unique<RawStatement>(
            db, "SELECT hits, length FROM kept_phrase_rows WHERE phrase_id = ?1 AND prompt_id = ?2");
    RawStatement& statement = record.lookup->reset();
    statement.bind(1, record.id).bind(2, prompt);
    if (!statement.step()) return std::nullopt;
    return std::pair{statement.integer(0), statement.integer(1)};
}

// The best `limit` sessions by their best prompt that holds every phrase, all records held in memory, none
// of the sessions `failing`: the records' streams taken in turn until no prompt not handed out can do
// better than the worst of the best.
// Two bounds say so: the sum of the streams' heads, and, since a prompt's length is the same in every
// record and none not handed out is shorter than the next of its group in each, the best sum of the
// groups' shares at one length (checked every few takes: it costs a pass over the groups).
template <class Value>
std::vector<RankedPrompt> walkInMemory(sqlite3* db, std::vector<PhraseRecord>& records,
                                       const std::vector<size_t>& recordOfPhrase, double averageLength,
                                       int limit, const std::unordered_set<std::int64_t>& failing,
                                       SessionOfPrompt& sessionOf, Value value) {
    BestSessions found(limit);
    // From memory a prompt valued again costs less than remembering every prompt seen.
    std::unordered_set<std::int64_t> entered;
    const auto consider = [&](std::int64_t prompt, size_t known, std::int64_t hits, std::int64_t length) {
        const std::optional<double> v = value(prompt, known, hits, length);
        if (!v) return;
        RankedPrompt ranked{prompt, *v, true};
        if (!found.wouldEnter(ranked) || !entered.insert(prompt).second) return;
        ranked.session = sessionOf(prompt);
        if (failing.contains(ranked.session)) return;
        found.add(ranked);
    };
    // The prompts newer than a record are few: each is valued, and the streams hand out only the
    // records' own.
    for (size_t r = 0; r < records.size(); ++r)
        for (const KeptMatch& match : records[r].newer)
            consider(match.prompt, r, match.hits, match.length);

    std::vector<std::unique_ptr<PhraseStream>> streams;
    for (PhraseRecord& record : records)
        streams.push_back(std::make_unique<PhraseStream>(db, record, averageLength, false));
    const auto headsBound = [&] {
        double score = 0.0;
        for (const size_t r : recordOfPhrase)
            score += streams[r]->head();
        return -1.0 * score;
    };
    std::vector<std::vector<KeptMatch>> heads(records.size());
    std::vector<std::int64_t> lengths;
    const auto lengthBound = [&] {
        lengths.clear();
        for (size_t r = 0; r < records.size(); ++r) {
            heads[r].clear();
            streams[r]->forEachHead([&](const KeptMatch& head) { heads[r].push_back(head); });
            for (const KeptMatch& head : heads[r])
                lengths.push_back(head.length);
        }
        double best = -std::numeric_limits<double>::infinity();
        for (const std::int64_t length : lengths) {
            double score = 0.0;
            for (const size_t r : recordOfPhrase) {
                double most = -1.0;
                for (const KeptMatch& head : heads[r])
                    if (head.length <= length) most = std::max(most, streams[r]->share(head.hits, length));
                if (most < 0.0) {
                    score = -std::numeric_limits<double>::infinity();
                    break;
                }
                score += most;
            }
            best = std::max(best, score);
        }
        return -1.0 * best;
    };
    for (size_t turn = 0, taken = 0;; turn = (turn + 1) % streams.size(), ++taken) {
        // A stream that ran out handed out every prompt that holds all phrases.
        if (std::any_of(streams.begin(), streams.end(), [](const auto& s) { return s->isEmpty(); })) break;
        // Strictly better: an unseen prompt of an equal value may still come first by its id.
        if (found.isFull() && (found.worst().ftsRank < headsBound() ||
                               (taken % 16 == 0 && found.worst().ftsRank < lengthBound())))
            break;
        const KeptMatch match = streams[turn]->take();
        consider(match.prompt, turn, match.hits, match.length);
    }
    return std::move(found).sorted();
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

std::optional<std::vector<RankedPrompt>>
rankFromKeptPhrases(SQLite::Database& db, const QStringList& phrases, int limit, const PromptFilter& filter,
                    const KeptPhraseLimits& limits, KeptPhraseNotes& notes, KeptPhraseMemory* memory) {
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
        readNewer(handle, record, newestPrompt);
        record.idf = bm25::idf(totals->rows, record.matches);
    }
    // The records are read in rank order and looked up from their copies in memory. A record whose copy
    // is not held is read from the database, and the keeper copies it in the background: copying a
    // common phrase's record takes longer than this search.
    bool inMemory = memory != nullptr;
    for (PhraseRecord& record : records) {
        if (memory) record.copy = memory->held(record.id, record.stamp, record.version);
        if (memory && !record.copy) notes.uncopied.insert(record.phrase);
        inMemory = inMemory && record.copy;
    }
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

    SessionOfPrompt sessionOf(handle);
    std::optional<RowidSet> narrowed;
    if (filter.among) narrowed = filter.among();
    const RowidSet* among = narrowed ? &*narrowed : nullptr;
    // A narrowing that holds few prompts: each of them is looked up, which costs less than reading the
    // records in rank order until enough of them came by (from memory, always).
    if (among) {
        const double share = double(among->sorted.size()) / double(std::max<std::int64_t>(1, totals->rows));
        if (inMemory || double(among->sorted.size()) * share < 0.25 * double(limit)) {
            BestSessions best(limit);
            for (const std::int64_t prompt : among->sorted) {
                const auto first = lookUp(handle, records.front(), prompt);
                if (!first) continue;
                const std::optional<double> v = value(prompt, 0, first->first, first->second);
                if (!v || !best.wouldEnter({prompt, *v, true})) continue;
                best.add({prompt, *v, true, sessionOf(prompt)});
            }
            return std::move(best).sorted();
        }
    }

    PassCheck check(db, filter, among);
    // No prompt the streams have not handed out can score better than this.
    const auto threshold = [&](const std::vector<std::unique_ptr<PhraseStream>>& streams) {
        double score = 0.0;
        for (const size_t r : recordOfPhrase)
            score += streams[r]->head();
        return -1.0 * score;
    };
    if (inMemory) {
        // From memory a walk costs less than asking the database which of the prompts it meets pass: a
        // walk takes every prompt but those known to fail as passing, only its best are asked, and when
        // some of them fail, the walk runs again without their sessions.
        std::unordered_set<std::int64_t> failing;
        std::unordered_set<std::int64_t> passing;
        for (int round = 0; round < optimisticWalks; ++round) {
            std::vector<RankedPrompt> best = walkInMemory(handle, records, recordOfPhrase, averageLength,
                                                          limit, failing, sessionOf, value);
            std::vector<RankedPrompt> unknown;
            for (const RankedPrompt& prompt : best)
                if (!passing.contains(prompt.session)) unknown.push_back(prompt);
            const std::unordered_set<std::int64_t> passed =
                unknown.empty() ? std::unordered_set<std::int64_t>() : check.passing(unknown);
            bool allPass = true;
            for (const RankedPrompt& prompt : unknown) {
                if (passed.contains(prompt.queryID)) {
                    passing.insert(prompt.session);
                } else {
                    failing.insert(prompt.session);
                    allPass = false;
                }
            }
            if (allPass) return best;
        }
    }

    BestSessions best(limit);
    std::vector<std::unique_ptr<PhraseStream>> streams;
    for (PhraseRecord& record : records)
        streams.push_back(std::make_unique<PhraseStream>(handle, record, averageLength));
    std::unordered_set<std::int64_t> seen;
    // Whether a session passes is the same for all its prompts: each is asked once.
    std::unordered_map<std::int64_t, bool> sessionPasses;
    std::vector<RankedPrompt> unchecked;
    std::unordered_set<std::int64_t> uncheckedSessions;
    const auto flush = [&] {
        if (unchecked.empty()) return;
        const std::unordered_set<std::int64_t> passing = check.passing(unchecked);
        for (const RankedPrompt& prompt : unchecked) {
            const bool passes = passing.contains(prompt.queryID);
            sessionPasses[prompt.session] = passes;
            if (passes) best.add(prompt);
        }
        unchecked.clear();
        uncheckedSessions.clear();
    };
    for (size_t turn = 0;; turn = (turn + 1) % streams.size()) {
        // A stream that ran out handed out every prompt that holds all phrases.
        if (std::any_of(streams.begin(), streams.end(), [](const auto& s) { return s->isEmpty(); })) break;
        if (best.isFull() && best.worst().ftsRank < threshold(streams)) {
            flush();
            if (best.worst().ftsRank < threshold(streams)) break;
        }
        const KeptMatch match = streams[turn]->take();
        if (!seen.insert(match.prompt).second) continue;
        const std::optional<double> v = value(match.prompt, turn, match.hits, match.length);
        if (!v) continue;
        RankedPrompt prompt{match.prompt, *v, true};
        if (!best.wouldEnter(prompt)) continue;
        prompt.session = sessionOf(prompt.queryID);
        if (among) {
            if (std::binary_search(among->sorted.begin(), among->sorted.end(), prompt.queryID))
                best.add(prompt);
            continue;
        }
        if (const auto known = sessionPasses.find(prompt.session); known != sessionPasses.end()) {
            if (known->second) best.add(prompt);
            continue;
        }
        unchecked.push_back(prompt);
        uncheckedSessions.insert(prompt.session);
        // Until the best are known to pass, every prompt that comes waits here: checked in batches, and
        // once the best are full, only when a batch is full or the walk ends.
        if (unchecked.size() >= 256 ||
            (!best.isFull() && best.size() + uncheckedSessions.size() >= size_t(limit)))
            flush();
    }
    flush();
    return std::move(best).sorted();
}

namespace {

// One indexed word as a search reads it: its held matches (the index's rows and the prompts newer than
// it, from the full-text index) and the held rows in falling order of their share.
struct WordRecord {
    QString phrase;
    std::string word;
    std::int64_t id = 0;
    std::int64_t coveredThrough = 0;
    std::int64_t matches = 0;
    double impact = 0;
    double builtAverage = 0;
    std::int64_t wordsKnown = 0;
    double idf = 0;
    // No match that is not held has a greater share (0 when every match is held).
    double leftOut = 0;
    struct Held {
        std::int64_t hits = 0;
        std::int64_t length = 0;
        // Where the counts of the other words are in `others`, for a row of the index; a newer prompt
        // has none.
        bool withOthers = false;
        std::uint32_t othersAt = 0;
        std::uint32_t othersSize = 0;
    };
    std::unordered_map<std::int64_t, Held> held;
    std::string others;
    std::vector<std::int64_t> newer;
};

} // namespace

std::optional<std::vector<RankedPrompt>> rankFromCommonWords(SQLite::Database& db, const QStringList& phrases,
                                                             int limit, const PromptFilter& filter,
                                                             const KeptPhraseLimits& limits) {
    if (phrases.isEmpty() || limit <= 0) return std::nullopt;
    sqlite3* handle = db.getHandle();
    const std::int64_t newestPrompt =
        db.execAndGet("SELECT COALESCE(MAX(id), 0) FROM session_queries").getInt64();

    std::vector<WordRecord> records;
    std::vector<size_t> recordOfPhrase;
    RawStatement find(handle, "SELECT id, covered_through, matches, impact, average_length, words_known\n"
                              "FROM common_words WHERE word = ?1 AND built = 1 AND covered_through > 0");
    for (const QString& phrase : phrases) {
        const auto known = std::find_if(records.begin(), records.end(),
                                        [&](const WordRecord& record) { return record.phrase == phrase; });
        if (known != records.end()) {
            recordOfPhrase.push_back(size_t(known - records.begin()));
            continue;
        }
        WordRecord record;
        record.phrase = phrase;
        record.word = phrase.toStdString();
        if (!find.reset().bind(1, record.word).step()) return std::nullopt;
        record.id = find.integer(0);
        record.coveredThrough = find.integer(1);
        record.matches = find.integer(2);
        record.impact = find.real(3);
        record.builtAverage = find.real(4);
        record.wordsKnown = find.integer(5);
        if (newestPrompt - record.coveredThrough > limits.maximumBehind) return std::nullopt;
        recordOfPhrase.push_back(records.size());
        records.push_back(std::move(record));
    }

    const std::optional<IndexTotals> totals = indexTotals(handle, records.front().phrase);
    if (!totals) return std::vector<RankedPrompt>();
    const double averageLength = bm25::averageLength(totals->rows, totals->tokens);
    for (WordRecord& record : records) {
        RawStatement newer(
            handle, "SELECT rowid, corvane_fts_value(queries_fts, 0), corvane_fts_value(queries_fts, 1)\n"
                    "FROM queries_fts WHERE queries_fts MATCH ?1 AND rowid > ?2");
        newer.bind(1, phraseExpression(record.phrase)).bind(2, record.coveredThrough);
        while (newer.step()) {
            record.held.emplace(newer.integer(0), WordRecord::Held{newer.integer(1), newer.integer(2)});
            record.newer.push_back(newer.integer(0));
        }
        record.matches += std::int64_t(record.newer.size());
        record.idf = bm25::idf(totals->rows, record.matches);
        RawStatement rows(handle,
                          "SELECT prompt_id, hits, length, others FROM common_word_rows WHERE word_id = ?1");
        rows.bind(1, record.id);
        std::vector<std::pair<std::int64_t, WordRecord::Held>> read;
        while (rows.step()) {
            const std::string_view others = rows.text(3);
            read.emplace_back(rows.integer(0), WordRecord::Held{rows.integer(1), rows.integer(2), true,
                                                                std::uint32_t(record.others.size()),
                                                                std::uint32_t(others.size())});
            record.others.append(others);
        }
        record.held.reserve(record.held.size() + read.size());
        for (const auto& [prompt, held] : read)
            record.held.emplace(prompt, held);
        // A match left out fell short of the impact at the length of its survey; at a longer average
        // length it may weigh up to that much more. The margin covers rounding.
        if (std::int64_t(record.held.size()) < record.matches)
            record.leftOut = record.idf * record.impact * std::max(1.0, averageLength / record.builtAverage) *
                             (1.0 + 1e-9);
    }

    // What the index knows of the count of record `r`'s word in `prompt` without reading its text: 0 when
    // the word is not in it; none when only the text can tell.
    const auto knownHits = [&](std::int64_t prompt, size_t r) -> std::optional<std::int64_t> {
        const WordRecord& record = records[r];
        if (const auto found = record.held.find(prompt); found != record.held.end())
            return found->second.hits;
        // Every newer match is held.
        if (prompt > record.coveredThrough) return 0;
        for (const WordRecord& other : records) {
            if (other.wordsKnown < record.id) continue;
            const auto found = other.held.find(prompt);
            if (found != other.held.end() && found->second.withOthers)
                return hitsIn(
                    std::string_view(other.others).substr(found->second.othersAt, found->second.othersSize),
                    record.id);
        }
        return std::nullopt;
    };
    const auto lengthOf = [&](std::int64_t prompt) -> std::optional<std::int64_t> {
        for (const WordRecord& record : records)
            if (const auto found = record.held.find(prompt); found != record.held.end())
                return found->second.length;
        return std::nullopt;
    };

    // The exact value of a prompt that holds every phrase, as bm25 adds it up; none when one is missing.
    RawStatement textOf(handle, "SELECT text_folded FROM session_queries WHERE id = ?1");
    std::unordered_map<std::int64_t, std::optional<double>> valued;
    std::vector<std::int64_t> hitsOf(records.size());
    const auto value = [&](std::int64_t prompt) -> std::optional<double> {
        if (const auto known = valued.find(prompt); known != valued.end()) return known->second;
        std::optional<std::int64_t> length = lengthOf(prompt);
        std::optional<std::string> text;
        bool holds = true;
        for (size_t r = 0; holds && r < records.size(); ++r) {
            if (const std::optional<std::int64_t> hits = knownHits(prompt, r)) {
                hitsOf[r] = *hits;
                holds = *hits > 0;
                continue;
            }
            if (!text) {
                if (!textOf.reset().bind(1, prompt).step()) {
                    holds = false;
                    break;
                }
                text = std::string(textOf.text(0));
            }
            hitsOf[r] = occurrences(*text, records[r].word);
            holds = hitsOf[r] > 0;
        }
        std::optional<double> result;
        if (holds) {
            if (!length) length = trigramLength(*text);
            double score = 0.0;
            for (const size_t r : recordOfPhrase)
                score += bm25::share(records[r].idf, double(hitsOf[r]), double(*length), averageLength);
            result = -1.0 * score;
        }
        valued.emplace(prompt, result);
        return result;
    };

    // Every prompt some word holds a row of, with the most it can weigh: the exact share of each word that
    // holds it, and what a word leaves out for the others; best first. A prompt newer than a word that
    // does not hold it, or not held by a word that leaves nothing out, holds not every phrase.
    std::vector<std::pair<double, std::int64_t>> candidates;
    double unseen = 0.0;
    for (const size_t r : recordOfPhrase)
        unseen += records[r].leftOut;
    {
        for (size_t i = 0; i < records.size(); ++i)
            for (const auto& entry : records[i].held) {
                // Named, not bound: clang 14 cannot capture a structured binding in the lambda below.
                const auto& prompt = entry.first;
                const auto& figures = entry.second;
                // Met once, through the first word that holds it.
                if (std::any_of(records.begin(), records.begin() + std::ptrdiff_t(i),
                                [&](const WordRecord& earlier) { return earlier.held.contains(prompt); }))
                    continue;
                double most = 0.0;
                bool possible = true;
                for (const size_t r : recordOfPhrase) {
                    const WordRecord& other = records[r];
                    const std::optional<std::int64_t> hits = knownHits(prompt, r);
                    if (hits && *hits == 0) possible = false;
                    if (hits)
                        most += bm25::share(other.idf, double(*hits), double(figures.length), averageLength);
                    else if (other.leftOut == 0.0)
                        possible = false;
                    else
                        most += other.leftOut;
                }
                if (possible) candidates.emplace_back(most, prompt);
            }
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    const bool everyMatchMet = std::any_of(records.begin(), records.end(),
                                           [](const WordRecord& record) { return record.leftOut == 0.0; });

    SessionOfPrompt sessionOf(handle);
    // The best sessions but those `failing`: the candidates valued best first until none left can enter;
    // none when a prompt that is no candidate still could.
    const auto walk =
        [&](const std::unordered_set<std::int64_t>& failing) -> std::optional<std::vector<RankedPrompt>> {
        BestSessions found(limit);
        for (const auto& [most, prompt] : candidates) {
            // Strictly worse only: a prompt of an equal value may still come first by its id.
            if (found.isFull() && -1.0 * most > found.worst().ftsRank) break;
            const std::optional<double> v = value(prompt);
            if (!v) continue;
            RankedPrompt ranked{prompt, *v, true};
            if (!found.wouldEnter(ranked)) continue;
            ranked.session = sessionOf(prompt);
            if (failing.contains(ranked.session)) continue;
            found.add(ranked);
        }
        if (!everyMatchMet && !(found.isFull() && -1.0 * unseen > found.worst().ftsRank)) return std::nullopt;
        return std::move(found).sorted();
    };

    PassCheck check(db, filter, nullptr);
    std::unordered_set<std::int64_t> failing;
    std::unordered_set<std::int64_t> passing;
    for (int round = 0; round < 2 * optimisticWalks; ++round) {
        std::optional<std::vector<RankedPrompt>> best = walk(failing);
        if (!best) return std::nullopt;
        std::vector<RankedPrompt> unknown;
        for (const RankedPrompt& prompt : *best)
            if (!passing.contains(prompt.session)) unknown.push_back(prompt);
        const std::unordered_set<std::int64_t> passed =
            unknown.empty() ? std::unordered_set<std::int64_t>() : check.passing(unknown);
        bool allPass = true;
        for (const RankedPrompt& prompt : unknown) {
            if (passed.contains(prompt.queryID)) {
                passing.insert(prompt.session);
            } else {
                failing.insert(prompt.session);
                allPass = false;
            }
        }
        if (!allPass) continue;
        // The winners' figures as the index itself gives them: a text the index reads otherwise than
        // the counting here leaves the search to the index.
        RawStatement figures(handle,
                             "SELECT corvane_fts_value(queries_fts, 0), corvane_fts_value(queries_fts, 1)\n"
                             "FROM queries_fts WHERE queries_fts MATCH ?1 AND rowid = ?2");
        for (const RankedPrompt& prompt : *best) {
            std::int64_t length = 0;
            for (size_t r = 0; r < records.size(); ++r) {
                if (!figures.reset()
                         .bind(1, phraseExpression(records[r].phrase))
                         .bind(2, prompt.queryID)
                         .step())
                    return std::nullopt;
                hitsOf[r] = figures.integer(0);
                length = figures.integer(1);
            }
            double score = 0.0;
            for (const size_t r : recordOfPhrase)
                score += bm25::share(records[r].idf, double(hitsOf[r]), double(length), averageLength);
            if (-1.0 * score != prompt.ftsRank) return std::nullopt;
        }
        return best;
    }
    return std::nullopt;
}

} // namespace corvane::store
