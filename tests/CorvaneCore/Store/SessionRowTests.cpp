/*
 * Checks how stored rows become session summaries: the name shown, what a thread's rows share,
 * which rows are dropped, how dates are read and how rows are ordered in memory. Tests on the
 * fixture insert rows and read them back by running SessionRow's mapping over SessionSQL's
 * selection, while most of the SessionRowText tests pass strings directly to the parsing and
 * shortening functions. Where results are hard to list by hand, they are compared with an
 * independent reference: a grapheme search, an ISO 8601 parser or SQLite's own ORDER BY.
 */
#include "CorvaneCore/Store/SessionNaming.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include "StoreTestSupport.h"
#include "support/TestSupport.h"

#include <QTextBoundaryFinder>

using namespace corvane;
using namespace corvane::test;
using Source = SessionSummary::DisplayNameSource;

namespace {

class SessionRowTest : public StoreTest {
protected:
    // Inserts a bare session row; `columns` and `values` add to it.
    void insertSession(const QString& key, const std::string& columns = {},
                       const store::SQLArguments& values = {},
                       const QString& provider = QStringLiteral("claude")) {
        // The column names are spliced in as text and the values are bound, so `columns` must name
        // as many columns as there are values. Values passed without columns would have no
        // placeholder to bind to.
        std::string sql =
            "INSERT INTO sessions (session_key, provider, origin, availability, last_activity_at";
        std::string placeholders = "?, ?, 'interactive', 'ok', ?";
        if (!columns.empty()) {
            sql += ", " + columns;
            for (size_t i = 0; i < values.size(); ++i)
                placeholders += ", ?";
        }
        // The fixed arguments come first, in the order of the columns above. The last activity is
        // the same storeNow for each row inserted here, so tests that need different times write
        // their own statement.
        store::SQLArguments arguments{key, provider, storeNow};
        arguments.insert(arguments.end(), values.begin(), values.end());
        exec(sql + ") VALUES (" + placeholders + ")", arguments);
    }

    // Reads one row by key without applying a list's rules. Nothing comes back both when no row
    // has the key and when the mapping leaves the row out.
    std::optional<SessionSummary> summaryOf(const QString& key) {
        return pool()->readNow([&](SQLite::Database& db) -> std::optional<SessionSummary> {
            const QList<SessionSummary> found =
                SessionRow::summaries(db, SessionSQL::selection() + "\nWHERE s.session_key = ?", {key});
            if (found.isEmpty()) return std::nullopt;
            return found.first();
        });
    }
};

} // namespace

TEST_F(SessionRowTest, DisplayNameTakesTheFirstStepThatGivesOne) {
    // 95 letters, five spaces and two more letters. The cut after 80 characters falls within the
    // run of x, so the shortened name is 80 of them and the ellipsis.
    const QString longLine = QString(95, QLatin1Char('x')) + QStringLiteral("     yz");
    struct Case {
        const char* key;
        std::string columns;
        store::SQLArguments values;
        QString name;
        Source source;
    };
    insertSession(QStringLiteral("claude:named"));
    exec("INSERT INTO session_user (session_key, user_name) VALUES ('claude:named', 'Ünïcode \"quoted\" "
         "100%_name')");
    insertSession(QStringLiteral("claude:blank-name"), "provider_title", {QStringLiteral("Agent title")});
    // A name of nothing but spaces counts as no name, so the choice moves on to the provider's
    // title.
    exec("INSERT INTO session_user (session_key, user_name) VALUES ('claude:blank-name', '   ')");
    // The cases follow the order of preference: the name the user entered, the provider's title,
    // the inferred title, then the first prompt. Blank texts are passed over, and the prompt gives
    // its first line that is not blank, trimmed.
    const std::vector<Case> cases{
        {"claude:named", {}, {}, QStringLiteral("Ünïcode \"quoted\" 100%_name"), Source::userEntered},
        {"claude:blank-name", {}, {}, QStringLiteral("Agent title"), Source::providerTitle},
        {"claude:inferred",
         "provider_title, inferred_title",
         {QStringLiteral("  "), QStringLiteral("Inferred")},
         QStringLiteral("Inferred"),
         Source::inferred},
        {"claude:prompt",
         "first_query",
         {QStringLiteral("\n  \n\t  first line  \nsecond")},
         QStringLiteral("first line"),
         Source::firstQuery},
        {"claude:long",
         "first_query",
         {longLine},
         QString(80, QLatin1Char('x')) + QChar(0x2026),
         Source::firstQuery},
    };
    for (const Case& c : cases) {
        // The two sessions with a user name were inserted above, and empty columns mark them.
        // Inserting them again would give their keys a second row.
        if (c.columns.empty()) continue;
        insertSession(QString::fromLatin1(c.key), c.columns, c.values);
    }
    for (const Case& c : cases) {
        const std::optional<SessionSummary> summary = summaryOf(QString::fromLatin1(c.key));
        ASSERT_TRUE(summary) << c.key;
        EXPECT_EQ(summary->displayName(), c.name) << c.key;
        EXPECT_EQ(summary->displayNameSource(), c.source) << c.key;
    }
}

TEST_F(SessionRowTest, RemoteControlSuffixIsDroppedOnlyWhenItNamesAPlace) {
    // The part after the middle dot equals the last component of cwd, so it is taken for a place
    // and dropped. The second session has the same words after a hyphen, which is left alone as
    // part of the title.
    insertSession(QStringLiteral("claude:rc"), "provider_title, cwd",
                  {QStringLiteral("Fix the parser \u00B7 wörk-tree"), QStringLiteral("/home/p/wörk-tree")});
    insertSession(QStringLiteral("claude:plain"), "provider_title, cwd",
                  {QStringLiteral("Fix the parser - wörk-tree"), QStringLiteral("/home/p/wörk-tree")});
    EXPECT_EQ(summaryOf(QStringLiteral("claude:rc"))->displayName(), QStringLiteral("Fix the parser"));
    EXPECT_EQ(summaryOf(QStringLiteral("claude:plain"))->displayName(),
              QStringLiteral("Fix the parser - wörk-tree"));
}

TEST_F(SessionRowTest, FallbackNameIsAgentAndShortDate) {
    // No name, title or prompt is set, so each earlier step gives nothing and the name has to come
    // from the agent and the date.
    insertSession(QStringLiteral("codex:plain"), {}, {}, QStringLiteral("codex"));
    const std::optional<SessionSummary> summary = summaryOf(QStringLiteral("codex:plain"));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->displayNameSource(), Source::projectAndDate);
    EXPECT_TRUE(summary->displayName().startsWith(QStringLiteral("Codex session \u2014 ")))
        << qPrintable(summary->displayName());
    // Only the day at the end is compared, so the check does not depend on how the month is
    // written. The day is that of storeNow, which insertSession stores.
    EXPECT_TRUE(summary->displayName().endsWith(QStringLiteral(" 5"))) << qPrintable(summary->displayName());
}

TEST_F(SessionRowTest, ThreadSharesNameTagsAndPinButNotArchive) {
    exec("INSERT INTO sessions (session_key, provider, origin, availability, last_activity_at, "
         "conversation_id) VALUES"
         " ('claude:a', 'claude', 'interactive', 'ok', '2026-03-01 10:00:00.000', 'conv'),"
         " ('claude:b', 'claude', 'interactive', 'ok', '2026-03-02 10:00:00.000', 'conv'),"
         " ('claude:c', 'claude', 'interactive', 'ok', '2026-03-03 10:00:00.000', 'conv')");
    // c, the newest segment, gets no row here, so whatever user data its summary shows must come
    // from a or b.
    exec("INSERT INTO session_user (session_key, user_name, pinned, archived, tags) VALUES"
         " ('claude:a', 'old name', 1, 1, '[\"x\"]'), ('claude:b', 'newer name', 0, 0, '[\"y\"]')");
    insertSession(QStringLiteral("claude:d"));
    // Tags that do not parse cost the row its tags and nothing else: the summary is still read, as
    // the last check shows.
    exec("INSERT INTO session_user (session_key, tags) VALUES ('claude:d', 'not json')");
    const auto c = summaryOf(QStringLiteral("claude:c"));
    ASSERT_TRUE(c);
    // The newer of the two names wins, so b's is used and not a's. The tags follow the same rule
    // and are not joined into one set.
    EXPECT_EQ(c->displayName(), QStringLiteral("newer name"));
    // A pin on one segment is enough: a is pinned, and b's explicit 0 does not undo it. The
    // archive flag differs in that it is read from the row's own data, so c is not archived
    // although a is.
    EXPECT_TRUE(c->isPinned());
    EXPECT_FALSE(c->isArchived());
    EXPECT_EQ(c->tags(), QStringList{QStringLiteral("y")});
    // One, although three rows share the conversation: the selection was narrowed to a single row,
    // and the count does not look beyond it.
    EXPECT_EQ(c->segmentCount(), 1);
    EXPECT_TRUE(summaryOf(QStringLiteral("claude:a"))->isArchived());
    EXPECT_TRUE(summaryOf(QStringLiteral("claude:d"))->tags().isEmpty());
}

// Either fault is enough to drop a row: a key that does not have the form of one, or a provider
// that is not known even though the key itself is well formed. The read goes on without an error.
TEST_F(SessionRowTest, RowsThatCannotBeReadAreLeftOut) {
    insertSession(QStringLiteral("not a key"));
    insertSession(QStringLiteral("claude:other-agent"), {}, {}, QStringLiteral("gemini"));
    EXPECT_FALSE(summaryOf(QStringLiteral("not a key")));
    EXPECT_FALSE(summaryOf(QStringLiteral("claude:other-agent")));
}

TEST_F(SessionRowTest, FolderOverrideReplacesBothFoldersAndTheProject) {
    exec("INSERT INTO projects (machine, path, name, missing) VALUES ('', '/gone', 'gone', 1)");
    // The project id 1 refers to the row inserted just above, which relies on the projects table
    // having been empty before.
    insertSession(QStringLiteral("claude:moved"), "cwd, project_dir, project_id",
                  {QStringLiteral("/gone/sub"), QStringLiteral("/gone"), 1});
    exec("UPDATE sessions SET availability = 'folder_missing' WHERE session_key = 'claude:moved'");
    exec("INSERT INTO session_user (session_key, project_override) VALUES ('claude:moved', '/new place')");
    const auto summary = summaryOf(QStringLiteral("claude:moved"));
    ASSERT_TRUE(summary);
    // The stored availability stays as it is. The override changes where the session is said to
    // live, not what was recorded about the old folder.
    EXPECT_EQ(summary->availability(), SessionAvailability::folderMissing);
    EXPECT_EQ(summary->workingDirectory(), QStringLiteral("/new place"));
    EXPECT_EQ(summary->projectDirectory(), QStringLiteral("/new place"));
    ASSERT_TRUE(summary->project());
    EXPECT_EQ(summary->project()->path, QStringLiteral("/new place"));
    // The project is made from the override, so it must not inherit the missing flag of the /gone
    // row that project_id still points to.
    EXPECT_FALSE(summary->project()->isMissing);
}

TEST(SessionRowText, UserProjectsSortBySinceAndKeepTheFirstOfEach) {
    // 0x1F separates the entries, and 0x1E separates the date from the project id within one.
    const QChar entry(0x1F);
    const QChar half(0x1E);
    // By date the entries are a on 1 May, b on 2 May and a again on 3 May, so the result is a, b.
    // The entry without an inner separator and the one with an empty id are skipped.
    const QString packed = QStringLiteral("2026-05-02") + half + QStringLiteral("b") + entry +
                           QStringLiteral("2026-05-01") + half + QStringLiteral("a") + entry +
                           QStringLiteral("2026-05-03") + half + QStringLiteral("a") + entry +
                           QStringLiteral("broken") + entry + QStringLiteral("2026-05-04") + half;
    EXPECT_EQ(SessionRow::userProjects(packed),
              (QList<UserProjectID>{{QStringLiteral("a")}, {QStringLiteral("b")}}));
    EXPECT_TRUE(SessionRow::userProjects(std::nullopt).isEmpty());
}

TEST(SessionRowText, SummariseCutsUserPerceivedCharacters) {
    EXPECT_EQ(SessionNaming::summarise(QStringLiteral("\n\n"), 80), QString());
    // A flag is two code points, four UTF-16 units, one character.
    const QString flags = QString(3, QChar(0)).replace(QChar(0), QStringLiteral("\U0001F1E9\U0001F1EA"));
    // Three flags against a limit of two: the cut falls after eight code units and does not split
    // a flag.
    EXPECT_EQ(SessionNaming::summarise(flags, 2),
              QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\u2026"));
    // Four characters would be "ab" and two spaces. The spaces at the cut are removed before the
    // ellipsis goes on.
    EXPECT_EQ(SessionNaming::summarise(QStringLiteral("ab   cd"), 4), QStringLiteral("ab\u2026"));

    // Long lines: characters of many code units each, and flags around the point where a long line is cut.
    QString marked;
    // The letter and its five combining marks are six code units but one character. The line has
    // 600 units, and the cut at 80 characters falls after 480 of them.
    for (int i = 0; i < 100; ++i)
        marked += QStringLiteral("e\u0301\u0302\u0303\u0304\u0305");
    EXPECT_EQ(SessionNaming::summarise(marked, 80), marked.left(80 * 6) + QChar(0x2026));
    // Filling a string with zero characters and replacing each one repeats a text of several code
    // units. 30 flags make 120 units, so limits of 20 and 22 cut at 80 and 88.
    const QString manyFlags = QString(30, QChar(0)).replace(QChar(0), QStringLiteral("\U0001F1E9\U0001F1EA"));
    EXPECT_EQ(SessionNaming::summarise(manyFlags, 20), manyFlags.left(80) + QChar(0x2026));
    EXPECT_EQ(SessionNaming::summarise(manyFlags, 22), manyFlags.left(88) + QChar(0x2026));
    // One letter in front moves each flag to an odd offset. 22 characters are then the letter and
    // 21 flags, 1 + 21 * 4 = 85 units, so a cut at a fixed multiple of four would split a flag.
    const QString shifted = QLatin1Char('x') + manyFlags;
    EXPECT_EQ(SessionNaming::summarise(shifted, 22), shifted.left(85) + QChar(0x2026));
}

// Text that needs no boundary search (all below U+0300) must cut exactly where the search would.
TEST(SessionRowText, SummariseCutsPlainTextWhereTheBoundarySearchWould) {
    // The reference: steps over `limit` grapheme boundaries and cuts at the last one reached. When
    // the boundaries run out first, the position is the end of the line and the line is returned
    // whole.
    const auto searched = [](const QString& line, int limit) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
        qsizetype position = 0;
        for (int count = 0; count < limit && finder.toNextBoundary() >= 0; ++count)
            position = finder.position();
        if (position >= line.size()) return line;
        QString cut = line.left(position);
        // Only spaces and tabs are trimmed at the cut. A carriage return or a no-break space there
        // stays, and summarise has to do the same.
        while (cut.endsWith(QLatin1Char(' ')) || cut.endsWith(QLatin1Char('\t')))
            cut.chop(1);
        return cut + QChar(0x2026);
    };
    // 18 characters, repeated to 144 below, with accented letters, a no-break space and a soft
    // hyphen. These lie below U+0300 and count as one character each.
    const QString latin = QStringLiteral("caf\u00e9 \u00fcber \u00a0\u00ad\u00ff end ");
    // The lengths lie around the limit of 80: 81 letters are cut by one, while 79 and a carriage
    // return just fit. In the last line the combining mark joins the space before it, so that
    // space is part of the 80th character and is not trimmed.
    const QStringList lines{
        QString(81, QLatin1Char('a')),
        QString(79, QLatin1Char('a')) + QStringLiteral("\r"),
        QString(79, QLatin1Char('a')) + QStringLiteral("\r\rtail"),
        QString(78, QLatin1Char('a')) + QStringLiteral("\rb") + QString(10, QLatin1Char('c')),
        latin.repeated(8),
        // A combining mark just past the limit joins the last character.
        QString(80, QLatin1Char('a')) + QStringLiteral("\u0301") + QString(5, QLatin1Char('b')),
        QString(79, QLatin1Char('a')) + QStringLiteral(" \u0301") + QString(5, QLatin1Char('b')),
    };
    for (const QString& line : lines)
        EXPECT_EQ(SessionNaming::summarise(line, 80), searched(line, 80)) << line.toStdString();
}

TEST(SessionRowText, EarlierTitlesDropBlanksRepeatsAndTheDisplayName) {
    const QChar entry(0x1F);
    // The entries are "one" with spaces, an empty one, the name already shown, a title with a
    // place suffix, and "one" again. Trimming comes before the comparison, otherwise the first and
    // last would count as different titles.
    const QString packed = QStringLiteral(" one ") + entry + entry + QStringLiteral("shown") + entry +
                           QStringLiteral("two \u00B7 repo") + entry + QStringLiteral("one");
    // "repo" is passed as a known place, which is why the suffix behind the middle dot goes and
    // "two" remains.
    EXPECT_EQ(SessionNaming::earlierTitles(packed, QStringLiteral("shown"), {QStringLiteral("repo")}),
              (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
}

TEST(SessionRowText, TagsMustBeAJsonArrayOfStrings) {
    EXPECT_EQ(SessionRow::tags(QStringLiteral("[\"a\",\"b\"]")), (QStringList{"a", "b"}));
    // One element that is not a string is enough for no tags to be given. The object below is
    // valid JSON but not an array, and ends the same way.
    EXPECT_TRUE(SessionRow::tags(QStringLiteral("[1]")).isEmpty());
    EXPECT_TRUE(SessionRow::tags(QStringLiteral("{}")).isEmpty());
    EXPECT_TRUE(SessionRow::tags(std::nullopt).isEmpty());
}

// Stored dates are UTC: one in the hour a local clock skips in spring is read like any other. Texts
// outside the stored form, or naming no real moment, read as no date.
TEST_F(SessionRowTest, DatesAreReadAsUTCWhateverTheLocalZone) {
    ScopedEnvironment zone;
    // On 29 March 2026 clocks there jump from 02:00 to 03:00, so 02:30, one of the texts below,
    // does not exist as local time. Reading it as local would shift or lose it.
    zone.set("TZ", QStringLiteral("Europe/Berlin"));
    // The texts also cover leap days, a time without milliseconds, a moment before 1970 and a year
    // far ahead, where arithmetic on days is easiest to get wrong.
    const std::vector<std::string> texts{"2026-03-05 12:00:00.000", "2024-02-29 23:59:59.999",
                                         "1999-12-31 00:00:00.001", "2026-03-29 01:30:00.250",
                                         "2026-03-29 02:30:00.000", "2001-01-01 00:00:00",
                                         "1969-07-20 20:17:40.000", "2400-02-29 12:00:00.500"};
    for (const std::string& text : texts) {
        const std::optional<Date> read = pool()->readNow([&](SQLite::Database& db) {
            SQLite::Statement statement(db, "SELECT ? AS created_at");
            statement.bind(1, text);
            EXPECT_TRUE(statement.executeStep());
            // The layout finds columns by their name in the statement, so a select of one value
            // under the right alias is enough to test the reading of dates without a table.
            const SessionRow::Row::Layout layout = SessionRow::Row::layoutOf(statement);
            return SessionRow::Row(statement, layout).date(SessionRow::Column::createdAt);
        });
        // Turns the stored form into ISO 8601 by replacing the space at index 10 with "T" and
        // appending "Z", so "2026-03-05 12:00:00.000" becomes "2026-03-05T12:00:00.000Z".
        const std::string iso = text.substr(0, 10) + "T" + text.substr(11) + "Z";
        const std::optional<Date> utc = Date::fromISO8601(std::string_view(iso));
        ASSERT_TRUE(read) << text;
        EXPECT_EQ(read, utc) << text;
    }
    // A day that February lacks, a thirteenth month, hour 24 and a word: the first three have the
    // right shape, so checking the pattern alone would let them through.
    for (const std::string& text :
         {std::string("2026-02-30 10:00:00.000"), std::string("2026-13-01 10:00:00"),
          std::string("2026-03-05 24:00:00.000"), std::string("yesterday")}) {
        const std::optional<Date> read = pool()->readNow([&](SQLite::Database& db) {
            // The integer stands in a date column to show that a value which is not text reads as
            // no date and is not taken for a timestamp.
            SQLite::Statement statement(db, "SELECT ? AS created_at, 42 AS last_activity_at");
            statement.bind(1, text);
            EXPECT_TRUE(statement.executeStep());
            const SessionRow::Row::Layout layout = SessionRow::Row::layoutOf(statement);
            const SessionRow::Row row(statement, layout);
            EXPECT_EQ(row.date(SessionRow::Column::lastActivityAt), std::nullopt);
            return row.date(SessionRow::Column::createdAt);
        });
        EXPECT_EQ(read, std::nullopt) << text;
    }
}

// Order keys are compared by their first bytes before the whole: values that share those bytes, end
// inside them, hold a zero byte, or are numbers, blobs or NULL come in SQLite's own order, within one
// part and across parts merged.
TEST_F(SessionRowTest, AnOrderWorkedOutInMemoryIsSQLitesOrder) {
    // SQLite sorts NULL before numbers, numbers before text and text before blobs, and compares
    // integers with reals by value, so 2.5 lies between -3 and 5. The explicit lengths are needed
    // because a string built from a plain literal would end at its zero byte.
    const std::vector<store::SQLValue> created{std::string("2026-01-02 10:00:00.000"),
                                               std::string("2025-02-01 10:00:00.000"),
                                               std::string("2026-01-01 10:00:00.000"),
                                               std::string("2026-01-01 10:00:00.001"),
                                               std::string("2026-01-01 10:00:00"),
                                               std::string("2026-01-01 10:00"),
                                               std::string("2026-01-01 10:0"),
                                               std::string("2026-01-01 10:00\0x", 18),
                                               std::string("2026-01-01 10:00\0", 17),
                                               std::string(),
                                               std::int64_t(5),
                                               2.5,
                                               std::int64_t(-3),
                                               QByteArray("\x00\xff", 2),
                                               QByteArray(),
                                               nullptr};
    // Each value twice, so that keys sharing far more than the compared bytes decide; a few keys end
    // inside them.
    for (int i = 0; i < int(created.size()) * 2; ++i)
        insertSession(QStringLiteral("claude:shared-prefix-of-keys-%1").arg(i % 5) + QString(i / 5, u'x'),
                      "created_at", {created[size_t(i) % created.size()]});
    // These three tie with each other on the creation time, so the key decides. "claude:a" is the
    // whole beginning of "claude:ab", which tests a key that ends where the other goes on.
    insertSession(QStringLiteral("claude:a"), "created_at", {std::string("2026-01-01 10:00")});
    insertSession(QStringLiteral("claude:ab"), "created_at", {std::string("2026-01-01 10:00")});
    insertSession(QStringLiteral("claude:ba"), "created_at", {std::string("2026-01-01 10:00")});

    using SessionRow::Column;
    // The same order twice: as terms for the sort in memory and as the ORDER BY text for the
    // reference. In the cases below the first flag of a term goes with DESC, the second with NULL
    // placed last.
    struct Case {
        std::vector<SessionRow::OrderTerm> order;
        std::string sql;
    };
    const std::vector<Case> cases{
        {{{Column::createdAt}, {Column::sessionKey}}, "created_at, session_key"},
        {{{Column::createdAt, true}, {Column::sessionKey}}, "created_at DESC, session_key"},
        {{{Column::createdAt, true, true}, {Column::sessionKey, true}},
         "created_at IS NULL, created_at DESC, session_key DESC"},
    };
    const auto keys = [](const QList<SessionSummary>& rows) {
        QStringList result;
        for (const SessionSummary& row : rows)
            result.append(row.key().rawValue());
        return result;
    };
    for (const Case& c : cases) {
        pool()->readNow([&](SQLite::Database& db) {
            QStringList expected;
            SQLite::Statement reference(db, "SELECT session_key FROM sessions ORDER BY " + c.sql);
            while (reference.executeStep())
                expected.append(QString::fromStdString(reference.getColumn(0).getString()));
            // Two rows for each of the 16 values and the three extra keys make 35. The check
            // ensures that the comparisons below cover the full set.
            EXPECT_EQ(expected.size(), int(created.size()) * 2 + 3);

            EXPECT_EQ(keys(SessionRow::summaries(db, SessionSQL::selection(), {}, 0, c.order)), expected)
                << c.sql;
            std::vector<SessionRow::MappedRows> parts;
            // The remainders of the id split the rows into three parts that do not overlap and
            // together hold all of them. Each is sorted by itself, so the right order appears only
            // if inOrder interleaves them.
            for (int residue = 0; residue < 3; ++residue)
                parts.push_back(SessionRow::mapRows(db, SessionSQL::selection() + "\nWHERE s.id % 3 = ?",
                                                    {residue}, 0, c.order));
            // A part without rows merges as none.
            parts.push_back(SessionRow::mapRows(db, SessionSQL::selection() + "\nWHERE 0", {}, 0, c.order));
            EXPECT_EQ(keys(SessionRow::inOrder(std::move(parts))), expected) << c.sql;
            return 0;
        });
    }
}
