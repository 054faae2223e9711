// The index of the prompts' common words: the survey that finds them and the steps that extend them.

#include "CorvaneCore/Store/CommonWords.h"

#include "CorvaneCore/Store/Bm25.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane::store {

namespace {

// The text up to its first NUL.
std::string_view tokenized(std::string_view text) {
    const size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// SQL face of occurrences: a NULL text or word counts as 0 rather than NULL, so that a sum or
// comparison over the result needs no special case.
void occurrencesFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 2) {
        sqlite3_result_error(context, "corvane_occurrences takes a text and a word", -1);
        return;
    }
    // The text is fetched before its byte count, since sqlite3_value_text may convert the value to
    // UTF-8 and the count has to be that of the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int textBytes = sqlite3_value_bytes(argv[0]);
    const auto* word = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int wordBytes = sqlite3_value_bytes(argv[1]);
    if (!text || !word) {
        sqlite3_result_int64(context, 0);
        return;
    }
    sqlite3_result_int64(context, occurrences({text, size_t(textBytes)}, {word, size_t(wordBytes)}));
}

// Words a survey considers: runs of ASCII letters and digits of 3 to 32 characters (a search's terms are
// folded, so the lower-case ones), each once per prompt.
void wordsOf(std::string_view text, std::unordered_set<std::string_view>& words) {
    words.clear();
    size_t start = 0;
    // The loop runs one step past the end so that a word touching the end of the text is closed
    // like any other. Two separators in a row give a run of length 0, which the length test drops.
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool inWord =
            i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= '0' && text[i] <= '9'));
        if (inWord) continue;
        // Bytes are compared, not characters: each byte of a non-ASCII letter ends a run. The
        // views stored in the set point into the text, which must outlive them.
        const size_t length = i - start;
        // A run next to another letter (a non-ASCII one) is part of a longer word: still a substring a
        // search may type.
        if (length >= 3 && length <= 32) words.insert(text.substr(start, length));
        start = i + 1;
    }
}

// A prompt as the survey weighs it: its folded text, its length in trigrams and the session it
// belongs to.
struct SampledPrompt {
    std::string text;
    std::int64_t length = 0;
    std::int64_t session = 0;
};

// Up to `wanted` prompts spread evenly over the ids up to `newest`: one a place, so that they come from as
// many sessions as they can.
std::vector<SampledPrompt> sample(SQLite::Database& db, std::int64_t newest, std::int64_t wanted) {
    // Few prompts are read whole.
    const std::int64_t blocks = newest <= wanted ? 1 : wanted;
    // Either one block holding up to `wanted` prompts, or `wanted` blocks of one prompt each, so
    // the result never exceeds `wanted`.
    const std::int64_t perBlock = newest <= wanted ? wanted : 1;
    SQLite::Statement read(db, "SELECT text_folded, session_id FROM session_queries WHERE id >= ?\n"
                               "ORDER BY id LIMIT ?");
    std::vector<SampledPrompt> prompts;
    for (std::int64_t b = 0; b < blocks; ++b) {
        read.reset();
        // Evenly spaced starting ids: with newest 1000 and 4 blocks they are 1, 251, 501 and 751.
        // Where an id is missing, the next higher one is read.
        read.bind(1, static_cast<int64_t>(1 + newest * b / blocks));
        read.bind(2, static_cast<int64_t>(perBlock));
        while (read.executeStep()) {
            SampledPrompt prompt;
            prompt.text = read.getColumn(0).getString();
            prompt.length = trigramLength(prompt.text);
            prompt.session = read.getColumn(1).getInt64();
            prompts.push_back(std::move(prompt));
        }
    }
    return prompts;
}

// Finds the words the survey's prompts say most prompts hold and indexes them from the first prompt on,
// each with the impact that keeps about `commonWordShare` of its matches.
void survey(SQLite::Database& db, const KeptPhraseLimits& limits, std::int64_t newest) {
    // What an earlier survey stored for a word, kept to decide whether its rows still suit the new
    // figures.
    struct Known {
        std::int64_t id = 0;
        double impact = 0;
        double averageLength = 0;
    };
    std::unordered_map<std::string, Known> known;
    {
        SQLite::Statement words(db, "SELECT word, id, impact, average_length FROM common_words");
        while (words.executeStep())
            known.emplace(words.getColumn(0).getString(),
                          Known{words.getColumn(1).getInt64(), words.getColumn(2).getDouble(),
                                words.getColumn(3).getDouble()});
    }
    const std::vector<SampledPrompt> prompts = sample(db, newest, limits.surveyedPrompts);
    if (prompts.empty()) return;

    // The keys are views into the strings of `prompts`, so that vector must stay unchanged for as
    // long as they are used.
    std::unordered_map<std::string_view, std::int64_t> holding;
    std::unordered_set<std::string_view> words;
    double tokens = 0;
    for (const SampledPrompt& prompt : prompts) {
        tokens += double(prompt.length);
        // The set holds a word once per prompt, so `holding` counts prompts and not occurrences.
        wordsOf(tokenized(prompt.text), words);
        for (const std::string_view word : words)
            ++holding[word];
    }
    // Projects counts in the sample onto the whole table: with newest 100000 and 1000 prompts
    // sampled, a word found in 300 of them is taken to be in about 30000.
    const double scale = double(newest) / double(prompts.size());
    std::vector<std::pair<std::int64_t, std::string_view>> common;
    for (const auto& [word, count] : holding)
        if (double(count) * scale >= double(limits.commonWordMatches)) common.emplace_back(count, word);
    // Most frequent first, so that the limited room for new words goes to the commonest. Ties are
    // settled by the word itself, because the order of an unordered_map is not defined.
    std::sort(common.begin(), common.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });

    // At least 1, because impactOf divides by it and prompts shorter than three characters have
    // length 0.
    const double averageLength = std::max(1.0, tokens / double(prompts.size()));
    SQLite::Statement insert(db, "INSERT INTO common_words (word, impact, average_length) VALUES (?, ?, ?)");
    // The -1 marks the word as stale: stepCommonWords then deletes its rows and sets it back to 0
    // before it is extended again. Nothing is deleted here.
    SQLite::Statement again(db,
                            "UPDATE common_words SET impact = ?, average_length = ?, covered_through = -1\n"
                            "WHERE id = ?");
    // Can be zero or negative when the table already holds the maximum or more; that only keeps
    // new words out.
    std::int64_t room = limits.maximumCommonWords - std::int64_t(known.size());
    std::vector<std::pair<double, std::int64_t>> holders;
    std::unordered_set<std::int64_t> sessions;
    for (const auto& [count, word] : common) {
        const auto was = known.find(std::string(word));
        // Goes on instead of stopping, since words already known may follow in the list and still
        // need their impact checked.
        if (was == known.end() && room <= 0) continue;
        holders.clear();
        // Counts the word as a substring, as extend does, so a prompt holding only "logs" is a
        // holder of "log" although wordsOf listed just "logs". The impacts compared here are thus
        // the ones extend will compute.
        for (const SampledPrompt& prompt : prompts)
            if (const std::int64_t hits = occurrences(prompt.text, word); hits > 0)
                holders.emplace_back(impactOf(hits, prompt.length, averageLength), prompt.session);
        if (holders.empty()) continue;
        std::sort(holders.begin(), holders.end(), std::greater<>());
        // The share of the matches, and deeper, up to four times the share, where their best come from
        // fewer sessions than a search asks for: one session's many best prompts would otherwise take it.
        const auto at = [&](double share) {
            // Holders run from best to worst, so a larger share gives a lower value. With 80
            // holders, a share of 0.125 reads index 10 and four times that reads index 40; the
            // index is capped at the last holder.
            return holders[std::min(holders.size() - 1, size_t(share * double(holders.size())))].first;
        };
        const double deepest = at(4 * limits.commonWordShare);
        double impact = at(limits.commonWordShare);
        sessions.clear();
        // Walks down from the best holder until enough sessions are seen or the values fall below
        // `deepest`. The impact starts at the plain share and can only be lowered: if the first 11
        // of 80 holders are from one session, the walk goes further down and takes the impact with
        // it.
        for (const auto& [held, session] : holders) {
            if (held < deepest) break;
            impact = std::min(impact, held);
            sessions.insert(session);
            if (std::ssize(sessions) >= limits.commonWordSessions) break;
        }
        if (was == known.end()) {
            insert.reset();
            insert.bind(1, std::string(word));
            insert.bind(2, impact);
            insert.bind(3, averageLength);
            insert.exec();
            --room;
            continue;
        }
        // A word whose matches now weigh otherwise is read again with its new impact: kept as it was, it
        // would hold far more or far fewer of them than its share.
        if (std::abs(impact - was->second.impact) <= 0.1 * was->second.impact &&
            std::abs(averageLength - was->second.averageLength) <= 0.1 * was->second.averageLength)
            continue;
        again.reset();
        again.bind(1, impact);
        again.bind(2, averageLength);
        again.bind(3, static_cast<int64_t>(was->second.id));
        again.exec();
    }
}

// A word being extended by one step. `matches` starts at 0 and counts this step's prompts only;
// the closing UPDATE adds it to the stored total.
struct Extended {
    std::int64_t id = 0;
    std::string word;
    double impact = 0;
    double averageLength = 0;
    std::int64_t matches = 0;
};

// Extends the words covered through `from` over the next prompts.
void extend(SQLite::Database& db, std::int64_t from, std::int64_t newest, const KeptPhraseLimits& limits) {
    // A word's rows know the words there are when it starts.
    {
        // Takes effect only in a word's first step, when `from` is 0. Words with a higher id may
        // be added while this one is being extended; its earlier rows were written without counts
        // for them, and words_known records where that begins.
        SQLite::Statement known(db,
                                "UPDATE common_words SET words_known = (SELECT MAX(id) FROM common_words)\n"
                                "WHERE covered_through = 0 AND ? = 0");
        known.bind(1, static_cast<int64_t>(from));
        known.exec();
    }
    // All the words, not only those being extended, because each stored row also lists the hits of
    // the other common words. Reading them by id puts the encoded pairs in ascending order.
    std::vector<std::pair<std::int64_t, std::string>> every;
    {
        SQLite::Statement read(db, "SELECT id, word FROM common_words ORDER BY id");
        while (read.executeStep())
            every.emplace_back(read.getColumn(0).getInt64(), read.getColumn(1).getString());
    }
    std::vector<Extended> words;
    {
        SQLite::Statement read(db, "SELECT id, word, impact, average_length FROM common_words\n"
                                   "WHERE covered_through = ?");
        read.bind(1, static_cast<int64_t>(from));
        while (read.executeStep())
            words.push_back({read.getColumn(0).getInt64(), read.getColumn(1).getString(),
                             read.getColumn(2).getDouble(), read.getColumn(3).getDouble()});
    }
    // The step covers ids above `from` up to and including `through`, so consecutive steps neither
    // overlap nor leave a gap. With newest 1200 and 500 prompts a step, they end at 500, 1000 and
    // 1200.
    const std::int64_t through = std::min(newest, from + limits.promptsPerStep);
    SQLite::Statement prompts(db, "SELECT id, text_folded FROM session_queries WHERE id > ? AND id <= ?");
    prompts.bind(1, static_cast<int64_t>(from));
    prompts.bind(2, static_cast<int64_t>(through));
    SQLite::Statement insert(
        db, "INSERT INTO common_word_rows (word_id, prompt_id, hits, length, others) VALUES (?, ?, ?, ?, ?)");
    std::vector<std::pair<std::int64_t, std::int64_t>> hitsByWord;
    while (prompts.executeStep()) {
        const std::int64_t prompt = prompts.getColumn(0).getInt64();
        const SQLite::Column column = prompts.getColumn(1);
        // A view into SQLite's own memory, valid only until the next executeStep, so nothing taken
        // from it may be kept across prompts.
        const std::string_view text(static_cast<const char*>(column.getBlob()), size_t(column.getBytes()));
        const std::int64_t length = trigramLength(text);
        // Built at the first row this prompt needs and shared by its other rows, so that a prompt
        // no word keeps costs no second pass over all the words.
        std::optional<std::string> others;
        for (Extended& word : words) {
            const std::int64_t hits = occurrences(text, word.word);
            if (hits == 0) continue;
            // Counted before the impact test: `matches` is the number of prompts holding the word,
            // while common_word_rows gets only those that reach its impact.
            ++word.matches;
            if (impactOf(hits, length, word.averageLength) < word.impact) continue;
            if (!others) {
                hitsByWord.clear();
                for (const auto& [id, other] : every)
                    if (const std::int64_t count = occurrences(text, other); count > 0)
                        hitsByWord.emplace_back(id, count);
                others = encodeOthers(hitsByWord);
            }
            insert.reset();
            insert.bind(1, static_cast<int64_t>(word.id));
            insert.bind(2, static_cast<int64_t>(prompt));
            insert.bind(3, static_cast<int64_t>(hits));
            insert.bind(4, static_cast<int64_t>(length));
            insert.bind(5, others->data(), int(others->size()));
            insert.exec();
        }
    }
    // Every word of the step moves on, even without a match, or the same range would be due again.
    // `built` turns true once the word reaches the newest prompt and stays true when later prompts
    // put it behind again.
    SQLite::Statement update(db, "UPDATE common_words SET covered_through = ?1, matches = matches + ?2,\n"
                                 "  built = built OR ?1 >= ?3 WHERE id = ?4");
    for (const Extended& word : words) {
        update.reset();
        update.bind(1, static_cast<int64_t>(through));
        update.bind(2, static_cast<int64_t>(word.matches));
        update.bind(3, static_cast<int64_t>(newest));
        update.bind(4, static_cast<int64_t>(word.id));
        update.exec();
    }
}

} // namespace

// Overlapping occurrences all count, since the search resumes one byte after each match: "aaa" is
// in "aaaa" twice. An empty word would match at every position and is answered with 0.
std::int64_t occurrences(std::string_view text, std::string_view word) {
    text = tokenized(text);
    if (word.empty()) return 0;
    std::int64_t count = 0;
    // UTF-8 synchronises itself: a byte match of a whole word starts and ends on character boundaries.
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// Counts characters by skipping UTF-8 continuation bytes, then takes the trigrams they form: 5
// characters give 3, and fewer than 3 give 0 instead of a negative number.
std::int64_t trigramLength(std::string_view text) {
    text = tokenized(text);
    std::int64_t characters = 0;
    for (const char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;
    return std::max<std::int64_t>(0, characters - 2);
}

// Writes each id and its hits as variable-length numbers, seven bits a byte, lowest first, with
// the high bit set while more bytes follow. The pair (3, 300) becomes 03 AC 02. There are no
// separators, so hitsIn has to read ids and hits in strict turn.
std::string encodeOthers(const std::vector<std::pair<std::int64_t, std::int64_t>>& hitsByWord) {
    std::string bytes;
    const auto put = [&](std::uint64_t value) {
        // Runs at least once, so that a 0 still takes a byte and the pairs stay aligned.
        do {
            const auto low = static_cast<unsigned char>(value & 0x7F);
            value >>= 7;
            bytes.push_back(static_cast<char>(value ? low | 0x80 : low));
        } while (value);
    };
    for (const auto& [word, hits] : hitsByWord) {
        put(std::uint64_t(word));
        put(std::uint64_t(hits));
    }
    return bytes;
}

// Scans the pairs from the start and returns the hits of the first with this id; 0 means the word
// is not listed.
std::int64_t hitsIn(std::string_view others, std::int64_t word) {
    size_t at = 0;
    const auto next = [&] {
        std::uint64_t value = 0;
        // Ends at the end of the input or after ten bytes, so a number cut short neither reads
        // past the view nor shifts by 64 or more. For AC 02 it adds 44 and 2 shifted by 7, which
        // is 300.
        for (int shift = 0; at < others.size() && shift < 64; shift += 7) {
            const auto byte = static_cast<unsigned char>(others[at++]);
            value |= std::uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80)) break;
        }
        return value;
    };
    while (at < others.size()) {
        const std::uint64_t id = next();
        const std::uint64_t hits = next();
        if (std::int64_t(id) == word) return std::int64_t(hits);
    }
    return 0;
}

// The bm25 share with a weight of 1: the idf is the same for all rows of one word, so leaving it
// out keeps their order. One hit at average length gives 2.2 / 2.2 = 1; three hits give 6.6 / 4.2,
// about 1.57.
double impactOf(std::int64_t hits, std::int64_t length, double averageLength) {
    return bm25::share(1.0, double(hits), double(length), averageLength);
}

// The function belongs to the one connection it is registered on. The deterministic flag promises
// SQLite the same answer for the same arguments, so occurrences must not come to depend on
// anything else.
void registerCommonWordFunction(SQLite::Database& db) {
    const int rc = sqlite3_create_function_v2(db.getHandle(), "corvane_occurrences", 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              occurrencesFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
}

// Does one bounded piece of work and returns true, or returns false when nothing is due, so a
// caller repeats it until false. Stale words go first, then a due survey, then the words furthest
// behind.
bool stepCommonWords(SQLite::Database& db, const KeptPhraseLimits& limits) {
    {
        // Must precede the search for due words, whose minimum would otherwise be the -1 mark, and
        // rows kept under the old impact would mix with the new ones.
        SQLite::Statement stale(db, "SELECT id FROM common_words WHERE covered_through < 0 LIMIT 1");
        if (stale.executeStep()) {
            const std::int64_t id = stale.getColumn(0).getInt64();
            SQLite::Statement rows(db, "DELETE FROM common_word_rows WHERE word_id = ?");
            rows.bind(1, static_cast<int64_t>(id));
            rows.exec();
            SQLite::Statement reset(
                db, "UPDATE common_words SET covered_through = 0, matches = 0, built = 0 WHERE id = ?");
            reset.bind(1, static_cast<int64_t>(id));
            reset.exec();
            return true;
        }
    }
    const std::int64_t newest = db.execAndGet("SELECT COALESCE(MAX(id), 0) FROM session_queries").getInt64();
    const std::int64_t surveyed =
        db.execAndGet("SELECT COALESCE(MAX(prompts), 0) FROM common_word_surveys").getInt64();
    // Surveys are repeated as the prompts double: after one at 10000 the next comes at 20000, then
    // at 40000.
    if (newest >= limits.commonWordMatches && newest >= 2 * surveyed) {
        survey(db, limits, newest);
        // Recorded even when the survey found no word; otherwise each call would survey again and
        // never reach the extending below.
        SQLite::Statement mark(db, "INSERT OR REPLACE INTO common_word_surveys (id, prompts) VALUES (0, ?)");
        mark.bind(1, static_cast<int64_t>(newest));
        mark.exec();
        return true;
    }
    SQLite::Statement due(db, "SELECT MIN(covered_through) FROM common_words WHERE covered_through < ?");
    due.bind(1, static_cast<int64_t>(newest));
    // MIN without GROUP BY yields a row even when no word is behind, and its value is then NULL.
    if (!due.executeStep() || due.isColumnNull(0)) return false;
    extend(db, due.getColumn(0).getInt64(), newest, limits);
    return true;
}

} // namespace corvane::store
