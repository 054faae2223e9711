/*
 * Checks how prompts get their positions in a session and which source may hold it, how prompts
 * parked for a later session are replayed, and how they are read back. Most tests insert a bare
 * session row, run store::place on the writer and compare the rows as "position=text", along with
 * the first prompt, last prompt and source on the session. A placement writes at once unless a
 * PromptInserts object is alive on the same connection; then the rows wait for its write call. The
 * tests hold both ways to the same result, the full-text index included.
 */
#include "ListsTestSupport.h"

#include "CorvaneCore/Database/SQLDate.h"

#include <array>
#include <string>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace {

using Storable = store::StorableQuery;

class PromptPlacement : public ListsTest {
protected:
    // Runs one placement as a write of its own with no PromptInserts around it, so the rows are in
    // the table on return.
    void place(const QList<Storable>& queries, qint64 id, const QString& source, QuerySource::Kind kind,
               QueryChunk::Mode mode) {
        pool()->writeNow([&](SQLite::Database& db) { store::place(queries, id, source, kind, mode, db); });
    }

    // Gives each prompt as "seq=text" in order of position, so one comparison covers numbering,
    // order and text.
    QStringList stored(qint64 id) {
        return pool()->readNow([&](SQLite::Database& db) {
            SQLite::Statement statement(
                db, "SELECT seq, text FROM session_queries WHERE session_id = ? ORDER BY seq");
            store::bindAll(statement, {id});
            QStringList rows;
            while (statement.executeStep())
                rows.append(QString::number(statement.getColumn(0).getInt64()) + QLatin1Char('=') +
                            QString::fromStdString(statement.getColumn(1).getString()));
            return rows;
        });
    }

    // Puts a prompt straight into the waiting table. The mode is plain text and not the enum, so
    // that a test can store one the store does not know.
    void park(const QString& source, const QString& sessionKey, const QString& mode, qint64 seq,
              const QString& text, const QString& deferredAt = QStringLiteral("2026-03-01 10:00:00.000"),
              const QString& kind = QStringLiteral("transcript")) {
        exec("INSERT INTO deferred_queries (source_key, source_kind, session_key, mode, seq, text, "
             "text_folded, ts,\n"
             "  deferred_at) VALUES (?, ?, ?, ?, ?, ?, ?, NULL, ?)",
             {source, kind, sessionKey, mode, static_cast<std::int64_t>(seq), text, text.toLower(),
              deferredAt});
    }
};

TEST_F(PromptPlacement, AppendNumbersAfterTheHighestPositionInSequenceOrder) {
    const qint64 id = insert({.key = "claude:a"});
    // Each entry is sequence, text, folded text and an optional time.
    place({{0, "zero", "zero", {}}, {1, "one", "one", {}}, {2, "two", "two", {}}}, id, "t:a",
          QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll);
    // Given out of order on purpose. In an append the sequence numbers only sort the new prompts:
    // 5, 6 and 7 follow the highest stored position, 2, and so become 3, 4 and 5.
    place({{7, "seven", "seven", {}}, {5, "five", "five", {}}, {6, "six", "six", {}}}, id, "t:a",
          QuerySource::Kind::transcript, QueryChunk::Mode::append);
    EXPECT_EQ(stored(id), (QStringList{"0=zero", "1=one", "2=two", "3=five", "4=six", "5=seven"}));
    EXPECT_EQ(value("SELECT first_query FROM sessions WHERE id = ?", {id}), "zero");
    EXPECT_EQ(value("SELECT last_query FROM sessions WHERE id = ?", {id}), "seven");
}

TEST_F(PromptPlacement, TranscriptWinsOverSharedHistoryAndTheFirstHistoryKeepsTheSession) {
    const qint64 id = insert({.key = "claude:a"});
    // The session has no source yet, so the first history to place prompts becomes its holder.
    place({{0, "from history", "from history", {}}}, id, "history:1", QuerySource::Kind::sharedHistory,
          QueryChunk::Mode::append);
    EXPECT_EQ(value("SELECT query_source FROM sessions WHERE id = ?", {id}), "history:1");

    // A second shared history cannot overwrite the first.
    place({{0, "other history", "other history", {}}}, id, "history:2", QuerySource::Kind::sharedHistory,
          QueryChunk::Mode::replaceAll);
    EXPECT_EQ(stored(id), QStringList{"0=from history"});

    // A transcript ranks above a shared history: its replacement removes the history's row and
    // takes over query_source.
    place({{0, "from transcript", "from transcript", {}}}, id, "transcript:a", QuerySource::Kind::transcript,
          QueryChunk::Mode::replaceAll);
    EXPECT_EQ(stored(id), QStringList{"0=from transcript"});
    EXPECT_EQ(value("SELECT query_source FROM sessions WHERE id = ?", {id}), "transcript:a");

    // Once a transcript holds the session, even the history that held it before can no longer add
    // to it.
    place({{1, "late history", "late history", {}}}, id, "history:1", QuerySource::Kind::sharedHistory,
          QueryChunk::Mode::append);
    EXPECT_EQ(stored(id), QStringList{"0=from transcript"});
}

TEST_F(PromptPlacement, EmptyReplacementClearsAndClaimsTheSession) {
    const qint64 id = insert({.key = "claude:a"});
    place({{0, "x", "x", {}}}, id, "t:a", QuerySource::Kind::transcript, QueryChunk::Mode::append);
    // Replacing with nothing is not a no-op: it removes the row of t:a, sets the first prompt to
    // NULL and makes t:b the holder although it has no prompts.
    place({}, id, "t:b", QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll);
    EXPECT_TRUE(stored(id).isEmpty());
    EXPECT_EQ(value("SELECT first_query FROM sessions WHERE id = ?", {id}), "<null>");
    EXPECT_EQ(value("SELECT query_source FROM sessions WHERE id = ?", {id}), "t:b");
}

TEST_F(PromptPlacement, StoresEveryTextAsItsUTF8WhetherPlacedAloneOrWithOthers) {
    // Text and folded text one string or two, beyond ASCII, with a NUL inside, with a lone surrogate
    // (written as QString::toUtf8 writes it), empty, with and without a time.
    const QString plain = QStringLiteral("fix the parser");
    QString nul = QStringLiteral("before");
    // The NUL sits in the middle of 12 characters. Binding the text as a C string would store
    // "before" and lose the rest.
    nul += QChar(u'\0');
    nul += QStringLiteral("after");
    QString surrogate = QStringLiteral("half ");
    surrogate += QChar(0xD800);
    // A quarter of a second is exact in binary and in milliseconds, so rounding cannot spoil the
    // comparison of times.
    const Date at = Date::fromUnix(1700000000.25);
    const QList<Storable> queries{
        {0, plain, plain, at},
        {1, QStringLiteral("Fix The Parser"), QStringLiteral("fix the parser"), std::nullopt},
        {2, QStringLiteral("Caf\u00E9 \u65E5\u672C"), QStringLiteral("cafe \u65E5\u672C"), at},
        {3, nul, nul, std::nullopt},
        {4, surrogate, surrogate, at},
        {5, QString(), QString(), std::nullopt},
    };
    const auto rows = [&](qint64 id) {
        return pool()->readNow([&](SQLite::Database& db) {
            // Both columns must be of type text, which gives "texttext". A blob would change that
            // string, and a NULL in either column would make the whole expression NULL, so the
            // null QString in the last entry has to be stored as empty text.
            SQLite::Statement statement(db, "SELECT typeof(text) || typeof(text_folded), text, text_folded, ts\n"
                                            "FROM session_queries WHERE session_id = ? ORDER BY seq");
            store::bindAll(statement, {id});
            std::vector<std::array<std::string, 4>> read;
            // getString takes the column's byte length, so bytes after a NUL are compared too.
            while (statement.executeStep())
                read.push_back({statement.getColumn(0).getString(), statement.getColumn(1).getString(),
                                statement.getColumn(2).getString(),
                                statement.getColumn(3).isNull() ? "<null>" : statement.getColumn(3).getString()});
            return read;
        });
    };
    // Built from toUtf8 and not from literals, so the lone surrogate is expected in whatever form
    // Qt gives it.
    std::vector<std::array<std::string, 4>> expected;
    for (const Storable& query : queries)
        expected.push_back({"texttext", query.text.toUtf8().toStdString(), query.folded.toUtf8().toStdString(),
                            query.timestamp ? db::sqlDateText(*query.timestamp) : "<null>"});

    const qint64 alone = insert({.key = "claude:alone"});
    place(queries, alone, "t:alone", QuerySource::Kind::transcript, QueryChunk::Mode::append);
    EXPECT_EQ(rows(alone), expected);

    const qint64 together = insert({.key = "claude:together"});
    const qint64 other = insert({.key = "claude:other"});
    pool()->writeNow([&](SQLite::Database& db) {
        // It must exist before the first placement. The place calls are not handed it; they share
        // only the connection.
        store::PromptInserts inserts(db);
        store::place(queries, together, "t:together", QuerySource::Kind::transcript, QueryChunk::Mode::append, db);
        store::place(queries, other, "t:other", QuerySource::Kind::transcript, QueryChunk::Mode::append, db);
        // Waiting rows are inserted here, so this has to run inside the same write, after the last
        // placement.
        inserts.write();
    });
    EXPECT_EQ(rows(together), expected);
    EXPECT_EQ(rows(other), expected);
}

TEST_F(PromptPlacement, AutomatedRunsKeepTheOpeningAndNoSearchText) {
    const qint64 id = insert({.key = "claude:auto", .origin = "automated"});
    // 600 characters, of which an automated session keeps the first 500; the short prompt after it
    // is kept whole.
    const QString longText = QString(600, QLatin1Char('x'));
    // Folded text is passed for both prompts, but for an automated session it is stored empty, so
    // neither can be found by search.
    place({{0, longText, "folded", {}}, {1, "short é prompt", "short e prompt", {}}}, id, "t:auto",
          QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll);
    EXPECT_EQ(value("SELECT length(text) FROM session_queries WHERE session_id = ? AND seq = 0", {id}),
              "500");
    EXPECT_EQ(value("SELECT text FROM session_queries WHERE session_id = ? AND seq = 1", {id}),
              "short é prompt");
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_queries WHERE session_id = ? AND text_folded <> ''", {id}),
              0);
    // The double quotes make pro an FTS5 phrase. The second prompt contains it in "prompt", yet
    // nothing may match.
    EXPECT_EQ(count("SELECT COUNT(*) FROM queries_fts WHERE queries_fts MATCH '\"pro\"'"), 0);
}

TEST_F(PromptPlacement, ParkingLimitDropsTheOldestFirst) {
    pool()->writeNow([](SQLite::Database& db) {
        SQLite::Statement statement(
            db, "INSERT INTO deferred_queries (source_key, source_kind, session_key, mode,\n"
                "  seq, text, text_folded, deferred_at) VALUES ('s', 'transcript', 'claude:x',\n"
                "  'append', ?, 't', 't', ?)");
        // Five rows over the limit of 20000. Ids 20000 to 20004 carry January times and the others
        // February ones, so dropping by time removes those five, while dropping by id would remove
        // 0 to 4 and fail the last check.
        for (int i = 0; i < 20005; ++i) {
            // The five newest ids carry the oldest times.
            const QString at = i >= 20000 ? QStringLiteral("2026-01-01 00:00:00.000")
                                          : QStringLiteral("2026-02-01 00:00:00.000");
            store::bindAll(statement, {i, at});
            statement.exec();
            // A statement that has run must be reset before it can be bound again for the next
            // row.
            statement.reset();
        }
    });
    pool()->writeNow([](SQLite::Database& db) { store::enforceParkedQueryLimit(db); });
    EXPECT_EQ(count("SELECT COUNT(*) FROM deferred_queries"), 20000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deferred_queries WHERE seq >= 20000"), 0);
}

TEST_F(PromptPlacement, ReplayPlacesEachSourceAsAGroupAndKeepsUnusableRows) {
    // Two prompts of a history, one usable and one unusable row of a transcript, and one prompt
    // for a session that never appears.
    park("history:1", "claude:a", "append", 4, "history 'four' 100%_done", "2026-03-01 10:00:00.000",
         "sharedHistory");
    park("history:1", "claude:a", "append", 5, "history five", "2026-03-01 10:00:00.000", "sharedHistory");
    park("transcript:a", "claude:a", "replaceAll", 0, "transcript «zero»");
    park("transcript:a", "claude:a", "sideways", 1, "unknown mode");
    park("transcript:b", "claude:b", "append", 0, "no row yet");

    // The session row arrives after its prompts were parked. This insert bypasses the store, so
    // the replay has to be called by hand.
    const qint64 id = insert({.key = "claude:a", .firstQuery = std::nullopt});
    pool()->writeNow([](SQLite::Database& db) { store::drainDeferredQueries(db); });

    // The history group placed first; the transcript's replacement then took the session over.
    EXPECT_EQ(stored(id), QStringList{"0=transcript «zero»"});
    EXPECT_EQ(value("SELECT query_source FROM sessions WHERE id = ?", {id}), "transcript:a");
    // Of five parked rows three were used: both history prompts and the transcript's replacement.
    // The unknown mode and the prompt without a session stay parked and are not thrown away.
    EXPECT_EQ(count("SELECT COUNT(*) FROM deferred_queries"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deferred_queries WHERE mode = 'sideways'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deferred_queries WHERE session_key = 'claude:b'"), 1);
}

TEST_F(PromptPlacement, ReadsPromptsInOrderUpToTheLimit) {
    // The key holds a quote and the LIKE wildcards % and _, so it is matched correctly only as a
    // bound, literal value.
    const qint64 id = insert({.key = "claude:q'uote%_"});
    place({{0, "a \"quoted\" 50%_ prompt", "a quoted 50 prompt", storeNow},
           {1, "zweite Frage", "zweite frage", {}},
           {2, "third", "third", {}}},
          id, "t", QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll);
    // Two of three prompts, taken from the start of the session. The preview is the text as
    // written and the search text is its folded form.
    const QList<UserQuery> two = runTask(store->queries(key("claude:q'uote%_"), 2));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0].previewText(), "a \"quoted\" 50%_ prompt");
    EXPECT_EQ(two[0].searchText(), "a quoted 50 prompt");
    EXPECT_EQ(two[0].timestamp(), storeNow);
    EXPECT_EQ(two[1].sequence(), 1);
    // A limit of 0 means no prompts, not all of them. An unknown session gives an empty list as
    // well and is not an error.
    EXPECT_TRUE(runTask(store->queries(key("claude:q'uote%_"), 0)).isEmpty());
    EXPECT_TRUE(runTask(store->queries(key("claude:missing"), 5)).isEmpty());
}

// More prompts than one statement takes: every one stored in order, indexed for search, and the index
// still whole after the next read replaces them.
TEST_F(PromptPlacement, ManyPromptsAtOnceAreStoredInOrderAndIndexedEach) {
    const qint64 id = insert({.key = "claude:many"});
    // Builds the prompts from the highest sequence down, so a store that kept the order of arrival
    // would fail: for 9000 the list starts with 8999.
    const auto prompts = [](int count, const QString& word) {
        QList<Storable> queries;
        for (int i = count - 1; i >= 0; --i) {
            // Padded to five digits so that each number has the same length and a search for one
            // cannot match inside a longer one.
            const QString text = QStringLiteral("%1 number%2").arg(word).arg(i, 5, 10, QLatin1Char('0'));
            queries.append({i, text, text, {}});
        }
        return queries;
    };
    place(prompts(9000, "alpha"), id, "t:many", QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll);
    const QStringList rows = stored(id);
    // With 9000 rows in order of position, the row at index n must also carry position n, as the
    // samples below check.
    ASSERT_EQ(rows.size(), 9000);
    EXPECT_EQ(rows.first(), "0=alpha number00000");
    EXPECT_EQ(rows[4096], "4096=alpha number04096");
    EXPECT_EQ(rows.last(), "8999=alpha number08999");
    const auto matches = [&](const QString& phrase) {
        return count("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH ?", {phrase});
    };
    EXPECT_EQ(matches(QStringLiteral("\"alpha\"")), 9000);
    // Positions next to multiples of 4096. Exactly one match each shows that no prompt there was
    // lost or indexed twice.
    for (const char* number : {"\"number04095\"", "\"number04096\"", "\"number08192\""})
        EXPECT_EQ(matches(QLatin1String(number)), 1) << number;
    EXPECT_EQ(value("SELECT last_query FROM sessions WHERE id = ?", {id}), "alpha number08999");

    // A much smaller replacement: the 9000 old rows must leave the index as well as the table, so
    // "alpha" finds nothing afterwards.
    place(prompts(140, "beta"), id, "t:many", QuerySource::Kind::transcript, QueryChunk::Mode::replaceAll);
    EXPECT_EQ(stored(id).size(), 140);
    EXPECT_EQ(matches(QStringLiteral("\"alpha\"")), 0);
    EXPECT_EQ(matches(QStringLiteral("\"beta\"")), 140);
    // With rank 1 the FTS5 check also compares the index with the content table, and the command
    // fails if they differ. Counting matches alone would not reveal stale entries for other words.
    exec("INSERT INTO queries_fts(queries_fts, rank) VALUES ('integrity-check', 1)");
}

// Placements gathered in one transaction and inserted together give the rows, positions, first and last
// prompts, holders and search index that placing each at once gives, a session placed again while its
// rows wait included.
TEST_F(PromptPlacement, PromptsGatheredInATransactionEndAsPlacedOneByOne) {
    struct Step {
        const char* session;
        QList<Storable> queries;
        const char* source;
        QuerySource::Kind kind;
        QueryChunk::Mode mode;
    };
    using Kind = QuerySource::Kind;
    using Mode = QueryChunk::Mode;
    // For a, the append puts five and seven at positions 2 and 3, and the last replacement then
    // leaves only "0=apple anew". For b, history:2 is refused because history:1 holds the session,
    // and the final append turns sequence 3 into position 1. The steps alternate between the
    // sessions, so each is placed again while its earlier rows may still be waiting.
    const QList<Step> steps = {
        {"a", {{0, "zero apple", "zero apple", {}}, {1, "one apple", "one apple", {}}}, "t:a", Kind::transcript,
         Mode::replaceAll},
        {"b", {{0, "bee first", "bee first", {}}}, "history:1", Kind::sharedHistory, Mode::append},
        {"a", {{7, "seven apple", "seven apple", {}}, {5, "five apple", "five apple", {}}}, "t:a",
         Kind::transcript, Mode::append},
        {"b", {{0, "bee other", "bee other", {}}}, "history:2", Kind::sharedHistory, Mode::replaceAll},
        {"a", {{0, "apple anew", "apple anew", {}}}, "t:a", Kind::transcript, Mode::replaceAll},
        {"b", {{3, "bee last", "bee last", {}}}, "history:1", Kind::sharedHistory, Mode::append},
    };
    // Plays the same steps on a fresh pair of sessions. The prefix keeps the keys of the two runs
    // apart, as both use one database.
    const auto run = [&](const QString& prefix, bool gathered) {
        QHash<QString, qint64> ids;
        for (const char* name : {"a", "b"})
            ids.insert(QLatin1String(name), insert({.key = "claude:" + prefix + name}));
        pool()->writeNow([&](SQLite::Database& db) {
            // Optional, so that only the gathered run has a collector. It is declared outside the
            // loop to live through all the steps, up to its write call.
            std::optional<store::PromptInserts> prompts;
            if (gathered) prompts.emplace(db);
            for (const Step& step : steps)
                store::place(step.queries, ids.value(QLatin1String(step.session)), QLatin1String(step.source),
                             step.kind, step.mode, db);
            if (prompts) prompts->write();
        });
        QStringList outcome;
        // Each session adds six entries: its rows, its joined first prompt, last prompt and
        // source, and four match counts. Entry 0 is therefore the rows of a, and entry 6 those of
        // b.
        for (const char* name : {"a", "b"}) {
            const qint64 id = ids.value(QLatin1String(name));
            outcome << stored(id).join(u',')
                    << value("SELECT first_query || '|' || last_query || '|' || query_source FROM sessions "
                             "WHERE id = ?",
                             {id});
            // The join limits matches to this session, since the other run's prompts are in the
            // same index. "seven" and "zero" occur only in rows that were replaced, so a count
            // above 0 would show a stale entry.
            for (const char* word : {"apple", "bee", "seven", "zero"})
                outcome << QString::number(count("SELECT count(*) FROM queries_fts f JOIN session_queries q ON "
                                                 "q.id = f.rowid WHERE queries_fts MATCH ? AND q.session_id = ?",
                                                 {QString::fromLatin1(word), id}));
        }
        return outcome;
    };
    // The plain run is first checked against fixed values; comparing the two runs alone would pass
    // if both went wrong in the same way.
    const QStringList oneByOne = run(QStringLiteral("single-"), false);
    EXPECT_EQ(oneByOne[0], "0=apple anew");
    EXPECT_EQ(oneByOne[6], "0=bee first,1=bee last");
    EXPECT_EQ(run(QStringLiteral("gathered-"), true), oneByOne);
    exec("INSERT INTO queries_fts(queries_fts, rank) VALUES ('integrity-check', 1)");
}

} // namespace
