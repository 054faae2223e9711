/*
 * Compares the SQL function corvane_best_bm25 with FTS5's own bm25 over one generated corpus. The
 * suite fills session_queries once, and the tests then only read it, through queries_fts. The
 * ranking test takes the full builtin ranking of a match and expects its first k rows back from
 * the function, with equal values. The other tests look at the values of rows that miss the best k
 * and at the errors raised for unusable arguments.
 */
#include "CorvaneCore/Store/BestRankFunction.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "support/Coroutines.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace corvane;

namespace {

using Ranked = std::vector<std::pair<std::int64_t, double>>;

// A few thousand folded prompts of varied length: repeated words, identical prompts that tie, and
// non-ASCII text, all made from one fixed seed.
class BestRankTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(folder->isValid());
        database = std::make_unique<CorvaneDatabase>(
            test::runTask(CorvaneDatabase::open(folder->filePath(QStringLiteral("corvane.sqlite")))));
        database->writer()->writeNow([](SQLite::Database& db) {
            db.exec("INSERT INTO sessions (id, session_key, provider, origin, availability, last_activity_at)"
                    " VALUES (1, 'claude:s', 'claude', 'interactive', 'ok', '2026-03-05 12:00:00')");
            const char* const words[] = {"fix",    "the",     "parser", "failing", "test",   "please",
                                         "build",  "über",    "café",   "naïve",   "日本語", "テスト",
                                         "prefix", "fixture", "a",      "logging", "error",  "failing test"};
            // Every thirteenth row, 231 of the 3000, is one of these three texts. Equal texts get
            // equal scores, so ties occur at many ranks and the order by rowid has to settle them.
            const std::string copies[] = {"fix the failing test", "fix", "please fix the parser über café"};
            std::uint64_t seed = 12345;
            const auto next = [&](int below) {
                // The unsigned arithmetic wraps modulo 2^64 by definition, so the corpus is the
                // same on every platform.
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                // The low bits of such a generator repeat after short periods, so the upper 31 are
                // used; they also fit an int without turning negative.
                return int((seed >> 33) % std::uint64_t(below));
            };
            // ?2 fills both text columns: the word list is already in lower case, so the text
            // stands as its own folded form.
            SQLite::Statement insert(db, "INSERT INTO session_queries (session_id, seq, text, text_folded)"
                                         " VALUES (1, ?1, ?2, ?2)");
            for (int i = 0; i < 3000; ++i) {
                std::string text;
                if (i % 13 == 0) {
                    text = copies[next(3)];
                } else {
                    // Mostly short prompts, some long ones; a word sometimes repeats right away.
                    const int count = next(4) == 0 ? 20 + next(80) : 1 + next(12);
                    // A quarter of these prompts draw 20 to 99 words, the others 1 to 12. The
                    // spread matters because bm25 weighs a match by the length of its row.
                    for (int w = 0; w < count; ++w) {
                        const char* word = words[next(int(std::size(words)))];
                        // One draw in six is written two to four times in a row, which gives rows
                        // with differing counts of the same phrase.
                        const int repeats = next(6) == 0 ? 2 + next(3) : 1;
                        for (int r = 0; r < repeats; ++r)
                            text += (text.empty() ? "" : " ") + std::string(word);
                    }
                }
                insert.bind(1, i);
                insert.bind(2, text);
                insert.exec();
                // A statement that has run must be reset before it can be bound and run again for
                // the next row.
                insert.reset();
            }
        });
    }
    static void TearDownTestSuite() {
        // The database closes before the folder goes, since QTemporaryDir deletes its files when
        // it is destroyed.
        database.reset();
        folder.reset();
    }

    // The rows and values of the best `k` matches of `match`, ranked by `rank`.
    static Ranked ranked(const std::string& rank, const std::string& match, std::int64_t k,
                         const std::string& extraCondition = {}) {
        return database->writer()->readNow([&](SQLite::Database& db) {
            // `rank` is spliced into the SQL and may itself use ?2, so the function's k and the
            // LIMIT are the same number. bm25 gives better matches lower values, hence the
            // ascending order; rowid settles ties, so two result lists can be compared element by
            // element.
            SQLite::Statement statement(db, "SELECT rowid, " + rank +
                                                " AS r FROM queries_fts WHERE queries_fts MATCH ?1 " +
                                                extraCondition + " ORDER BY r, rowid LIMIT ?2");
            statement.bind(1, match);
            statement.bind(2, static_cast<int64_t>(k));
            Ranked rows;
            while (statement.executeStep())
                rows.emplace_back(statement.getColumn(0).getInt64(), statement.getColumn(1).getDouble());
            return rows;
        });
    }

    // The message of the error the statement fails with, none when it runs through.
    static std::optional<std::string> failure(const std::string& sql) {
        return database->writer()->readNow([&](SQLite::Database& db) -> std::optional<std::string> {
            try {
                SQLite::Statement statement(db, sql);
                // The rows must be stepped through, because an error raised inside an SQL function
                // appears when a row is evaluated, not when the statement is prepared.
                while (statement.executeStep()) {
                }
                return std::nullopt;
            } catch (const SQLite::Exception& error) {
                return std::string(error.what());
            }
        });
    }

    static std::unique_ptr<QTemporaryDir> folder;
    static std::unique_ptr<CorvaneDatabase> database;
};

std::unique_ptr<QTemporaryDir> BestRankTest::folder;
std::unique_ptr<CorvaneDatabase> BestRankTest::database;

const char* const matches[] = {
    "\"fix\"",                   // common, and inside "prefix" and "fixture"
    "\"the\"",                   // common, often repeated
    "\"fix\" \"test\"",          // two phrases
    "\"failing test\"",          // one phrase of several trigrams
    "\"über\" \"café\"",         // non-ASCII
    "\"日本語\"",                // non-Latin
    "\"naïve\" OR \"parser\"",   // either phrase
    "\"fix\" NOT \"the\"",       // a phrase that never has an instance
    "\"please fix the parser\"", // rare, long phrase
};

TEST_F(BestRankTest, BestRowsAndValuesEqualTheBuiltinBm25) {
    for (const char* match : matches) {
        // The limit is far above the 3000 rows, so this is the whole ranking, and the expected
        // answer for each k is a prefix of it.
        const Ranked all = ranked("bm25(queries_fts)", match, 1'000'000);
        ASSERT_GT(all.size(), 1u) << match;
        for (const std::int64_t k :
             {std::int64_t(1), std::int64_t(7), std::int64_t(80), std::int64_t(all.size()) + 5}) {
            // The last k exceeds the number of matches: with 300 matches it is 305, and the
            // expected list is cut at 300.
            const Ranked expected(all.begin(), all.begin() + std::min<std::int64_t>(k, std::ssize(all)));
            EXPECT_EQ(ranked("corvane_best_bm25(queries_fts, ?2)", match, k), expected)
                << match << " k=" << k;
            // Evaluated twice per row, the function still counts each row once.
            EXPECT_EQ(ranked("corvane_best_bm25(queries_fts, ?2)", match, k,
                             "AND corvane_best_bm25(queries_fts, ?2) < 1"),
                      expected)
                << match << " k=" << k << " (twice a row)";
        }
    }
}

// Rows that cannot be among the best get a value below their exact one, and only those: the fixture
// must make the function skip rows, or the comparison above proves little.
TEST_F(BestRankTest, SkippedRowsGetABoundBelowTheirExactValue) {
    const auto counts = database->writer()->readNow([](SQLite::Database& db) {
        // Without ORDER BY or LIMIT, every matching row returns both values side by side,
        // including the rows the function skipped.
        SQLite::Statement statement(db, "SELECT corvane_best_bm25(queries_fts, 7), bm25(queries_fts)"
                                        " FROM queries_fts WHERE queries_fts MATCH '\"fix\"'");
        std::vector<int> counts{0, 0, 0};
        while (statement.executeStep()) {
            const double best = statement.getColumn(0).getDouble();
            const double exact = statement.getColumn(1).getDouble();
            ++counts[0];
            // A skipped row's value is lower than its exact one yet must still sort after the best
            // k. If the seventh best is -5 and a row's exact value is -2, a bound of -3 keeps it
            // out.
            counts[1] += best < exact;
            counts[2] += best > exact;
        }
        return counts;
    });
    EXPECT_GT(counts[0], 500);
    EXPECT_GT(counts[1], counts[0] / 2);
    EXPECT_EQ(counts[2], 0);
}

TEST_F(BestRankTest, RefusesABadK) {
    const std::string from = " FROM queries_fts WHERE queries_fts MATCH '\"fix\"'";
    // Each first string is appended right after the table name, so the empty one calls the
    // function without k. The text '5' and the fraction 2.5 are refused, not converted.
    const std::pair<const char*, const char*> cases[] = {
        {"", "takes two arguments"}, {", 5, 1", "takes two arguments"},
        {", NULL", "k must be"},     {", 'abc'", "k must be"},
        {", '5'", "k must be"},      {", 2.5", "k must be"},
        {", 0", "k must be"},        {", -3", "k must be"},
    };
    for (const auto& [arguments, message] : cases) {
        const std::optional<std::string> error =
            failure(std::string("SELECT corvane_best_bm25(queries_fts") + arguments + ")" + from);
        ASSERT_TRUE(error) << arguments;
        EXPECT_NE(error->find(message), std::string::npos) << *error;
    }
    // Both calls belong to one statement and see the same rows, so they have to agree on k.
    const std::optional<std::string> changed =
        failure("SELECT corvane_best_bm25(queries_fts, 1), corvane_best_bm25(queries_fts, 2)" + from);
    ASSERT_TRUE(changed);
    EXPECT_NE(changed->find("same"), std::string::npos) << *changed;
    // The same query with a valid k runs through, which ties the errors above to the arguments and
    // not to the match.
    EXPECT_FALSE(failure("SELECT corvane_best_bm25(queries_fts, 5)" + from));
    // The restricted form needs a set bound as a pointer, never a plain value.
    for (const char* arguments : {", 5", ", 5, 1", ", 5, 'x'", ", 5, NULL"}) {
        const std::optional<std::string> error =
            failure(std::string("SELECT corvane_best_bm25_in(queries_fts") + arguments + ")" + from);
        ASSERT_TRUE(error) << arguments;
        EXPECT_NE(error->find("rowid set"), std::string::npos) << *error;
    }
}

} // namespace
