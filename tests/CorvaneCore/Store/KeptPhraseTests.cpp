#include "CorvaneCore/Store/KeptPhraseKeeper.h"
#include "CorvaneCore/Store/KeptPhraseMemory.h"
#include "CorvaneCore/Store/KeptPhraseRanking.h"
#include "CorvaneCore/Store/SearchQuery.h"

#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace {

// A letter run of 200 characters, typed as one word.
const QString longWord = QStringLiteral("abcdefghij").repeated(20);

// A fixed-seed generator of prompts in which some words are in more than half of them (their weight is
// clamped), some in fewer, one in a few; prompts of one word repeated, long and short ones, and copies of
// the same text whose scores tie.
class Corpus {
public:
    explicit Corpus(std::uint64_t seed)
        : m_seed(seed) {}

    int below(int n) {
        m_seed = m_seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return int((m_seed >> 33) % std::uint64_t(n));
    }
    bool chance(int percent) { return below(100) < percent; }

    QString prompt() {
        if (below(13) == 0) {
            const QString copies[] = {QStringLiteral("alpha beta gamma"), QStringLiteral("alpha alpha"),
                                      QStringLiteral("gamma aaaaaa beta alpha ") + longWord};
            return copies[below(3)];
        }
        QStringList words;
        const auto put = [&](const QString& word, int percent) {
            if (!chance(percent)) return;
            const int repeats = chance(20) ? 2 + below(3) : 1;
            for (int r = 0; r < repeats; ++r)
                words.append(word);
        };
        put(QStringLiteral("alpha"), 62);
        put(QStringLiteral("beta"), 40);
        put(QStringLiteral("gamma"), 48);
        put(QStringLiteral("aaaaaa"), 53);
        put(longWord, 52);
        put(QStringLiteral("zeta"), 2);
        const char* const fillers[] = {"fix", "parser", "build", "über", "日本語", "test"};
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

constexpr int folderCount = 3;

constexpr int templateSessions = 24;
constexpr int templatePrompts = 100;

class KeptPhraseTest : public StoreTest {
protected:
    // One index of the corpus for every test, copied into each test's folder.
    static void SetUpTestSuite() {
        templateFolder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(templateFolder->isValid());
        SQLiteSessionStore maker(runTask(CorvaneDatabase::open(templatePath())),
                                 std::make_shared<VirtualClock>(storeNow));
        Corpus corpus(20260305);
        ingestInto(maker, corpus, 0, templateSessions, templatePrompts);
        maker.database().writer()->onWriterNow(
            [](SQLite::Database& db) {
                // Busy while the pool's own checkpoint runs beside the writer: asked again for a while.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (db.execAndGet("PRAGMA wal_checkpoint(TRUNCATE)").getInt() != 0 &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            });
    }
    static void TearDownTestSuite() { templateFolder.reset(); }
    static QString templatePath() { return templateFolder->filePath(QStringLiteral("corpus.sqlite")); }

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QFile::copy(templatePath(), path()));
        StoreTest::SetUp();
        useStores({.commonMatches = 100, .promptsPerStep = 700, .rowsPerDropStep = 300, .typingPause = {}});
    }

    // The store under test, keeping phrases by `limits`, and one over the same database that ranks
    // every phrase whole through the index.
    void useStores(store::KeptPhraseLimits limits) {
        CorvaneDatabase database = store->database();
        store = std::make_unique<SQLiteSessionStore>(database, clock, limits);
        present =
            std::make_unique<SQLiteSessionStore>(database, clock, store::KeptPhraseLimits{.enabled = false});
    }

    // Sessions of `prompts` prompts each, in three folders, newest last.
    void ingest(Corpus& corpus, int first, int sessions, int prompts) {
        ingestInto(*store, corpus, first, sessions, prompts);
    }
    static void ingestInto(SQLiteSessionStore& into, Corpus& corpus, int first, int sessions, int prompts) {
        QList<DiscoveredSession> batch;
        QList<QueryChunk> chunks;
        IngestionStore::ProjectsByFolder projects;
        for (int s = first; s < first + sessions; ++s) {
            const QString raw = QStringLiteral("claude:s%1").arg(s);
            DiscoveredSession session = discovered(raw, storeNow.addingSeconds(-3600.0 * (400 - s)));
            session.workingDirectory = QStringLiteral("/src/f%1").arg(s % folderCount);
            projects.insert(*session.workingDirectory, ProjectRef{*session.workingDirectory});
            QList<UserQuery> queries;
            for (int q = 0; q < prompts; ++q)
                queries.append(UserQuery(q, corpus.prompt()));
            chunks.append(chunk(QStringLiteral("claude:transcript:") + raw, QuerySource::Kind::transcript,
                                QueryChunk::Mode::replaceAll, {{session.key, queries}}));
            batch.append(session);
        }
        DiscoveryBatch discovered;
        discovered.sessions = std::move(batch);
        discovered.queryChunks = std::move(chunks);
        runTask(into.apply(std::move(discovered), ProviderInstance::local(ProviderID::claudeCode),
                           std::move(projects), std::nullopt));
    }

    void settle() { runTask(store->keptPhrases().settled()); }

    // Searches each text once, so that its common phrases are kept, and waits for their records.
    void keep(const QStringList& texts) {
        for (const QString& text : texts)
            runTask(store->search(text, 20, std::nullopt));
        settle();
    }

    // "" when both stores answer the same hits in the same order with the same values, else the first
    // difference.
    QString difference(const QString& text, int limit, const std::optional<ProjectKey>& folder = {}) {
        const QList<SearchHit> kept = runTask(store->search(text, limit, folder));
        const QList<SearchHit> whole = runTask(present->search(text, limit, folder));
        const QString where = QStringLiteral("'%1' limit %2%3: ")
                                  .arg(text)
                                  .arg(limit)
                                  .arg(folder ? QStringLiteral(" in ") + folder->rawValue() : QString());
        return hitsDifference(kept, whole, where);
    }

    // The kept ranking of the phrases against the index's own: `ORDER BY bm25(queries_fts), rowid`, the
    // first prompt of each session, `k` sessions. Every session is listed, so the filter passes every prompt.
    // The records are read from `memory` when given, else from the database.
    QString rankingDifference(const QStringList& phrases, int k, store::KeptPhraseMemory* memory = nullptr) {
        return pool()->readNow([&](SQLite::Database& db) -> QString {
            if (memory)
                for (const QString& phrase : phrases) {
                    SQLite::Statement record(db,
                                             "SELECT id, stamp, version FROM kept_phrases WHERE phrase = ?");
                    record.bind(1, phrase.toStdString());
                    if (record.executeStep())
                        memory->record(db, record.getColumn(0).getInt64(), record.getColumn(1).getInt64(),
                                       record.getColumn(2).getInt64());
                }
            store::KeptPhraseNotes notes;
            const std::optional<std::vector<store::RankedPrompt>> kept =
                store::rankFromKeptPhrases(db, phrases, k, {}, store->keptPhrases().limits(), notes, memory);
            if (!kept) return QStringLiteral("not ranked from kept records");
            QStringList quoted;
            for (const QString& phrase : phrases)
                quoted.append(QString::fromStdString(store::phraseExpression(phrase)));
            SQLite::Statement statement(
                db, "SELECT queries_fts.rowid, bm25(queries_fts), q.session_id FROM queries_fts\n"
                    "JOIN session_queries q ON q.id = queries_fts.rowid\n"
                    "WHERE queries_fts MATCH ? ORDER BY bm25(queries_fts), queries_fts.rowid");
            statement.bind(1, quoted.join(QLatin1Char(' ')).toStdString());
            size_t i = 0;
            QSet<std::int64_t> sessions;
            while (int(i) < k && statement.executeStep()) {
                const std::int64_t session = statement.getColumn(2).getInt64();
                if (sessions.contains(session)) continue;
                sessions.insert(session);
                const std::int64_t id = statement.getColumn(0).getInt64();
                const double value = statement.getColumn(1).getDouble();
                if (i >= kept->size()) return QStringLiteral("kept ranking ends at %1").arg(i);
                if ((*kept)[i].queryID != id || (*kept)[i].ftsRank != value)
                    return QStringLiteral("%1 at %2: %3 %4, not %5 %6")
                        .arg(phrases.join(QLatin1Char(' ')))
                        .arg(i)
                        .arg((*kept)[i].queryID)
                        .arg((*kept)[i].ftsRank, 0, 'g', 17)
                        .arg(id)
                        .arg(value, 0, 'g', 17);
                ++i;
            }
            if (i != kept->size()) return QStringLiteral("kept ranking has %1 more").arg(kept->size() - i);
            return {};
        });
    }

    std::int64_t newestPrompt() { return count("SELECT MAX(id) FROM session_queries"); }
    std::int64_t coveredThrough(const QString& phrase) {
        return value("SELECT covered_through FROM kept_phrases WHERE phrase = ? AND covered_through >= 0",
                     {phrase})
            .toLongLong();
    }

    std::unique_ptr<SQLiteSessionStore> present;
    static std::unique_ptr<QTemporaryDir> templateFolder;
};

std::unique_ptr<QTemporaryDir> KeptPhraseTest::templateFolder;

const QStringList keptTexts = {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("gamma"),
                               QStringLiteral("aaaaaa"), longWord};

} // namespace

TEST_F(KeptPhraseTest, CommonPhrasesAreKeptAndRareOnesAreNot) {
    keep(keptTexts + QStringList{QStringLiteral("zeta")});
    EXPECT_EQ(count("SELECT count(*) FROM kept_phrases WHERE built = 1 AND covered_through = "
                    "(SELECT MAX(id) FROM session_queries)"),
              keptTexts.size());
    EXPECT_EQ(value("SELECT count(*) FROM kept_phrases WHERE phrase = 'zeta'"), QStringLiteral("0"));
    // Each record holds exactly the prompts the index finds, with its counts.
    for (const QString& phrase : keptTexts)
        EXPECT_EQ(value("SELECT matches FROM kept_phrases WHERE phrase = ?", {phrase}),
                  value("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH ?",
                        {QString::fromStdString(store::phraseExpression(phrase))}))
            << qPrintable(phrase);
}

// The switcher searches each prefix of a word as it is typed, and again as it is taken back: of one run of
// searches only the phrases no other one begins with are kept, once the run pauses.
TEST_F(KeptPhraseTest, TypedPrefixesWithinOnePauseAreNeverKept) {
    useStores({.commonMatches = 100, .typingPause = std::chrono::milliseconds(300)});
    for (const char* typed : {"alp", "alph", "alpha", "alph", "alpha be", "alpha bet", "alpha beta"})
        runTask(store->search(QString::fromLatin1(typed), 20, std::nullopt));
    EXPECT_TRUE(store->keptPhrases().isWorking());
    settle();
    const auto kept = [&] {
        QStringList phrases = pool()->readNow([](SQLite::Database& db) {
            QStringList result;
            SQLite::Statement statement(db, "SELECT phrase FROM kept_phrases WHERE covered_through >= 0");
            while (statement.executeStep())
                result.append(QString::fromStdString(statement.getColumn(0).getString()));
            return result;
        });
        phrases.sort();
        return phrases;
    };
    EXPECT_EQ(kept(), (QStringList{"alpha", "beta"}));
    EXPECT_EQ(difference(QStringLiteral("alp"), 20), QString());
    // After the pause a new run begins: its word is kept though a kept one begins with it.
    runTask(store->search(QStringLiteral("alp"), 20, std::nullopt));
    settle();
    EXPECT_EQ(kept(), (QStringList{"alp", "alpha", "beta"}));
}

// One, two and three kept phrases, a kept phrase with a rare one, a phrase in more than half of the
// prompts and one in fewer, one of a repeated character and one of 200 characters, typed syntax that
// stays text; each at the limits 1, 20 and 200, everywhere and in a folder.
TEST_F(KeptPhraseTest, KeptSearchesAnswerAsTheIndexRanksThemWhole) {
    keep(keptTexts);
    const QStringList texts = {
        QStringLiteral("alpha"),
        QStringLiteral("beta"),
        QStringLiteral("alpha beta"),
        QStringLiteral("beta gamma alpha"),
        QStringLiteral("alpha zeta"),
        QStringLiteral("aaaaaa"),
        longWord,
        QStringLiteral("alpha alpha"),
        QStringLiteral("gamma ") + longWord,
        QStringLiteral("\"alpha\" AND beta* NEAR(gamma) OR -alpha ^beta text_folded:gamma"),
    };
    for (const QString& text : texts)
        for (const int limit : {1, 20}) {
            EXPECT_EQ(difference(text, limit), QString());
            EXPECT_EQ(difference(text, limit, ProjectKey::local(QStringLiteral("/src/f1"))), QString());
        }
    for (const QString& text : {texts[2], texts[3], texts[6]})
        EXPECT_EQ(difference(text, 200), QString());
    store::KeptPhraseMemory memory(std::int64_t(1) << 20);
    for (const QStringList& phrases :
         {QStringList{"alpha"}, QStringList{"beta", "alpha"}, QStringList{"alpha", "beta", "gamma"},
          QStringList{"aaaaaa"}, QStringList{longWord, "alpha"}, QStringList{"gamma", "alpha", "gamma"}})
        for (const int k : {1, 80, 800}) {
            EXPECT_EQ(rankingDifference(phrases, k), QString());
            EXPECT_EQ(rankingDifference(phrases, k, &memory), QString()) << "from memory";
        }
}

// Prompts of sessions the list leaves out (automated runs) among the best: a few, so that the ranking
// from memory walks again without them, and most, so that it gives up walking again and checks as it
// goes; and copies in memory refused for their size, all or some, so that the records are read from the
// database.
TEST_F(KeptPhraseTest, UnlistedPromptsAndRefusedCopiesAnswerAsTheIndexRanksThemWhole) {
    keep(keptTexts);
    struct Case {
        const char* unlisted;
        std::int64_t memoryBytes;
    };
    const Case cases[] = {
        {"id % 6 = 0", store::KeptPhraseLimits{}.maximumMemoryBytes},
        {"id % 5 <> 0", store::KeptPhraseLimits{}.maximumMemoryBytes},
        {"id % 6 = 0", 0},
        // About the size of one record's copy: the rarer phrases' copies are held, the commoner not.
        {"id % 6 = 0", 14000},
    };
    for (const Case& c : cases) {
        exec("UPDATE sessions SET origin = 'interactive'");
        exec(std::string("UPDATE sessions SET origin = 'automated' WHERE ") + c.unlisted);
        useStores({.commonMatches = 100, .maximumMemoryBytes = c.memoryBytes});
        const QStringList texts = {QStringLiteral("alpha"), QStringLiteral("alpha beta"),
                                   QStringLiteral("gamma aaaaaa ") + longWord, QStringLiteral("beta gamma")};
        // The first searches read the records from the database and have them copied.
        keep(texts);
        for (const QString& text : texts.mid(0, 3))
            for (const int limit : {1, 20, 200})
                EXPECT_EQ(difference(text, limit), QString()) << c.unlisted << " " << c.memoryBytes;
        EXPECT_EQ(difference(QStringLiteral("beta gamma"), 20, ProjectKey::local(QStringLiteral("/src/f0"))),
                  QString());
    }
}

// Prompts the records do not cover yet, prompts deleted (a session placed again, a reused prompt id),
// texts changed and emptied, and a rebuild of the derived data.
TEST_F(KeptPhraseTest, RecordsStayExactAsPromptsComeGoAndChange) {
    Corpus corpus(23);
    keep(keptTexts);
    const auto sameEverywhere = [&](const char* stage) {
        for (const QString& text : {QStringLiteral("alpha"), QStringLiteral("beta gamma"),
                                    QStringLiteral("alpha aaaaaa ") + longWord})
            for (const int limit : {1, 20})
                EXPECT_EQ(difference(text, limit), QString()) << stage;
        EXPECT_EQ(difference(QStringLiteral("gamma beta"), 200), QString()) << stage;
        for (const QStringList& phrases : {QStringList{"alpha"}, QStringList{"beta", "gamma"}})
            EXPECT_EQ(rankingDifference(phrases, 200), QString()) << stage;
    };

    // New prompts: ranked from the index next to the records, and the background catches up.
    ingest(corpus, 24, 4, 100);
    ASSERT_LT(coveredThrough(QStringLiteral("beta")), newestPrompt());
    EXPECT_EQ(rankingDifference({QStringLiteral("beta"), QStringLiteral("gamma")}, 200), QString());
    sameEverywhere("newer prompts");
    settle();
    EXPECT_EQ(coveredThrough(QStringLiteral("beta")), newestPrompt());

    // The newest session placed again: its prompts go, and new ones take their ids.
    ingest(corpus, 27, 1, 60);
    sameEverywhere("newest session placed again");
    settle();
    // An older session placed again with fewer prompts.
    ingest(corpus, 3, 1, 10);
    sameEverywhere("older session placed again");

    // Texts changed and emptied, as an automated run's trimmed prompts are.
    exec("UPDATE session_queries SET text_folded = '' WHERE id % 7 = 0");
    exec("UPDATE session_queries SET text_folded = 'alpha alpha beta', text = 'alpha alpha beta' "
         "WHERE id % 11 = 0");
    sameEverywhere("texts changed");
    EXPECT_EQ(value("SELECT matches FROM kept_phrases WHERE phrase = 'alpha'"),
              value("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH '\"alpha\"'"));

    // A rebuild empties the records with the rest of the derived data.
    runTask(store->rebuildDerivedData());
    EXPECT_EQ(count("SELECT count(*) FROM kept_phrases"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM kept_phrase_rows"), 0);
    ingest(corpus, 0, 12, 100);
    sameEverywhere("rebuilt, not kept yet");
    keep(keptTexts);
    sameEverywhere("rebuilt and kept again");
}

// Narrowed to a folder, a computer (whose name takes a word) and one of the person's projects (likewise).
TEST_F(KeptPhraseTest, NarrowedSearchesAnswerAsTheIndexRanksThemWhole) {
    exec("INSERT INTO machines (id, identity, name, destination, icon, added_at) "
         "VALUES ('0123456789ab', 'id', 'Büro Box', 'box', 'desktop', 0)");
    exec("UPDATE sessions SET machine = '0123456789ab' WHERE id % 4 = 0");
    exec(
        "INSERT INTO user_projects (id, name, created_at) VALUES ('p1', 'Orbit', '2026-01-01 00:00:00.000')");
    exec("INSERT INTO user_project_members (project_id, session_key, member, since) "
         "SELECT 'p1', session_key, 1, '2026-01-01 00:00:00.000' FROM sessions WHERE id % 3 = 1");
    keep(keptTexts);
    for (const QString& text : {QStringLiteral("buro alpha"), QStringLiteral("orbit beta gamma"),
                                QStringLiteral("box ") + longWord})
        for (const int limit : {1, 20}) {
            EXPECT_EQ(difference(text, limit), QString());
            EXPECT_EQ(difference(text, limit, ProjectKey::local(QStringLiteral("/src/f2"))), QString());
        }
}

// Searches of one to three words drawn from common, less common, rare, repeated-character and long
// words, at random limits, everywhere or in a folder, while prompts come and go between them.
TEST_F(KeptPhraseTest, GeneratedSearchesAnswerAsTheIndexRanksThemWhole) {
    Corpus corpus(99);
    keep(keptTexts);
    const QStringList words = {QStringLiteral("alpha"),
                               QStringLiteral("beta"),
                               QStringLiteral("gamma"),
                               QStringLiteral("aaaaaa"),
                               longWord,
                               QStringLiteral("zeta"),
                               QStringLiteral("parser"),
                               QStringLiteral("aaaa"),
                               QStringLiteral("pha")};
    const int limits[] = {1, 3, 20, 50, 1, 3, 20, 50, 200};
    int next = templateSessions;
    for (int round = 0; round < 80; ++round) {
        QStringList typed;
        const int count = 1 + corpus.below(3);
        for (int w = 0; w < count; ++w)
            typed.append(words[corpus.below(int(words.size()))]);
        const int limit = limits[corpus.below(int(std::size(limits)))];
        std::optional<ProjectKey> folder;
        if (corpus.chance(30))
            folder = ProjectKey::local(QStringLiteral("/src/f%1").arg(corpus.below(folderCount)));
        EXPECT_EQ(difference(typed.join(QLatin1Char(' ')), limit, folder), QString()) << "round " << round;
        if (round % 20 == 19) ingest(corpus, next++, 1, 40 + corpus.below(60));
        if (round % 30 == 29) ingest(corpus, corpus.below(next), 1, corpus.below(50));
    }
}

// Copies in memory take at most the bytes allowed, the least recently used going first; a copy that alone
// would pass them is not held, and a record changed since its copy was made is copied again.
TEST_F(KeptPhraseTest, CopiesInMemoryStayWithinTheirBytes) {
    keep(keptTexts);
    struct Kept {
        std::int64_t id, stamp, version;
    };
    // The records, the one of "alpha" first.
    const auto kept = [&] {
        return pool()->readNow([](SQLite::Database& db) {
            std::vector<Kept> all;
            SQLite::Statement statement(
                db, "SELECT id, stamp, version FROM kept_phrases ORDER BY phrase <> 'alpha', id");
            while (statement.executeStep())
                all.push_back({statement.getColumn(0).getInt64(), statement.getColumn(1).getInt64(),
                               statement.getColumn(2).getInt64()});
            return all;
        });
    };
    const auto copy = [&](store::KeptPhraseMemory& memory, const Kept& record) {
        return pool()->readNow(
            [&](SQLite::Database& db) { return memory.record(db, record.id, record.stamp, record.version); });
    };
    const std::vector<Kept> records = kept();
    ASSERT_EQ(records.size(), size_t(keptTexts.size()));

    store::KeptPhraseMemory none(0);
    EXPECT_EQ(copy(none, records[0]), nullptr);

    store::KeptPhraseMemory unbounded(std::int64_t(1) << 30);
    const std::int64_t one = copy(unbounded, records[0])->bytes();
    store::KeptPhraseMemory two(2 * one + one / 2);
    for (const Kept& record : records) {
        const auto held = copy(two, record);
        ASSERT_NE(held, nullptr);
        EXPECT_LE(two.heldBytes(), 2 * one + one / 2);
        // Every matching prompt is in the copy.
        EXPECT_EQ(std::ssize(held->order),
                  count("SELECT count(*) FROM kept_phrase_rows WHERE phrase_id = ?", {record.id}));
    }
    const auto first = copy(two, records[0]);
    EXPECT_EQ(copy(two, records[0]), first);

    // A text changed: the record's version moves on, and its copy is made again.
    exec("UPDATE session_queries SET text_folded = 'alpha', text = 'alpha' WHERE id = 5");
    const Kept changed = kept().front();
    EXPECT_GT(changed.version, records[0].version);
    const auto again = copy(two, changed);
    EXPECT_NE(again, first);
    const auto found = again->find(5);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, 1);
    EXPECT_EQ(
        found->second,
        count("SELECT length FROM kept_phrase_rows WHERE prompt_id = 5 AND phrase_id = ?", {changed.id}));
}

// A record that cannot be written (the disk is full) leaves its phrase ranked from the index, and the
// searches answer as before.
TEST_F(KeptPhraseTest, ARecordTheDiskRefusesLeavesThePhraseToTheIndex) {
    pool()->onWriterNow([](SQLite::Database& db) {
        db.exec("VACUUM");
        const std::int64_t pages = db.execAndGet("PRAGMA page_count").getInt64();
        db.exec("PRAGMA max_page_count = " + std::to_string(pages + 1));
    });
    keep({QStringLiteral("alpha")});
    EXPECT_EQ(count("SELECT count(*) FROM kept_phrases WHERE built = 1"), 0);
    for (const int limit : {1, 20, 200})
        EXPECT_EQ(difference(QStringLiteral("alpha"), limit), QString());
    // Refused once, it is not tried again while the disk stays full.
    keep({QStringLiteral("alpha")});
    EXPECT_FALSE(store->keptPhrases().isWorking());
}

// Letting the store go while a record is being built stops the build; nothing freed is touched (the
// address sanitizer watches) and the database stays whole.
TEST_F(KeptPhraseTest, AStoreReleasedWhileABuildRunsStopsIt) {
    useStores({.commonMatches = 100, .promptsPerStep = 20, .typingPause = {}});
    runTask(store->search(QStringLiteral("alpha beta"), 20, std::nullopt));
    ASSERT_TRUE(store->keptPhrases().isWorking());
    store.reset();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const std::shared_ptr<db::DatabasePool>& pool = present->database().writer();
    const auto covered = [&] {
        return pool->readNow([](SQLite::Database& db) {
            return db.execAndGet("SELECT MAX(covered_through) FROM kept_phrases").getInt64();
        });
    };
    const std::int64_t stopped = covered();
    EXPECT_LT(stopped, templateSessions * templatePrompts);
    while (waited.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(covered(), stopped);
    EXPECT_EQ(pool->readNow(
                  [](SQLite::Database& db) { return db.execAndGet("PRAGMA integrity_check").getString(); }),
              "ok");
}
