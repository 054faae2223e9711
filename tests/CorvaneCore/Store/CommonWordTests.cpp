#include "CorvaneCore/Store/CommonWords.h"
#include "CorvaneCore/Store/KeptPhraseKeeper.h"
#include "CorvaneCore/Store/KeptPhraseRanking.h"

#include "StoreTestSupport.h"

#include <cstdint>

using namespace corvane;
using namespace corvane::test;

namespace {

// Prompts in which some words are in more than half of them (their weight is clamped) and some in fewer,
// repeated up to four times, in short and long prompts, with words outside ASCII among them.
class WordCorpus {
public:
    explicit WordCorpus(std::uint64_t seed)
        : m_seed(seed) {}

    int below(int n) {
        m_seed = m_seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((m_seed >> 33) % std::uint64_t(n));
    }
    bool chance(int percent) { return below(100) < percent; }

    QString prompt() {
        if (below(17) == 0) return QStringLiteral("alpha beta gamma");
        QStringList words;
        const auto put = [&](const QString& word, int percent) {
            if (!chance(percent)) return;
            const int repeats = chance(25) ? 2 + below(3) : 1;
            for (int r = 0; r < repeats; ++r)
                words.append(word);
        };
        put(QStringLiteral("alpha"), 62);
        put(QStringLiteral("beta"), 40);
        put(QStringLiteral("gamma"), 25);
        put(QStringLiteral("aaaaaa"), 50);
        put(QStringLiteral("zeta"), 2);
        const char* const fillers[] = {"fix", "parser", "über", "日本語", "test", "alphabet"};
        const int fill = chance(25) ? 20 + below(60) : below(10);
        for (int i = 0; i < fill; ++i)
            words.append(QString::fromUtf8(fillers[below(int(std::size(fillers)))]));
        for (qsizetype i = words.size() - 1; i > 0; --i)
            words.swapItemsAt(i, below(int(i + 1)));
        return words.join(QLatin1Char(' '));
    }

private:
    std::uint64_t m_seed;
};

// Nothing is kept as a phrase record: every common word is ranked from the index of common words, which
// holds a twentieth of each word's matches.
const store::KeptPhraseLimits wordLimits{.commonMatches = 1000000,
                                         .promptsPerStep = 700,
                                         .typingPause = {},
                                         .commonWordMatches = 200,
                                         .commonWordShare = 0.05,
                                         .commonWordSessions = 60};

class CommonWordTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        useStores(wordLimits);
    }

    void useStores(store::KeptPhraseLimits limits) {
        CorvaneDatabase database = store->database();
        store = std::make_unique<SQLiteSessionStore>(database, clock, limits);
        present =
            std::make_unique<SQLiteSessionStore>(database, clock, store::KeptPhraseLimits{.enabled = false});
    }

    // Sessions of `prompts` generated prompts each, in three folders; `extra` prompts are added to the
    // first session.
    void ingest(WordCorpus& corpus, int first, int sessions, int prompts, const QStringList& extra = {}) {
        ingestInto(*store, corpus, first, sessions, prompts, extra);
    }

    // As `ingest`, into `into`, as one write of a backlog's run when `moreToCome`.
    void ingestInto(SQLiteSessionStore& into, WordCorpus& corpus, int first, int sessions, int prompts,
                    const QStringList& extra = {}, bool moreToCome = false) {
        QList<DiscoveredSession> batch;
        QList<QueryChunk> chunks;
        IngestionStore::ProjectsByFolder projects;
        for (int s = first; s < first + sessions; ++s) {
            const QString raw = QStringLiteral("claude:s%1").arg(s);
            DiscoveredSession session = discovered(raw, storeNow.addingSeconds(-3600.0 * (400 - s)));
            session.workingDirectory = QStringLiteral("/src/f%1").arg(s % 3);
            projects.insert(*session.workingDirectory, ProjectRef{*session.workingDirectory});
            QList<UserQuery> queries;
            for (int q = 0; q < prompts; ++q)
                queries.append(UserQuery(q, corpus.prompt()));
            if (s == first)
                for (const QString& text : extra)
                    queries.append(UserQuery(int(queries.size()), text));
            chunks.append(chunk(QStringLiteral("claude:transcript:") + raw, QuerySource::Kind::transcript,
                                QueryChunk::Mode::replaceAll, {{session.key, queries}}));
            batch.append(session);
        }
        DiscoveryBatch written{.sessions = batch, .hasMoreToRead = moreToCome, .queryChunks = chunks};
        runTask(into.apply(std::move(written), ProviderInstance::local(ProviderID::claudeCode),
                           std::move(projects), std::nullopt));
    }

    void settle() { runTask(store->keptPhrases().settled()); }

    // "" when both stores answer the same hits in the same order with the same values, else the first
    // difference.
    QString difference(const QString& text, int limit, const std::optional<ProjectKey>& folder = {}) {
        const QList<SearchHit> found = runTask(store->search(text, limit, folder));
        const QList<SearchHit> whole = runTask(present->search(text, limit, folder));
        return hitsDifference(found, whole, QStringLiteral("'%1' limit %2: ").arg(text).arg(limit));
    }

    // Whether the index of common words answers the phrases itself, without the full-text index's ranking.
    bool rankedFromCommonWords(const QStringList& phrases, int limit) {
        return pool()->readNow([&](SQLite::Database& db) {
            return store::rankFromCommonWords(db, phrases, limit, {}, wordLimits).has_value();
        });
    }

    std::unique_ptr<SQLiteSessionStore> present;
};

} // namespace

// The counting of the index of common words gives the full-text index's own figures: overlapping
// instances, characters outside ASCII and outside the first plane, marks and ligatures as folding leaves
// them.
TEST_F(CommonWordTest, CountsAsTheFullTextIndexCounts) {
    WordCorpus corpus(7);
    ingest(corpus, 0, 2, 60,
           {QStringLiteral("aaaaaaa"), QStringLiteral("ÀLPHA Straße ǅ ﬁx alpha"),
            QStringLiteral("👍👍👍 alpha👍"), QStringLiteral("ab"), QStringLiteral("e\u0301 café alpha\u0301"),
            QStringLiteral("ALPHAalpha")});
    const QStringList words = {QStringLiteral("alpha"), QStringLiteral("aaa"), QStringLiteral("aaaa"),
                               QStringLiteral("ber"),   QStringLiteral("fix"), QStringLiteral("日本語")};
    pool()->readNow([&](SQLite::Database& db) {
        for (const QString& word : words) {
            SQLite::Statement statement(
                db, "SELECT q.id, q.text_folded, f.hits, f.length FROM session_queries q\n"
                    "LEFT JOIN (SELECT rowid AS id, corvane_fts_value(queries_fts, 0) AS hits,\n"
                    "  corvane_fts_value(queries_fts, 1) AS length FROM queries_fts WHERE queries_fts MATCH "
                    "?) f\n"
                    "ON f.id = q.id");
            statement.bind(1, store::phraseExpression(word));
            int matched = 0;
            while (statement.executeStep()) {
                const std::string text = statement.getColumn(1).getString();
                const std::int64_t hits = statement.isColumnNull(2) ? 0 : statement.getColumn(2).getInt64();
                EXPECT_EQ(store::occurrences(text, word.toStdString()), hits)
                    << text << " / " << word.toStdString();
                if (hits == 0) continue;
                ++matched;
                EXPECT_EQ(store::trigramLength(text), statement.getColumn(3).getInt64()) << text;
            }
            EXPECT_GT(matched, 0) << word.toStdString();
        }
    });
    EXPECT_EQ(store::occurrences(std::string_view("aaaa\0aaaa", 9), "aaa"), 2);
    EXPECT_EQ(store::trigramLength(std::string_view("abcd\0efgh", 9)), 2);
}

// The searches of common words ranked from their best matches answer as the full-text index ranks every
// match: alone and together, with a session that holds a word 500 times beside nine that hold it once,
// as prompts come newer than the index and go, and once it extended over them.
TEST_F(CommonWordTest, SearchesAnswerAsTheIndexRanksThemWhole) {
    WordCorpus corpus(20260305);
    ingest(corpus, 0, 200, 20);
    // The newest session holds "alpha" in 500 prompts that rank first; the next holds "needle" 500 times
    // beside nine older ones that hold it once, longer each.
    ingest(corpus, 302, 1, 5, QStringList(500, QStringLiteral("alpha alpha alpha alpha alpha")));
    ingest(corpus, 301, 1, 5, QStringList(500, QStringLiteral("needle")));
    for (int i = 1; i < 10; ++i)
        ingest(corpus, 300 - i, 1, 5, {QStringLiteral("a needle") + QStringLiteral(" and more").repeated(i)});
    settle();

    EXPECT_GE(count("SELECT count(*) FROM common_words WHERE built = 1"), 4);
    // Bounded: a small part of each word's matches.
    EXPECT_LT(count("SELECT count(*) FROM common_word_rows"),
              count("SELECT SUM(matches) FROM common_words") / 4);

    QStringList keys;
    for (const SearchHit& hit : runTask(store->search(QStringLiteral("needle"), 10, std::nullopt)))
        keys.append(hit.id().rawValue());
    EXPECT_EQ(keys, (QStringList{"claude:s301", "claude:s299", "claude:s298", "claude:s297", "claude:s296",
                                 "claude:s295", "claude:s294", "claude:s293", "claude:s292", "claude:s291"}));
    const QList<SearchHit> alphas = runTask(store->search(QStringLiteral("alpha"), 10, std::nullopt));
    ASSERT_EQ(alphas.size(), 10);
    EXPECT_EQ(alphas[0].id().rawValue(), QStringLiteral("claude:s302"));

    const QStringList texts = {QStringLiteral("alpha"),       QStringLiteral("beta"),
                               QStringLiteral("alpha beta"),  QStringLiteral("gamma alpha beta"),
                               QStringLiteral("needle"),      QStringLiteral("alpha alpha"),
                               QStringLiteral("aaaaaa beta"), QStringLiteral("alpha needle"),
                               QStringLiteral("alpha zeta")};
    const auto compareAll = [&](const char* when, bool ranked = true) {
        for (const QString& text : texts)
            for (const int limit : {1, 5, 10})
                EXPECT_EQ(difference(text, limit), QString()) << when;
        EXPECT_EQ(difference(QStringLiteral("alpha"), 200), QString()) << when;
        for (const QStringList& phrases :
             {QStringList{"alpha"}, QStringList{"alpha", "beta"}, QStringList{"beta", "alpha", "beta"}})
            for (const int limit : {1, 20})
                EXPECT_EQ(rankedFromCommonWords(phrases, limit), ranked)
                    << when << " " << phrases.join(' ').toStdString() << " " << limit;
    };
    compareAll("built");

    // Newer prompts are read from the full-text index; a session that goes takes its matches with it.
    ingest(corpus, 400, 2, 50);
    exec("DELETE FROM sessions WHERE session_key = 'claude:s3'");
    compareAll("behind");
    settle();
    EXPECT_EQ(count("SELECT count(*) FROM common_words\n"
                    "WHERE covered_through < (SELECT MAX(id) FROM session_queries)"),
              0);
    compareAll("extended");

    // A covered prompt that comes back with new text has its words read again.
    exec("UPDATE session_queries SET text_folded = 'alpha alpha alpha'\n"
         "WHERE id = (SELECT MIN(id) FROM session_queries)");
    EXPECT_FALSE(rankedFromCommonWords({"alpha"}, 20));
    compareAll("changed", false);
    store->keptPhrases().promptsChanged();
    settle();
    EXPECT_TRUE(rankedFromCommonWords({"alpha"}, 20));
    compareAll("read again");

    // Rows written before a word was found know nothing of it: its counts are read from the texts.
    exec("UPDATE common_words SET words_known = 0");
    compareAll("from the texts");
}

// Words outside the index, words whose held matches cannot prove the best, and narrowed searches are
// left to the full-text index, and answer as it does.
TEST_F(CommonWordTest, WhatItCannotProveIsLeftToTheIndex) {
    WordCorpus corpus(11);
    ingest(corpus, 0, 200, 20);
    settle();
    EXPECT_FALSE(rankedFromCommonWords({"zeta"}, 20));
    EXPECT_FALSE(rankedFromCommonWords({"alpha", "zeta"}, 20));
    // More sessions than the held matches hold.
    EXPECT_FALSE(rankedFromCommonWords({"alpha"}, 300));
    EXPECT_EQ(difference(QStringLiteral("alpha"), 300), QString());
    EXPECT_EQ(difference(QStringLiteral("alpha zeta"), 20), QString());
    EXPECT_EQ(difference(QStringLiteral("alpha"), 20, ProjectKey::local(QStringLiteral("/src/f1"))),
              QString());
}

// A backlog worked off in many writes leaves the common words to its last write: none is surveyed or
// extended between its writes, and once it ended they are built and answer as the index ranks every match.
TEST_F(CommonWordTest, ABacklogsWritesLeaveTheWordsToItsLast) {
    WordCorpus corpus(5);
    for (int first = 0; first < 200; first += 40) {
        ingestInto(*store, corpus, first, 40, 20, {}, true);
        settle();
        EXPECT_EQ(count("SELECT count(*) FROM common_words"), 0) << first;
        EXPECT_EQ(count("SELECT count(*) FROM common_word_surveys"), 0) << first;
    }
    EXPECT_EQ(difference(QStringLiteral("alpha"), 10), QString()) << "ranked from the index meanwhile";
    ingestInto(*store, corpus, 200, 1, 20);
    settle();
    EXPECT_EQ(count("SELECT prompts FROM common_word_surveys"), count("SELECT count(*) FROM session_queries"))
        << "one survey, over the whole run";
    EXPECT_GE(count("SELECT count(*) FROM common_words WHERE built = 1"), 4);
    EXPECT_TRUE(rankedFromCommonWords({"alpha"}, 10));
    for (const char* text : {"alpha", "alpha beta", "gamma"})
        EXPECT_EQ(difference(QLatin1String(text), 10), QString()) << text;
}

// A first index in writes of thousands of prompts, which go in a few statements, finds and ranks as one
// that wrote each session's prompts on their own, and leaves the full-text index whole.
TEST_F(CommonWordTest, AFirstIndexInLargeWritesFindsWhatOneWrittenSessionBySessionFinds) {
    const auto apart = std::make_unique<SQLiteSessionStore>(
        runTask(CorvaneDatabase::open(folder.filePath(QStringLiteral("apart.sqlite")))), clock,
        store::KeptPhraseLimits{.enabled = false});
    const auto together = std::make_unique<SQLiteSessionStore>(store->database(), clock,
                                                               store::KeptPhraseLimits{.enabled = false});
    WordCorpus bulk(42);
    WordCorpus single(42);
    // 9,000 prompts in two writes: more than one statement takes in each.
    ingestInto(*together, bulk, 0, 30, 150, {}, true);
    ingestInto(*together, bulk, 30, 30, 150);
    for (int s = 0; s < 60; ++s)
        ingestInto(*apart, single, s, 1, 150);
    EXPECT_EQ(count("SELECT count(*) FROM session_queries"), 9000);
    exec("INSERT INTO queries_fts(queries_fts, rank) VALUES ('integrity-check', 1)");
    for (const char* text : {"alpha", "alpha beta", "zeta", "日本語 test", "aaaaaa gamma", "über"})
        for (const int limit : {1, 10, 100})
            EXPECT_EQ(hitsDifference(runTask(together->search(QLatin1String(text), limit, std::nullopt)),
                                     runTask(apart->search(QLatin1String(text), limit, std::nullopt)),
                                     QStringLiteral("'%1' limit %2: ").arg(QLatin1String(text)).arg(limit)),
                      QString());
}
