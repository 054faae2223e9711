/*
 * Checks what a search finds and in which order, over session names, machine names and prompts.
 * The fixture writes sessions through the store in batches, then either asks the store's full
 * search or runs one matcher of SearchQuery on a reading connection. Where the matchers take short
 * cuts, their answers are compared with a plain SQL query over the same database that ranks or
 * scans everything. Times are counted from storeNow, so that ranks depending on age come out the
 * same on every run. The last tests need no store and check the cutting and marking of snippets.
 */
#include "CorvaneCore/Store/KeptPhraseKeeper.h"
#include "CorvaneCore/Store/SearchQuery.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include "StoreTestSupport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Holds the ways to fill the store and to ask it. search() takes the full road through the store,
// with names, prompts and threads. matchedRanked() asks the prompt matcher alone, and
// plainRanked() is the slow query it has to agree with.
class SearchTest : public StoreTest {
protected:
    // A listed session of this computer with one prompt.
    DiscoveredSession indexed(const QString& rawKey, const QString& prompt, Date lastActivity = storeNow,
                              const std::optional<QString>& title = std::nullopt,
                              const std::optional<QString>& conversation = std::nullopt) {
        // With storeNow as the default activity, sessions indexed without a date are equally
        // recent, so differences in their rank come from the text.
        DiscoveredSession session = discovered(rawKey, lastActivity);
        session.providerTitle = title;
        session.conversationID = conversation;
        // Each session gets a folder named after its identifier, claude:in for example /src/in, so
        // a test can narrow to one session by its folder.
        session.workingDirectory = QStringLiteral("/src/") + session.key.identifier();
        const SessionKey sessionKey = session.key;
        // The source key contains the raw key, so every session has a source of its own and
        // replaceAll for one leaves the prompts of the others alone.
        applyBatch({session},
                   {chunk(QStringLiteral("claude:transcript:") + rawKey, QuerySource::Kind::transcript,
                          QueryChunk::Mode::replaceAll, {{sessionKey, {UserQuery(0, prompt)}}})},
                   {{*session.workingDirectory, ProjectRef{*session.workingDirectory}}});
        // Returned so that a test can change a field, such as origin or availability, and apply
        // the same session again.
        return session;
    }

    QList<SearchHit> search(const QString& text, int limit = 10,
                            std::optional<ProjectKey> folder = std::nullopt) {
        return runTask(store->search(text, limit, std::move(folder)));
    }

    // The three ways to narrow a search. A member left empty does not narrow, so tests name only
    // the one they want, as in {.folder = folder}.
    struct Narrowed {
        std::optional<MachineID> machine;
        std::optional<ProjectKey> folder;
        std::optional<UserProjectID> project;
    };
    // The best sessions as the plain joined query ranks them: every match joined to its session,
    // filtered, ordered by bm25 and then by prompt id, the first of each session, the first `limit`
    // sessions; (key, rank) pairs.
    QList<std::pair<QString, double>> plainRanked(const QString& typed, int limit,
                                                  const Narrowed& narrowing) {
        // Made with storeNow, as in matchedRanked(). The bonus for recency depends on that time,
        // and with different times the ranks could not be equal.
        const SearchQuery query = SearchQuery::make(typed, storeNow);
        const SearchQuery::Narrowing narrowed =
            SearchQuery::narrowing(narrowing.machine, narrowing.folder, narrowing.project);
        // Arguments are bound by position: the MATCH expression comes first in the statement, the
        // conditions of the narrowing follow after it.
        store::SQLArguments arguments{query.trigramExpression()};
        arguments.insert(arguments.end(), narrowed.arguments.begin(), narrowed.arguments.end());
        return pool()->readNow([&](SQLite::Database& db) {
            SQLite::Statement statement(
                db, std::string("SELECT s.session_key, bm25(queries_fts) AS fts_rank, s.last_activity_at\n"
                                "FROM queries_fts\nJOIN session_queries q ON q.id = queries_fts.rowid\n"
                                "JOIN sessions s ON s.id = q.session_id\n"
                                "LEFT JOIN projects p ON p.id = s.project_id\n"
                                "LEFT JOIN session_user u ON u.session_key = s.session_key\n"
                                "WHERE queries_fts MATCH ?\n  AND ") +
                        SessionSQL::listed() + "\n  " + narrowed.sql + "\nORDER BY fts_rank, q.id");
            store::bindAll(statement, arguments);
            QList<std::pair<QString, double>> rows;
            QSet<QString> sessions;
            // The limit counts sessions, not rows, so it cannot be a LIMIT in the statement. With
            // a limit of 2 and rows of the sessions A, A, B the loop reads three rows and returns
            // A and B. As rows come best first, the one kept for a session is its best.
            while (rows.size() < limit && statement.executeStep()) {
                const QString key = store::text(statement, 0);
                if (sessions.contains(key)) continue;
                sessions.insert(key);
                const Date at = *db::dateFromSQLText(statement.getColumn(2).getString());
                // bm25 in SQLite is smaller for better matches and usually negative, so it is
                // subtracted: a value of -2 with a bonus of 10 gives 512. The bonus changes only
                // this number, not the order of the rows, so the ranks in the list need not fall
                // from one entry to the next.
                rows.append({key, 500 - statement.getColumn(1).getDouble() + query.recencyBonus(at)});
            }
            return rows;
        });
    }
    // The prompt matcher's hits as (key, rank) pairs; each shows the word in its snippet.
    QList<std::pair<QString, double>> matchedRanked(const QString& typed, int limit,
                                                    const Narrowed& narrowing) {
        const SearchQuery query = SearchQuery::make(typed, storeNow);
        // The matcher gets the database directly and skips what the store's search adds, such as
        // folding threads. That keeps the result comparable with the joined query, row by row.
        const QList<SearchHit> hits = pool()->readNow([&](SQLite::Database& db) {
            return query.matchQueries(db, limit, narrowing.machine, narrowing.folder, narrowing.project);
        });
        QList<std::pair<QString, double>> rows;
        for (const SearchHit& hit : hits) {
            EXPECT_TRUE(hit.snippet && !hit.highlights.isEmpty());
            // The rank is kept as the matcher computed it. Tests compare the pairs with ==, so it
            // must equal the plain query's number exactly, not just nearly.
            rows.append({hit.id().rawValue(), hit.rank});
        }
        return rows;
    }

    // The keys in the order of the hits. They are not sorted, so comparing them also checks the
    // ranking.
    static QStringList keysOf(const QList<SearchHit>& hits) {
        QStringList keys;
        for (const SearchHit& hit : hits)
            keys.append(hit.id().rawValue());
        return keys;
    }
};

} // namespace

// The texts are empty, only white space, or only signs that have a meaning in SQL or in a
// full-text expression. None holds a word, and the answer is empty rather than everything or an
// error.
TEST_F(SearchTest, TextWithoutWordsFindsNothing) {
    indexed(QStringLiteral("claude:a"), QStringLiteral("anything at all"));
    for (const QString& text : {QString(), QStringLiteral("  \n "), QStringLiteral("\"%_*'(")})
        EXPECT_TRUE(search(text).isEmpty()) << qPrintable(text);
}

// Compares the three places a text can stand: it is the whole title, it is part of a title, or it
// is only in a prompt. The prompt "zzz" keeps the first two from being found by their prompts.
TEST_F(SearchTest, NamesRankAboveProjectsAndExactNamesAboveThat) {
    indexed(QStringLiteral("claude:exact"), QStringLiteral("zzz"), storeNow, QStringLiteral("Parser Fix"));
    indexed(QStringLiteral("claude:contains"), QStringLiteral("zzz"), storeNow,
            QStringLiteral("the parser fix later"));
    indexed(QStringLiteral("claude:prompt"), QStringLiteral("parser fix in the prompt only"));
    const QList<SearchHit> hits = search(QStringLiteral("parser FIX"));
    ASSERT_EQ(keysOf(hits), (QStringList{"claude:exact", "claude:contains", "claude:prompt"}));
    // Both titled sessions are equally recent, so the 500 between 1600 and 1100 comes from the
    // exact title alone. The case of the typed text plays no part.
    EXPECT_DOUBLE_EQ(hits[0].rank, 1600);
    EXPECT_DOUBLE_EQ(hits[1].rank, 1100);
    EXPECT_EQ(hits[2].match, SearchHit::Match::queryText);
    // The prompt hit outranks the name-less metadata hit of the same session and shows its snippet.
    EXPECT_EQ(hits[2].snippet, QStringLiteral("parser fix in the prompt only"));
    // One mark for each typed word, "parser" and "fix".
    EXPECT_EQ(hits[2].highlights.size(), 2);
}

// Names are stored folded as the typed words are: case folding that changes length, full-width letters
// and ligatures all meet.
TEST_F(SearchTest, TitlesAreFoundByTheirFirstWordAsShown) {
    // Folding turns "Straße" into "strasse", one letter longer, the full-width letters into "abc",
    // and the ligature in "ﬁnal" into two letters. If only one side, the stored name or the typed
    // word, were folded, these would not meet.
    const struct {
        const char* key;
        QString title;
        QString typed;
    } cases[] = {
        {"claude:street", QStringLiteral("Straße bauen"), QStringLiteral("Straße")},
        {"claude:wide", QStringLiteral("ＡＢＣ release"), QStringLiteral("ＡＢＣ")},
        {"claude:ligature", QStringLiteral("ﬁnal cut"), QStringLiteral("ﬁnal")},
    };
    for (const auto& c : cases)
        indexed(QString::fromLatin1(c.key), QStringLiteral("zzz"), storeNow, c.title);
    for (const auto& c : cases) {
        const QList<SearchHit> hits = search(c.typed);
        ASSERT_EQ(keysOf(hits), QStringList{QString::fromLatin1(c.key)}) << qPrintable(c.typed);
        // The prompts are "zzz", so the hit has to come from the title and must say so.
        EXPECT_EQ(hits[0].match, SearchHit::Match::name);
    }
}

// "go" has only two letters, too few for an index of three-letter pieces, so the prompts
// themselves are looked through. The upper-case "ÜBER" must be found by the lower-case word.
TEST_F(SearchTest, ShortWordsScanPromptsNewestFirst) {
    indexed(QStringLiteral("claude:old"), QStringLiteral("go ÜBER the bridge"),
            storeNow.addingSeconds(-86400 * 400));
    indexed(QStringLiteral("claude:new"), QStringLiteral("go über it"), storeNow.addingSeconds(-60));
    const QList<SearchHit> hits = search(QStringLiteral("go über"));
    ASSERT_EQ(keysOf(hits), (QStringList{"claude:new", "claude:old"}));
    // An activity 400 days back earns no bonus any more, which leaves the bare 500 of a prompt
    // hit. No bm25 value goes into the rank here.
    EXPECT_DOUBLE_EQ(hits[1].rank, 500);
}

// Words of one or two characters are tested against the folded prompts one by one; the answer is the
// LIKE scan's: each of the newest sessions by its first prompt (in the session's order) that holds every
// word, at word starts, inside words, in any case and with the accents folded away.
TEST_F(SearchTest, ShortWordsFindWhatTheirLikeScanFinds) {
    // Sessions with prompts that hold "go" in different ways: at the start, inside "LOGO", under
    // an accent, in full-width letters, and split as "g o", which must not count as "go".
    const struct {
        const char* key;
        QList<UserQuery> prompts;
    } sessions[] = {
        {"claude:start", {UserQuery(0, QStringLiteral("go home")), UserQuery(1, QStringLiteral("go on"))}},
        {"claude:inside",
         {UserQuery(0, QStringLiteral("nothing")), UserQuery(1, QStringLiteral("a LOGO fix"))}},
        {"claude:accent", {UserQuery(0, QStringLiteral("\u00dcBER G\u00d6DEL"))}},
        // Told in another order than the session's, and given a first prompt after these (below).
        {"claude:order",
         {UserQuery(7, QStringLiteral("go later")), UserQuery(2, QStringLiteral("go first"))}},
        {"claude:apart", {UserQuery(0, QStringLiteral("g o")), UserQuery(1, QStringLiteral("og"))}},
        {"claude:wide", {UserQuery(0, QStringLiteral("\uff27\uff2f wide"))}},
    };
    QList<DiscoveredSession> batch;
    QHash<SessionKey, QList<UserQuery>> queries;
    // Each session is a minute older than the one before it: 60 seconds for claude:start, 120 for
    // claude:inside, up to 360 for claude:wide. The table is therefore already in the order in
    // which the hits are expected.
    double age = 0;
    for (const auto& session : sessions) {
        batch.append(discovered(QString::fromLatin1(session.key), storeNow.addingSeconds(-60 * ++age)));
        queries.insert(batch.last().key, session.prompts);
    }
    // Its prompt would match "go", but an automated session is not listed. It has to be missing
    // from both answers and is not part of the counts below.
    DiscoveredSession automated = discovered(QStringLiteral("claude:automated"));
    automated.origin = SessionOrigin::automated;
    batch.append(automated);
    queries.insert(automated.key, {UserQuery(0, QStringLiteral("go go"))});
    applyBatch(batch, {chunk(QStringLiteral("claude:history"), QuerySource::Kind::sharedHistory,
                             QueryChunk::Mode::replaceAll, queries)});
    // Stored last and first in its session's order.
    exec("INSERT INTO session_queries (session_id, seq, text, text_folded)\n"
         "SELECT id, -1, 'go sooner', 'go sooner' FROM sessions WHERE session_key = 'claude:order'");

    // The scan as one statement: every prompt's folded text through LIKE.
    const auto likeScan = [&](const SearchQuery& query, int limit) {
        // One LIKE for each term, all on the same row: a session counts only if a single prompt
        // holds every word. The terms of these cases contain no % or _, which LIKE would read as
        // wildcards.
        std::string likes;
        store::SQLArguments arguments;
        for (const QString& term : query.terms()) {
            likes += likes.empty() ? "q.text_folded LIKE ?" : " AND q.text_folded LIKE ?";
            arguments.emplace_back(QLatin1Char('%') + term + QLatin1Char('%'));
        }
        // Bound last, because the LIMIT stands behind all the LIKE conditions in the statement.
        arguments.emplace_back(limit);
        return pool()->readNow([&](SQLite::Database& db) {
            // The inner query picks the prompt with the lowest seq that holds all words, so each
            // session gives at most one row and the outer LIMIT counts sessions.
            SQLite::Statement statement(
                db, "SELECT s.session_key, q.text FROM sessions s\n"
                    "CROSS JOIN session_queries q ON q.id = (\n"
                    "  SELECT q.id FROM session_queries q WHERE q.session_id = s.id AND " +
                        likes + "\n  ORDER BY q.seq LIMIT 1)\n" + SessionSQL::joins() + "\nWHERE " +
                        SessionSQL::listed() + "\nORDER BY s.last_activity_at DESC\nLIMIT ?");
            store::bindAll(statement, arguments);
            QList<std::pair<QString, QString>> rows;
            while (statement.executeStep())
                rows.append({store::text(statement, 0),
                             SearchQuery::snippet(store::text(statement, 1), query.terms(), 160).first});
            return rows;
        });
    };
    const auto walked = [&](const SearchQuery& query, int limit) {
        const QList<SearchHit> hits = pool()->readNow([&](SQLite::Database& db) {
            return query.matchQueries(db, limit, std::nullopt, std::nullopt, std::nullopt);
        });
        QList<std::pair<QString, QString>> rows;
        for (const SearchHit& hit : hits)
            rows.append({hit.id().rawValue(), hit.snippet.value_or(QStringLiteral("<none>"))});
        return rows;
    };

    // "go" is in five sessions, since "GÖDEL" folded also starts with it. "o g" is two words in
    // any order, so all six match, claude:inside already by "nothing". "go fi" finds "a LOGO fix"
    // and "go first", while "go first" finds only the latter.
    const struct {
        const char* typed;
        int found;
    } cases[] = {{"go", 5},       {"GO", 5},    {"og", 2}, {"o g", 6}, {"ub", 1},   {"\u00fcb g\u00f6", 1},
                 {"go first", 1}, {"go fi", 2}, {"fi", 2}, {"qz", 0},  {"go qz", 0}};
    for (const auto& c : cases) {
        const SearchQuery query = SearchQuery::make(QString::fromUtf8(c.typed), storeNow);
        // Each case must hold at least one short word, or it would not test the scan. "go first"
        // qualifies through "go".
        ASSERT_FALSE(query.shortTerms().isEmpty()) << c.typed;
        const auto expected = likeScan(query, 80);
        // The number is checked on its own, so that two answers that are both wrongly empty do not
        // pass as equal.
        EXPECT_EQ(expected.size(), c.found) << c.typed;
        EXPECT_EQ(walked(query, 80), expected) << c.typed;
        // With a limit of 2 the matcher may stop after the second hit, and those two must still be
        // the newest.
        EXPECT_EQ(walked(query, 2), likeScan(query, 2)) << c.typed;
    }
    // claude:order is the fourth newest with a match, hence index 3. Its prompt with seq -1 was
    // stored after the others but comes first in the session, so its text is the one shown.
    EXPECT_EQ(walked(SearchQuery::make(QStringLiteral("go"), storeNow), 80)[3],
              std::pair(QStringLiteral("claude:order"), QStringLiteral("go sooner")));
}

// A scan of short words stops once the hits it holds fill the answer with ranks no later session can
// reach: every answer is the head of the one that takes every match, with threads folded to one hit,
// sessions of equal activity and names that rank above any prompt.
TEST_F(SearchTest, AShortWordScanThatStopsEarlyGivesTheWholeAnswersHead) {
    // Builds sessions with ties, threads and titles on purpose, takes the answer with a large
    // limit as the truth, and expects every smaller limit to give exactly its beginning. Stopping
    // one session too early would show as a missing or exchanged hit.
    QList<DiscoveredSession> batch;
    QHash<SessionKey, QList<UserQuery>> queries;
    // Dividing i by 2 makes the pairs: 0 and 1 are 600 seconds old, 2 and 3 are 4200.
    for (int i = 0; i < 40; ++i) {
        // Pairs of equal activity; the newest six are one thread, then threads of two.
        DiscoveredSession session = discovered(QStringLiteral("claude:s%1").arg(i, 2, 10, QLatin1Char('0')),
                                               storeNow.addingSeconds(-600 - 3600.0 * (i / 2)));
        // The first six share one thread. After that every third session gets a thread by i / 6,
        // so 6 and 9 are in c1 and 12 and 15 in c2. The others stand alone.
        if (i < 6)
            session.conversationID = QStringLiteral("newest");
        else if (i % 3 == 0)
            session.conversationID = QStringLiteral("c%1").arg(i / 6);
        // This gives titles to 3, 10, 17, 24, 31 and 38, the six names that rank above the
        // prompts.
        if (i % 7 == 3) session.providerTitle = QStringLiteral("go title %1").arg(i);
        batch.append(session);
        // Older sessions more than a year ago rank alike.
        if (i >= 34) batch.last().lastActivityAt = storeNow.addingSeconds(-86400.0 * (400 + i % 2));
        // Every fifth session, 4, 9, 14 and so on, has no prompt with "go". Number 24 is one of
        // them and also has a title, so it is found for "go" by its name alone, far behind the
        // newest prompts in age.
        queries.insert(session.key,
                       {UserQuery(0, QStringLiteral("nothing")),
                        UserQuery(1, i % 5 == 4 ? QStringLiteral("no") : QStringLiteral("go %1").arg(i))});
    }
    // The newest: two sessions of equal activity, the later by key in a thread whose newer segment holds
    // no match, so that its hit, shown by that segment, comes first.
    const struct {
        // claude:t-a and claude:t-b are equally old, and both match. claude:t-b shares a thread
        // with the newer claude:t-new, which does not match but is the segment shown for the
        // thread.
        const char* key;
        double age;
        std::optional<QString> conversation;
        const char* prompt;
    } tie[] = {{"claude:t-new", 60, QStringLiteral("tie"), "nothing here"},
               {"claude:t-a", 120, std::nullopt, "go a"},
               {"claude:t-b", 120, QStringLiteral("tie"), "go b"}};
    for (const auto& t : tie) {
        batch.append(discovered(QString::fromLatin1(t.key), storeNow.addingSeconds(-t.age)));
        batch.last().conversationID = t.conversation;
        queries.insert(batch.last().key, {UserQuery(0, QString::fromLatin1(t.prompt))});
    }
    applyBatch(batch, {chunk(QStringLiteral("claude:history"), QuerySource::Kind::sharedHistory,
                             QueryChunk::Mode::replaceAll, queries)});
    // Six names rank above every prompt; the thread's hit is the seventh.
    EXPECT_EQ(keysOf(search(QStringLiteral("go"), 7)).value(6), QStringLiteral("claude:t-new"));

    // One line for each hit with key, rank and snippet. Seventeen significant digits are enough to
    // tell any two doubles apart, so equal lines mean equal ranks.
    const auto described = [](const QList<SearchHit>& hits) {
        QStringList lines;
        for (const SearchHit& hit : hits)
            lines.append(QStringLiteral("%1 %2 %3")
                             .arg(hit.id().rawValue())
                             .arg(hit.rank, 0, 'g', 17)
                             .arg(hit.snippet.value_or(QString())));
        return lines;
    };
    for (const QString& typed : {QStringLiteral("go"), QStringLiteral("o"), QStringLiteral("go 3")}) {
        // 100 is more than all the sessions together, so nothing is cut off and this is the
        // complete answer.
        const QStringList whole = described(search(typed, 100));
        // Makes sure that most of the limits below really cut something off. Where the whole
        // answer is shorter than the limit, mid() gives all of it.
        ASSERT_GT(whole.size(), 8) << qPrintable(typed);
        for (int limit = 1; limit <= 12; ++limit)
            EXPECT_EQ(described(search(typed, limit)), whole.mid(0, limit))
                << qPrintable(typed) << " " << limit;
    }
}

// A session that holds a word hundreds of times takes one place: the nine that hold it once are found
// beside it, through every road a prompt search takes.
TEST_F(SearchTest, ASessionHoldingAWordManyTimesLeavesRoomForTheOthers) {
    // One session holds the word in 500 prompts and nine hold it once. If the limit of 10 were
    // applied to prompts instead of sessions, the heavy session would fill the whole answer.
    DiscoveryBatch batch;
    IngestionStore::ProjectsByFolder projects;
    QList<QueryChunk> chunks;
    QStringList expected;
    for (int i = 0; i < 10; ++i) {
        // The heavy session is the newest and its prompts the shortest: it ranks first on every road, then
        // the others, older and longer each.
        const QString raw = i == 0 ? QStringLiteral("claude:heavy") : QStringLiteral("claude:once%1").arg(i);
        expected.append(raw);
        DiscoveredSession session = discovered(raw, storeNow.addingSeconds(-3600.0 * i));
        // All ten share one folder, so the search narrowed to it must give the same hits as the
        // search over everything.
        session.workingDirectory = QStringLiteral("/src/all");
        projects.insert(*session.workingDirectory, ProjectRef{*session.workingDirectory});
        // The first prompt, which names the session, does not hold the word.
        QList<UserQuery> queries;
        // These prompts contain neither "needle" nor "ne", so they match on none of the roads.
        for (int q = 0; q < 40; ++q)
            queries.append(UserQuery(q, QStringLiteral("nothing to see %1").arg(q)));
        // Numbers start at 100, after the 40 prompts above. Number i gets " and more" i times, so
        // prompts grow from session to session while the sessions get older, and both push the
        // rank the same way.
        for (int q = 0; q < (i == 0 ? 500 : 1); ++q)
            queries.append(UserQuery(100 + q, i == 0 ? QStringLiteral("needle")
                                                     : QStringLiteral("a needle") +
                                                           QStringLiteral(" and more").repeated(i)));
        chunks.append(chunk(QStringLiteral("claude:transcript:") + raw, QuerySource::Kind::transcript,
                            QueryChunk::Mode::replaceAll, {{session.key, queries}}));
        batch.sessions.append(session);
    }
    batch.queryChunks = chunks;
    runTask(store->apply(std::move(batch), ProviderInstance::local(ProviderID::claudeCode),
                         std::move(projects), std::nullopt));
    const std::optional<ProjectKey> folder = ProjectKey::local(QStringLiteral("/src/all"));

    // The ranks must fall strictly from hit to hit, not only the keys be in order. With equal
    // ranks the order could come from a tie-break and would prove little.
    const auto check = [&](const char* road, const QString& text, const std::optional<ProjectKey>& in) {
        const QList<SearchHit> hits = search(text, 10, in);
        EXPECT_EQ(keysOf(hits), expected) << road;
        for (qsizetype i = 1; i < hits.size(); ++i)
            EXPECT_GT(hits[i - 1].rank, hits[i].rank) << road << " " << i;
    };
    check("index", QStringLiteral("needle"), std::nullopt);
    check("index in a folder", QStringLiteral("needle"), folder);
    check("scan of a short word", QStringLiteral("ne"), std::nullopt);
    check("scan in a folder", QStringLiteral("ne"), folder);
    // Kept records, read from the database and then from memory.
    store = std::make_unique<SQLiteSessionStore>(store->database(), clock,
                                                 store::KeptPhraseLimits{.commonMatches = 100});
    // The word stands in 500 + 9 = 509 prompts, above the limit of 100 set here, so this search is
    // what causes the phrase to be kept.
    search(QStringLiteral("needle"));
    // The record is built apart from the answer to the search. Without waiting for it, the count
    // below could be taken before the row is marked as built.
    runTask(store->keptPhrases().settled());
    EXPECT_EQ(count("SELECT count(*) FROM kept_phrases WHERE built = 1"), 1);
    // The same checks run twice because the first round can leave the record in memory for the
    // second. Waiting at the end of a round keeps unfinished work from reaching into the next.
    for (int round = 0; round < 2; ++round) {
        check("kept", QStringLiteral("needle"), std::nullopt);
        check("kept in a folder", QStringLiteral("needle"), folder);
        runTask(store->keptPhrases().settled());
    }
}

// Signs with a meaning in SQL, LIKE or full-text expressions are typed as part of ordinary words.
// They must neither break the statement nor widen the match.
TEST_F(SearchTest, WordsHoldingQuotesPercentAndUnderscoreAreSafe) {
    indexed(QStringLiteral("claude:q"), QStringLiteral("rename 100%_of \"the\" cafés"));
    indexed(QStringLiteral("claude:other"), QStringLiteral("nothing like it"));
    // The prompt has the quotes around another word and writes "cafés" with an accent. It is found
    // all the same, and the second session is not, so % and _ did not act as wildcards.
    EXPECT_EQ(keysOf(search(QStringLiteral("\"cafes\" 100%_"))), QStringList{"claude:q"});
    // Taken as words this asks for "or", which neither prompt holds. Read as a condition it would
    // have matched every session.
    EXPECT_EQ(keysOf(search(QStringLiteral("' OR 1=1 --"))), QStringList());
}

// Four sessions hold the word, but only one is listed. The others are automated, without their
// folder, or marked deleted.
TEST_F(SearchTest, UnlistedSessionsAreNeverFound) {
    indexed(QStringLiteral("claude:listed"), QStringLiteral("needle here"));
    DiscoveredSession automated = indexed(QStringLiteral("claude:auto"), QStringLiteral("needle there"));
    automated.origin = SessionOrigin::automated;
    DiscoveredSession missing = indexed(QStringLiteral("claude:missing"), QStringLiteral("needle moved"));
    missing.availability = SessionAvailability::folderMissing;
    // Applied without prompts: the sessions change their state and keep the prompts stored before.
    // The last line relies on that when claude:missing is found again.
    applyBatch({automated, missing});
    indexed(QStringLiteral("claude:deleted"), QStringLiteral("needle gone"));
    runTask(store->markTranscriptsDeleted({key(QStringLiteral("claude:deleted"))}));
    EXPECT_EQ(keysOf(search(QStringLiteral("needle"))), QStringList{"claude:listed"});
    // A folder chosen by the person takes the place of the missing one, so the session is listed
    // again although its availability has not changed.
    exec("INSERT INTO session_user (session_key, project_override) VALUES ('claude:missing', '/elsewhere')");
    EXPECT_EQ(keysOf(search(QStringLiteral("needle"))), (QStringList{"claude:listed", "claude:missing"}));
}

// Three sessions of one conversation give a single hit. The segment that matched and the segment
// that is shown can be different ones.
TEST_F(SearchTest, AThreadGivesOneHitShownByItsNewestUnarchivedSegment) {
    indexed(QStringLiteral("claude:t1"), QStringLiteral("thread needle one"), storeNow.addingSeconds(-300),
            {}, QStringLiteral("conv"));
    indexed(QStringLiteral("claude:t2"), QStringLiteral("thread needle needle"), storeNow.addingSeconds(-200),
            {}, QStringLiteral("conv"));
    indexed(QStringLiteral("claude:t3"), QStringLiteral("no match"), storeNow.addingSeconds(-100), {},
            QStringLiteral("conv"));
    QList<SearchHit> hits = search(QStringLiteral("needle"));
    ASSERT_EQ(hits.size(), 1);
    // claude:t3 holds no match itself but is the newest. The snippet checked next therefore comes
    // from the prompt of an older segment.
    EXPECT_EQ(hits[0].id().rawValue(), QStringLiteral("claude:t3"));
    EXPECT_TRUE(hits[0].snippet->contains(QStringLiteral("needle")));

    exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:t3', 1)");
    hits = search(QStringLiteral("needle"));
    ASSERT_EQ(hits.size(), 1);
    // With claude:t3 archived, the next newest segment, claude:t2, stands for the thread.
    EXPECT_EQ(hits[0].id().rawValue(), QStringLiteral("claude:t2"));
}

// The store is a plain value over the pool: an answer on its way when the store goes still comes.
TEST_F(SearchTest, ASearchUnderWayOutlivesTheStore) {
    indexed(QStringLiteral("claude:t1"), QStringLiteral("needle one"), storeNow.addingSeconds(-200), {},
            QStringLiteral("conv"));
    indexed(QStringLiteral("claude:t2"), QStringLiteral("needle two"), storeNow.addingSeconds(-100), {},
            QStringLiteral("conv"));
    // The task is started here and awaited only after the store is gone. For that to work, what is
    // left of the search must hold its own share of the database and not reach back into the store
    // object.
    QCoro::Task<QList<SearchHit>> pending = store->search(QStringLiteral("needle"), 10, std::nullopt);
    store.reset();
    EXPECT_EQ(keysOf(runTask(std::move(pending))), QStringList{"claude:t2"});
}

// indexed() gave the sessions the folders /src/in and /src/out. The folder that counts is the one
// chosen by the person, if there is one, and otherwise the session's own.
TEST_F(SearchTest, FolderNarrowsToSessionsCountingUnderIt) {
    indexed(QStringLiteral("claude:in"), QStringLiteral("shared words"));
    indexed(QStringLiteral("claude:out"), QStringLiteral("shared words"));
    EXPECT_EQ(keysOf(search(QStringLiteral("shared"), 10, ProjectKey::local(QStringLiteral("/src/in")))),
              QStringList{"claude:in"});
    // The override moves claude:out under /src/in without touching its working directory, so both
    // sessions now count there.
    exec("INSERT INTO session_user (session_key, project_override) VALUES ('claude:out', '/src/in')");
    EXPECT_EQ(search(QStringLiteral("shared"), 10, ProjectKey::local(QStringLiteral("/src/in"))).size(), 2);
}

// The name of a computer is searched like a session's name. The session itself mentions "Büro"
// nowhere.
TEST_F(SearchTest, MachineNameFindsItsSessions) {
    exec("INSERT INTO machines (id, identity, name, destination, icon, added_at) "
         "VALUES ('0123456789ab', 'id', 'Büro Box', 'box', 'desktop', 0)");
    const ProviderInstance remote{MachineID::fromRaw(QStringLiteral("0123456789ab")), ProviderID::claudeCode};
    DiscoveredSession there = discovered(QStringLiteral("claude:r1@0123456789ab"));
    const SessionKey thereKey = there.key;
    DiscoveryBatch batch;
    batch.sessions = {there};
    // The source key starts with the machine's id, which keeps this shared history apart from the
    // local one called claude:history.
    QueryChunk prompts =
        chunk(QStringLiteral("0123456789ab/claude:history"), QuerySource::Kind::sharedHistory,
              QueryChunk::Mode::append, {{thereKey, {UserQuery(0, QStringLiteral("deploy it"))}}});
    batch.queryChunks = {prompts};
    // Applied for the remote instance, matching the machine in the session's key. indexed() would
    // have filed it under this computer.
    runTask(store->apply(batch, remote, {}, std::nullopt));
    indexed(QStringLiteral("claude:here"), QStringLiteral("deploy it too"));

    QList<SearchHit> hits = search(QStringLiteral("buro"));
    ASSERT_EQ(keysOf(hits), QStringList{"claude:r1@0123456789ab"});
    // A match by the computer's name gives 800, below the 1100 of a title that contains the words,
    // for a session just as recent.
    EXPECT_DOUBLE_EQ(hits[0].rank, 800);
    // The two words are found in different places: "bür" at the start of the computer's name,
    // "deploy" in the session's own text. The local session has only the second.
    EXPECT_EQ(keysOf(search(QStringLiteral("bür deploy"))).first(), QStringLiteral("claude:r1@0123456789ab"));
}

// The prompt matcher against the plain joined query it stands for: every match joined to its session,
// filtered, ordered by bm25 and then by prompt id. The best-ranked prompts belong to unlisted sessions,
// so the matcher has to look past its first window of index matches.
TEST_F(SearchTest, PromptMatchesEqualThePlainRankedJoinWhenTheBestAreUnlisted) {
    // Of 200 sessions every fifth is listed, which makes 40. A matcher that took only the first
    // few index matches and filtered them afterwards would return too little or nothing.
    DiscoveryBatch batch;
    QueryChunk prompts = chunk(QStringLiteral("claude:history"), QuerySource::Kind::sharedHistory,
                               QueryChunk::Mode::replaceAll, {});
    IngestionStore::ProjectsByFolder projects;
    for (int i = 0; i < 200; ++i) {
        DiscoveredSession session = discovered(QStringLiteral("claude:s%1").arg(i, 3, 10, QLatin1Char('0')),
                                               storeNow.addingSeconds(-3600.0 * i));
        const bool listed = i % 5 == 0;
        // Short prompts holding the word twice rank best; they go to unlisted sessions.
        if (!listed) session.availability = SessionAvailability::folderMissing;
        // Every tenth session goes to /src/a, and all 20 of these are listed. The limit of 50 in
        // that folder is therefore more than there is to find.
        session.workingDirectory = i % 10 == 0 ? QStringLiteral("/src/a") : QStringLiteral("/src/b");
        projects.insert(*session.workingDirectory, ProjectRef{*session.workingDirectory});
        // The listed prompts differ only in having 0, 1 or 2 letters x, so many of them get the
        // same bm25 value and their order rests on the prompt id. The accent checks that "Needle"
        // finds the folded word.
        const QString text =
            listed ? QStringLiteral("a n\u00e9edle and %1 more words").arg(QString(i % 3, QLatin1Char('x')))
                   : QStringLiteral("needle needle");
        prompts.queries.insert(session.key, {UserQuery(0, text), UserQuery(1, QStringLiteral("no match"))});
        batch.sessions.append(session);
    }
    batch.queryChunks = {prompts};
    runTask(store->apply(std::move(batch), ProviderInstance::local(ProviderID::claudeCode),
                         std::move(projects), std::nullopt));

    // Both helpers type the word with a capital letter and pass the same limit and folder, so each
    // case differs only in who answers it.
    const auto plain = [&](int limit, const std::optional<ProjectKey>& folder) {
        return plainRanked(QStringLiteral("Needle"), limit, {.folder = folder});
    };
    const auto matched = [&](int limit, const std::optional<ProjectKey>& folder) {
        return matchedRanked(QStringLiteral("Needle"), limit, {.folder = folder});
    };

    const std::optional<ProjectKey> folderA = ProjectKey::local(QStringLiteral("/src/a"));
    // 160 unlisted prompts rank above the 40 listed ones, which tie in threes.
    for (const auto& [limit, folder] :
         std::vector<std::pair<int, std::optional<ProjectKey>>>{{1, std::nullopt},
                                                                {7, std::nullopt},
                                                                {25, std::nullopt},
                                                                {40, std::nullopt},
                                                                {100, std::nullopt},
                                                                {6, folderA},
                                                                {50, folderA}}) {
        const auto expected = plain(limit, folder);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(matched(limit, folder), expected) << limit;
    }
    // Makes sure of the setup: with a limit above the number of listed sessions the plain query
    // gives exactly those 40.
    EXPECT_EQ(plain(100, std::nullopt).size(), 40);
    const QStringList found = keysOf(search(QStringLiteral("needle"), 3));
    ASSERT_EQ(found.size(), 3);
    // "claude:s" has eight characters, so mid(8) leaves the number: claude:s015 gives 15. Only
    // multiples of five are listed.
    for (const QString& key : found)
        EXPECT_EQ(key.mid(8).toInt() % 5, 0) << qPrintable(key);
}

// Narrowed to a folder or a person's project, a word in thousands of prompts is ranked once over the
// narrowing's own prompts (or, for a broad narrowing, in wide windows): the hits are still those of the
// plain joined query.
TEST_F(SearchTest, NarrowedCommonWordsEqualThePlainRankedJoin) {
    // The typed words stand in every prompt, so the index alone hardly narrows anything down.
    // Folder and project decide which of the many matches count.
    DiscoveryBatch batch;
    QueryChunk prompts = chunk(QStringLiteral("claude:history"), QuerySource::Kind::sharedHistory,
                               QueryChunk::Mode::replaceAll, {});
    IngestionStore::ProjectsByFolder projects;
    for (int i = 0; i < 80; ++i) {
        DiscoveredSession session = discovered(QStringLiteral("claude:c%1").arg(i, 2, 10, QLatin1Char('0')),
                                               storeNow.addingSeconds(-3600.0 * i));
        // Leaves 11 of the 80 sessions unlisted, 10 of them in /src/most. That folder then has 58
        // listed sessions, while all four in /src/few are listed.
        if (i % 7 == 3) session.availability = SessionAvailability::folderMissing;
        // Four sessions in /src/few, eight in /src/rest, the others (most prompts) in /src/most.
        session.workingDirectory = i % 20 == 1   ? QStringLiteral("/src/few")
                                   : i % 10 == 5 ? QStringLiteral("/src/rest")
                                                 : QStringLiteral("/src/most");
        projects.insert(*session.workingDirectory, ProjectRef{*session.workingDirectory});
        QList<UserQuery> queries;
        // The filling runs from 0 to 22 letters x and starts at another length in each session: 7
        // for i = 1, 12 for i = 5. Lengths repeat many times, within sessions and across them,
        // which gives many equal ranks for the prompt id to settle.
        for (int q = 0; q < 80; ++q)
            queries.append(UserQuery(
                q, QStringLiteral("common %1 word").arg(QString((i * 7 + q) % 23, QLatin1Char('x')))));
        prompts.queries.insert(session.key, queries);
        batch.sessions.append(session);
    }
    batch.queryChunks = {prompts};
    runTask(store->apply(std::move(batch), ProviderInstance::local(ProviderID::claudeCode),
                         std::move(projects), std::nullopt));
    // The project has two members from different folders, c05 from /src/rest and c40 from
    // /src/most, so no folder condition could stand in for it.
    const UserProjectID mine{QStringLiteral("mine")};
    exec("INSERT INTO user_projects (id, name, created_at) VALUES ('mine', 'Mine', '2026-01-01 "
         "00:00:00.000')");
    exec("INSERT INTO user_project_members (project_id, session_key, member, since) VALUES "
         "('mine', 'claude:c05', 1, '2026-01-01 00:00:00.000'), ('mine', 'claude:c40', 1, '2026-01-01 "
         "00:00:00.000')");
    // 80 sessions with 80 prompts each make 6400. The check fails if someone makes the data
    // smaller and it no longer is large enough for what this test is about.
    ASSERT_GT(count("SELECT count(*) FROM session_queries"), 4096);

    const std::pair<const char*, Narrowed> narrowings[] = {
        {"few", {.folder = ProjectKey::local(QStringLiteral("/src/few"))}},
        {"most", {.folder = ProjectKey::local(QStringLiteral("/src/most"))}},
        {"project", {.project = mine}},
    };
    // The limits go from a single hit to 400, more than the listed sessions of any narrowing. The
    // folder "few" has only four to give, so from a limit of 7 on its answer is all of them.
    for (const auto& [name, narrowing] : narrowings)
        for (const int limit : {1, 7, 80, 400}) {
            const auto expected = plainRanked(QStringLiteral("common word"), limit, narrowing);
            ASSERT_FALSE(expected.isEmpty()) << name;
            EXPECT_EQ(matchedRanked(QStringLiteral("common word"), limit, narrowing), expected)
                << name << limit;
        }
}

// A word in the names of many sessions whose best are unlisted: the names are ranked alone in windows that
// widen until enough pass, and the sessions are those of the plain joined query, ties by session id.
TEST_F(SearchTest, NameMatchesEqualThePlainRankedJoinWhenTheBestAreUnlisted) {
    // The counterpart for names of the test on unlisted prompts: 20 of 100 sessions are listed,
    // and the 80 others have the better ranking titles.
    DiscoveryBatch batch;
    QueryChunk prompts = chunk(QStringLiteral("claude:history"), QuerySource::Kind::sharedHistory,
                               QueryChunk::Mode::replaceAll, {});
    IngestionStore::ProjectsByFolder projects;
    for (int i = 0; i < 100; ++i) {
        DiscoveredSession session = discovered(QStringLiteral("claude:n%1").arg(i, 3, 10, QLatin1Char('0')),
                                               storeNow.addingSeconds(-3600.0 * i));
        const bool listed = i % 5 == 0;
        // Automated sessions are used here instead of ones with a missing folder, so the folders
        // themselves stay valid for the narrowed cases.
        if (!listed) session.origin = SessionOrigin::automated;
        // Short names holding the word twice rank best; the listed ones tie in threes.
        session.providerTitle =
            listed ? QStringLiteral("a needle and %1 more").arg(QString(i % 3, QLatin1Char('x')))
                   : QStringLiteral("needle needle");
        // /src/a holds ten listed sessions and ten unlisted ones that rank above them.
        session.workingDirectory = i % 10 <= 1 ? QStringLiteral("/src/a") : QStringLiteral("/src/b");
        projects.insert(*session.workingDirectory, ProjectRef{*session.workingDirectory});
        // The prompt does not hold the word. A session without a title would be named by its first
        // prompt, but all of these have one.
        prompts.queries.insert(session.key, {UserQuery(0, QStringLiteral("hello"))});
        batch.sessions.append(session);
    }
    batch.queryChunks = {prompts};
    runTask(store->apply(std::move(batch), ProviderInstance::local(ProviderID::claudeCode),
                         std::move(projects), std::nullopt));

    const SearchQuery query = SearchQuery::make(QStringLiteral("needle"), storeNow);
    const auto plain = [&](int limit, const std::optional<ProjectKey>& folder) {
        const SearchQuery::Narrowing narrowed = SearchQuery::narrowing(std::nullopt, folder, std::nullopt);
        // The order of the arguments follows the statement: the MATCH expression, the conditions
        // of the narrowing, the limit.
        store::SQLArguments arguments{query.metadataExpression()};
        arguments.insert(arguments.end(), narrowed.arguments.begin(), narrowed.arguments.end());
        // Here the limit can be part of the statement: a session has one row in meta_fts, found by
        // its id, so rows and sessions are the same number.
        arguments.emplace_back(limit);
        return pool()->readNow([&](SQLite::Database& db) {
            SQLite::Statement statement(
                db,
                std::string("SELECT s.session_key FROM meta_fts JOIN sessions s ON s.id = meta_fts.rowid\n"
                            "LEFT JOIN projects p ON p.id = s.project_id\n"
                            "LEFT JOIN session_user u ON u.session_key = s.session_key\n"
                            "WHERE meta_fts MATCH ?\n  AND ") +
                    SessionSQL::listed() + "\n  " + narrowed.sql +
                    "\nORDER BY bm25(meta_fts), s.id\nLIMIT ?");
            store::bindAll(statement, arguments);
            QStringList keys;
            while (statement.executeStep())
                keys.append(store::text(statement, 0));
            return keys;
        });
    };
    // Only the keys are compared, in order. Equal bm25 values are settled by the session id, and
    // the matcher has to keep to that even when it finds its hits in several windows.
    const auto matched = [&](int limit, const std::optional<ProjectKey>& folder) {
        return keysOf(pool()->readNow([&](SQLite::Database& db) {
            return query.matchMetadata(db, limit, std::nullopt, folder, std::nullopt);
        }));
    };
    const std::optional<ProjectKey> folderA = ProjectKey::local(QStringLiteral("/src/a"));
    for (const auto& [limit, folder] :
         std::vector<std::pair<int, std::optional<ProjectKey>>>{{1, std::nullopt},
                                                                {7, std::nullopt},
                                                                {20, std::nullopt},
                                                                {50, std::nullopt},
                                                                {4, folderA},
                                                                {20, folderA}}) {
        const QStringList expected = plain(limit, folder);
        // Without a folder 20 sessions are listed, in /src/a 10. This catches a plain query that
        // is itself too short before the matcher is measured against it.
        ASSERT_EQ(expected.size(), std::min(limit, folder ? 10 : 20)) << limit;
        EXPECT_EQ(matched(limit, folder), expected) << limit;
    }
}

// Three cases: a text that fits whole, a match far inside a long text, and a match near its start.
TEST(SearchSnippet, WindowAroundTheFirstMatch) {
    const QString shortText = QStringLiteral("a short Prompt");
    auto [text, highlights] = SearchQuery::snippet(shortText, {QStringLiteral("prompt")}, 160);
    EXPECT_EQ(text, shortText);
    ASSERT_EQ(highlights.size(), 1);
    // The end of a range is exclusive: "Prompt" starts at 8 and has six letters, which gives 14. A
    // text shorter than the window is returned as it is, with its own capitals.
    EXPECT_EQ(highlights[0], (TextRange{8, 14}));

    QString longText;
    for (int i = 0; i < 700; ++i)
        longText.append(QChar(u'a' + i % 26));
    longText.replace(500, 6, QStringLiteral("NEEDLE"));
    auto [excerpt, marks] = SearchQuery::snippet(longText, {QStringLiteral("needle")}, 160);
    // The match is at 500 and the window of 160 starts at 447, so 53 characters come before it.
    // The sign for left-out text on each side is added to the 160.
    EXPECT_EQ(excerpt, QChar(0x2026) + longText.mid(447, 160) + QChar(0x2026));
    ASSERT_EQ(marks.size(), 1);
    // Marks count in the finished snippet, including the sign in front: 1 + 53 = 54, and six
    // letters further is 60.
    EXPECT_EQ(marks[0], (TextRange{54, 60}));

    // The match is at 10, with fewer than 53 characters before it. The window then starts at the
    // beginning of the text and needs no sign there, but 716 characters still do not fit and the
    // end is cut.
    auto [early, _] = SearchQuery::snippet(longText.mid(0, 10) + QStringLiteral("needle") + longText,
                                           {QStringLiteral("needle")}, 160);
    EXPECT_FALSE(early.startsWith(QChar(0x2026)));
    EXPECT_TRUE(early.endsWith(QChar(0x2026)));
}

// The words typed are marked where the prompt holds them as words: a one-letter word is not marked inside
// every other word, and a word cut in the snippet's window is judged by the whole prompt.
TEST(SearchSnippet, MarksTheTermsWhereTheyStandAsWords) {
    const QString prompt = QStringLiteral("Please add a check that the data does run again");
    const QStringList terms = SearchText::words(QStringLiteral("please a again check does run"));
    const auto [text, highlights] = SearchQuery::snippet(prompt, terms, 160);
    QStringList marked;
    for (const TextRange& range : highlights)
        marked.append(text.mid(range.start, range.length()));
    // The marks follow the order of the text, not that of the typed words. "a" is marked once,
    // where it stands alone, and not in "add", "that" or "data".
    EXPECT_EQ(marked, (QStringList{"Please", "a", "check", "does", "run", "again"}));

    QString longPrompt = QStringLiteral("needle ");
    for (int i = 0; i < 40; ++i)
        longPrompt += QStringLiteral("data and ");
    // The word "a" stands alone only here, at 7 + 40 * 9 = 367, far outside a window of 60 around
    // "needle". Inside the window the letter occurs only within "data" and "and".
    longPrompt += QStringLiteral("a plan");
    const auto [cut, marks] = SearchQuery::snippet(longPrompt, {QStringLiteral("needle"), QStringLiteral("a")}, 60);
    ASSERT_TRUE(cut.endsWith(QChar(0x2026)));
    ASSERT_EQ(marks.size(), 1) << "the window holds no word \"a\" of its own";
    EXPECT_EQ(cut.mid(marks[0].start, marks[0].length()), QStringLiteral("needle"));

    // The window ends inside "tested": the "test" it leaves is no word of its own.
    const QString cutInWord =
        QStringLiteral("needle then a real test and some more words to fill it, tested again and more");
    const auto [ended, endedMarks] =
        SearchQuery::snippet(cutInWord, {QStringLiteral("needle"), QStringLiteral("test")}, 60);
    // Confirms that the cut falls where the test needs it: "tested" starts at 56, so a window of
    // 60 keeps exactly its first four letters.
    ASSERT_TRUE(ended.endsWith(QStringLiteral("test") + QChar(0x2026))) << ended.toStdString();
    QStringList shown;
    for (const TextRange& range : endedMarks)
        shown.append(QString::number(range.start) + ":" + ended.mid(range.start, range.length()));
    // The real "test" at 19 is marked, the remainder at 56 is not. Judging by the snippet alone
    // would have marked both.
    EXPECT_EQ(shown, (QStringList{"0:needle", "19:test"}));
}
