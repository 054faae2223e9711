/*
 * Checks what opening a CorvaneDatabase does to new, older and unreadable files, and how its
 * schema behaves afterwards. Upgrade tests first build a file with only the leading part of the
 * current migrations, put rows in it and close it; CorvaneDatabase::open then runs the remaining
 * migrations, and the test reads the result through the writer. The recurring distinction is
 * between derived tables, which an upgrade or rebuild may empty, and durable ones, whose rows must
 * survive. Tests of the schema alone use an in-memory database.
 */
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <SQLiteCpp/Statement.h>

using namespace corvane;

namespace {

int countRows(SQLite::Database& db, const std::string& table) {
    return db.execAndGet("SELECT count(*) FROM " + table).getInt();
}

// Reads the first column of the first row only. A missing row and a NULL both come back as
// "<null>", so a caller that must tell them apart needs a query that surely returns a row.
std::string text(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement q(db, sql);
    if (!q.executeStep() || q.getColumn(0).isNull()) return "<null>";
    return q.getColumn(0).getString();
}

// Makes a file as an earlier build would have left it, migrated up to `firstUnknown` and without it, then
// fills it.
void makeOlderFile(const QString& path, QLatin1StringView firstUnknown,
                   const std::function<void(SQLite::Database&)>& fill) {
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    // A plain SQLite connection knows none of the program's own SQL functions, so they are
    // registered before any migration or fill statement can call them.
    CorvaneDatabase::registerFunctions(db);
    db::DatabaseMigrator older;
    const db::DatabaseMigrator current = CorvaneDatabase::migrator();
    for (const auto& m : current.migrations()) {
        // The named migration itself is left out: "v12.derived" gives a file whose last step is
        // "v11.derived". An identifier that matches nothing would copy the whole list and leave
        // nothing for the later open to do.
        if (m.identifier == firstUnknown) break;
        older.registerMigration(m.identifier, m.kind, m.run);
    }
    older.migrate(db);
    // The fill needs the tables the migrations made. The connection closes when this function
    // returns, before the test opens the file again.
    fill(db);
}

} // namespace

TEST(CorvaneDatabase, NewFileRunsEveryMigrationInOrder) {
    QTemporaryDir dir;
    const CorvaneDatabase database =
        test::runTask(CorvaneDatabase::open(dir.filePath(QStringLiteral("corvane.sqlite"))));
    const QStringList applied = database.writer()->readNow(
        [](SQLite::Database& db) { return db::DatabaseMigrator::appliedMigrations(db); });
    // The order is that of registration, not of names or numbers: "v2.durable" comes after
    // "v5.derived". The comparison is exact, so a new migration has to be added here too.
    EXPECT_EQ(applied,
              (QStringList{"v1.durable",  "v1.derived",  "v2.derived",  "v3.derived",  "v4.derived",
                           "v5.derived",  "v2.durable",  "v6.derived",  "v7.derived",  "v3.durable",
                           "v8.derived",  "v4.durable",  "v5.durable",  "v9.derived",  "v10.derived",
                           "v11.derived", "v12.derived", "v13.derived", "v14.derived", "v15.derived",
                           "v16.derived", "v17.derived", "v18.derived", "v19.derived", "v20.derived",
                           "v21.derived"}));
    database.writer()->readNow([](SQLite::Database& db) {
        EXPECT_EQ(countRows(db, "ui_state"), 0);
        EXPECT_EQ(countRows(db, "user_projects"), 0);
        EXPECT_EQ(countRows(db, "sessions"), 0);
        // theme_id was added to both durable tables.
        EXPECT_NO_THROW(db.exec("SELECT s.theme_id, p.theme_id FROM session_user s, project_user p"));
        return 0;
    });
}

TEST(CorvaneDatabase, NewDerivedSchemaEmptiesTheIndexAndKeepsThePersonsData) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.sqlite"));
    // As the first build left it, after "v11.derived", with a few rows of each kind.
    makeOlderFile(path, QLatin1StringView("v12.derived"), [](SQLite::Database& db) {
        // The first five tables belong to the index and are to be emptied; session_user, ui_state
        // and themes hold the person's data. The project comes first because the session refers to
        // it, and the doubled quote in the name is SQL's way of writing one.
        db.exec(R"sql(
INSERT INTO projects (id, machine, path, name) VALUES (1, '', '/w/app', 'app');
INSERT INTO sessions (id, session_key, provider, project_id, origin, availability, last_activity_at)
  VALUES (1, 'claude:a', 'claude', 1, 'interactive', 'ok', '2025-01-01 00:00:00.000');
INSERT INTO session_queries (session_id, seq, text, text_folded) VALUES (1, 0, 'Hello', 'hello');
INSERT INTO session_artifacts (session_id, url, title) VALUES (1, 'https://x/y', 'Y');
INSERT INTO provider_state (instance, cursor, updated_at) VALUES ('claude', x'7b7d', '2025-01-01 00:00:00.000');
INSERT INTO session_user (session_key, user_name, pinned) VALUES ('claude:a', 'Ada''s "work"', 1);
INSERT INTO ui_state (key, json) VALUES ('window', '{}');
INSERT INTO themes (id, json, created_at) VALUES ('t1', '{}', '2025-01-01 00:00:00.000');
)sql");
    });
    const CorvaneDatabase database = test::runTask(CorvaneDatabase::open(path));
    database.writer()->readNow([](SQLite::Database& db) {
        // Some of these tables get no row from the fill. Counting them still tells something, as
        // the query throws when a table does not exist.
        for (const char* table : {"sessions", "session_queries", "queries_fts", "meta_fts", "provider_state",
                                  "ingest_sources", "deferred_queries", "session_artifacts", "projects",
                                  "common_words", "common_word_rows", "common_word_surveys"})
            EXPECT_EQ(countRows(db, table), 0) << table;
        // The name is stored under the session's key, not its numeric id, so it can outlive the
        // row in sessions.
        EXPECT_EQ(text(db, "SELECT user_name FROM session_user WHERE session_key = 'claude:a'"),
                  "Ada's \"work\"");
        EXPECT_EQ(countRows(db, "ui_state"), 1);
        EXPECT_EQ(countRows(db, "themes"), 1);
        return 0;
    });
}

// The prompt index's merge setting reaches an index an earlier build wrote without emptying it, and a
// rebuild keeps it.
TEST(CorvaneDatabase, ThePromptIndexMergesLessOftenAndAnEarlierIndexKeepsItsPrompts) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.sqlite"));
    makeOlderFile(path, QLatin1StringView("v19.derived"), [](SQLite::Database& db) {
        // As the earlier build left it: the index's default merging.
        db.exec("DELETE FROM queries_fts_config WHERE k = 'automerge'");
        // With the config row gone, a value of 16 read later must have been set while the file was
        // opened. The prompt is inserted so that the test can see whether the index was emptied on
        // the way.
        db.exec(R"sql(
INSERT INTO sessions (id, session_key, provider, origin, availability, last_activity_at)
  VALUES (1, 'claude:a', 'claude', 'interactive', 'ok', '2025-01-01 00:00:00.000');
INSERT INTO session_queries (session_id, seq, text, text_folded) VALUES (1, 0, 'Fix the parser', 'fix the parser');
)sql");
    });
    const auto merging = [](SQLite::Database& db) {
        return text(db, "SELECT v FROM queries_fts_config WHERE k = 'automerge'");
    };
    const CorvaneDatabase database = test::runTask(CorvaneDatabase::open(path));
    database.writer()->readNow([&](SQLite::Database& db) {
        EXPECT_EQ(merging(db), "16");
        EXPECT_EQ(countRows(db, "session_queries"), 1);
        // Searching the index itself shows that its entries survived, not just the rows of
        // session_queries. "parse" is found inside "parser".
        EXPECT_EQ(
            db.execAndGet("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH '\"parse\"'").getInt(),
            1);
        return 0;
    });
    // A rebuild does drop the prompts, unlike the upgrade above, but the index it leaves must
    // carry the same merge setting.
    test::runTask(database.rebuildDerivedTables());
    database.writer()->readNow([&](SQLite::Database& db) {
        EXPECT_EQ(merging(db), "16");
        EXPECT_EQ(countRows(db, "session_queries"), 0);
        return 0;
    });
}

TEST(CorvaneDatabase, FavouriteFoldersBecomeUserProjects) {
    // `setup` is SQL run on the old schema. `note` is the value expected in ui_state under
    // 'projects.fromFavorites': the number of projects made, as text, or "<null>" when nothing was
    // written.
    struct Case {
        const char* name;
        const char* setup;
        std::vector<std::string> projects; // ordered by name
        const char* note;
    };
    // In the first case 'app' and 'App' differ only in case, so the second becomes "App 2", and
    // '/y/other' is no favourite, which makes the note "2". "App 2" is listed before "app" because
    // capitals sort first in byte order.
    const Case cases[] = {
        {"case-insensitive names get a number",
         "INSERT INTO project_user (path, favorite) VALUES ('/w/app', 1), ('/x/App', 1), ('/y/other', 0);",
         {"App 2", "app"},
         "2"},
        {"a folder row's trimmed name wins",
         "INSERT INTO project_user (path, favorite) VALUES ('/w/tools', 1);"
         "INSERT INTO projects (machine, path, name) VALUES ('', '/w/tools', '  Tools \n');",
         {"Tools"},
         "1"},
        {"the root keeps its path", "INSERT INTO project_user (path, favorite) VALUES ('/', 1);", {"/"}, "1"},
        {"no favourites write nothing",
         "INSERT INTO project_user (path, favorite) VALUES ('/w/app', 0);",
         {},
         "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("corvane.sqlite"));
        {
            // Stop before the migration that converts favourites, as a first-schema file would be.
            SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db::DatabaseMigrator older;
            const db::DatabaseMigrator current = CorvaneDatabase::migrator();
            for (const auto& m : current.migrations()) {
                // "v8.derived" is thus the last step run, and the setup below writes favourites
                // that have not been converted yet.
                if (m.identifier == QLatin1String("v4.durable")) break;
                older.registerMigration(m.identifier, m.kind, m.run);
            }
            older.migrate(db);
            db.exec(c.setup);
        }
        // The conversion runs before the later derived steps. That order matters for the trimmed
        // name, which comes from projects, a table that upgrading to the current schema empties.
        const CorvaneDatabase database = test::runTask(CorvaneDatabase::open(path));
        database.writer()->readNow([&](SQLite::Database& db) {
            std::vector<std::string> names;
            SQLite::Statement q(db, "SELECT name FROM user_projects ORDER BY name");
            while (q.executeStep())
                names.push_back(q.getColumn(0).getString());
            EXPECT_EQ(names, c.projects);
            EXPECT_EQ(text(db, "SELECT json FROM ui_state WHERE key = 'projects.fromFavorites'"), c.note);
            // Each favourite becomes one project with exactly one folder, so the two counts agree.
            EXPECT_EQ(countRows(db, "user_project_folders"), static_cast<int>(c.projects.size()));
            // Without folders min() yields NULL, so the date is checked only when a project is
            // expected.
            if (!c.projects.empty()) {
                EXPECT_EQ(text(db, "SELECT min(included_at) FROM user_project_folders"),
                          "1970-01-01 00:00:00.000");
            }
            return 0;
        });
    }
}

TEST(CorvaneDatabase, ProjectKeyFunctionCanonicalisesOrGivesNull) {
    const CorvaneDatabase database = test::runTask(CorvaneDatabase::inMemory());
    database.writer()->readNow([](SQLite::Database& db) {
        // A SELECT without FROM returns exactly one row, so "<null>" here means that the function
        // itself gave NULL.
        EXPECT_EQ(text(db, "SELECT corvane_project_key(NULL)"), "<null>");
        EXPECT_EQ(text(db, "SELECT corvane_project_key(42)"), "<null>");
        EXPECT_EQ(text(db, "SELECT corvane_project_key('relative/path')"), "<null>");
        EXPECT_EQ(text(db, "SELECT corvane_project_key('/a/b/')"), "/a/b");
        // A blob is read as the bytes of a path and gives the same key as the text.
        EXPECT_EQ(text(db, "SELECT corvane_project_key(CAST('/a/b/' AS BLOB))"), "/a/b");
        // These bytes are a slash followed by 0xFF, which can't occur in UTF-8, so there is no
        // key.
        EXPECT_EQ(text(db, "SELECT corvane_project_key(x'2fff')"), "<null>");
        // The part before the colon is kept as it stands and only the path is reduced: "." is
        // dropped, "y/.." cancels out and the trailing slash goes, which leaves /x/z.
        EXPECT_EQ(text(db, "SELECT corvane_project_key('0123456789ab:/x/./y/../z/')"), "0123456789ab:/x/z");
        return 0;
    });
}

TEST(CorvaneDatabase, DeletesCascadeThroughTheSearchIndex) {
    const CorvaneDatabase database = test::runTask(CorvaneDatabase::inMemory());
    // SQLite enforces foreign keys per connection and by default leaves them off, so the deletes
    // run on the connection CorvaneDatabase set up, not on a plain one.
    database.writer()->writeNow([](SQLite::Database& db) {
        db.exec(R"sql(
INSERT INTO projects (id, path, name) VALUES (1, '/w/app', 'app');
INSERT INTO sessions (id, session_key, provider, project_id, origin, availability, last_activity_at)
  VALUES (1, 'claude:a', 'claude', 1, 'interactive', 'ok', '2025-01-01 00:00:00.000'),
         (2, 'claude:b', 'claude', 1, 'interactive', 'ok', '2025-01-01 00:00:00.000');
INSERT INTO session_queries (session_id, seq, text, text_folded) VALUES (1, 0, 'Fix bug', 'fix bug'), (2, 0, 'x', 'bugfix');
INSERT INTO session_artifacts (session_id, url, title) VALUES (1, 'https://x/y', 'Y');
INSERT INTO user_projects (id, name, created_at) VALUES ('p', 'P', '2025-01-01 00:00:00.000');
INSERT INTO user_project_folders (project_id, folder, included_at) VALUES ('p', '/w/app', '2025-01-01 00:00:00.000');
)sql");
        // Both prompts match: "fix bug" has the word, and "bugfix" contains it. The second row's
        // text is just 'x', so its hit can only come from text_folded.
        EXPECT_EQ(
            db.execAndGet("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH '\"bug\"'").getInt(), 2);
        // One delete has to take the session's prompt, its entry in the index and its artifact
        // with it, while session 2 stays findable.
        db.exec("DELETE FROM sessions WHERE id = 1");
        EXPECT_EQ(
            db.execAndGet("SELECT count(*) FROM queries_fts WHERE queries_fts MATCH '\"bug\"'").getInt(), 1);
        EXPECT_EQ(countRows(db, "session_artifacts"), 0);
        // Deleting a project clears the reference in its sessions instead of deleting them, in
        // contrast to user_projects below, whose folders go with it.
        db.exec("DELETE FROM projects");
        EXPECT_EQ(text(db, "SELECT project_id FROM sessions"), "<null>");
        db.exec("DELETE FROM user_projects");
        EXPECT_EQ(countRows(db, "user_project_folders"), 0);
    });
}

TEST(CorvaneDatabase, UnopenableFileIsDatabaseUnavailable) {
    QTemporaryDir dir;
    // SQLite recognises a database by its header, which this text lacks, so the error appears once
    // the file is read.
    test::writeFile(dir.filePath(QStringLiteral("corvane.sqlite")),
                    QByteArray("this is not a database, just text"));
    try {
        test::runTask(CorvaneDatabase::open(dir.filePath(QStringLiteral("corvane.sqlite"))));
        // Reached only when open does not throw; without it the test would pass in that case.
        FAIL() << "expected databaseUnavailable";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::databaseUnavailable);
    }
}

// An index an earlier build wrote gains the sessions' creation order, which the list's first page walks,
// and keeps its sessions.
TEST(CorvaneDatabase, AnEarlierIndexGainsTheCreationOrderAndKeepsItsSessions) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("corvane.sqlite"));
    makeOlderFile(path, QLatin1StringView("v20.derived"), [](SQLite::Database& db) {
        // As the earlier build left it, without the index.
        db.exec("DROP INDEX IF EXISTS sessions_on_created");
        db.exec(R"sql(
INSERT INTO sessions (id, session_key, provider, origin, availability, created_at, last_activity_at)
  VALUES (1, 'claude:a', 'claude', 'interactive', 'ok', '2025-01-01 00:00:00.000', '2025-01-01 00:00:00.000');
)sql");
    });
    const CorvaneDatabase database = test::runTask(CorvaneDatabase::open(path));
    database.writer()->readNow([&](SQLite::Database& db) {
        EXPECT_EQ(countRows(db, "sessions"), 1);
        // INDEXED BY makes SQLite reject the statement when the named index is missing or can't
        // serve the query, so getting the key back proves that the upgrade created it.
        EXPECT_EQ(
            text(db,
                 "SELECT session_key FROM sessions INDEXED BY sessions_on_created ORDER BY created_at DESC"),
            "claude:a");
        return 0;
    });
}
