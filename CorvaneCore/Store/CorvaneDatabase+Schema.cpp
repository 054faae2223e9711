// The index database's schema: the derived tables' scripts and the migrations of the durable ones.

#include "CorvaneCore/Store/CorvaneDatabase.h"

namespace corvane {

namespace {

// Each statement says IF EXISTS, so the script also runs on a database that has none of these
// tables yet. Tables that reference others go first (session_artifacts and session_queries, then
// sessions, then projects): with foreign keys enforced, DROP TABLE first deletes the table's rows,
// and that delete would cascade into children still there. SQLite drops a table's indexes and its
// remaining triggers with it, so dropping session_queries also removes the insert triggers not
// named here. Tables of the durable migrations, such as session_user, must stay out of this list,
// since nothing fills them again.
constexpr const char* kDropDerived = R"sql(
DROP TRIGGER IF EXISTS session_queries_after_insert;
DROP TRIGGER IF EXISTS session_queries_after_delete;
DROP TRIGGER IF EXISTS session_queries_after_update;
DROP TABLE IF EXISTS kept_phrase_rows;
DROP TABLE IF EXISTS kept_phrases;
DROP TABLE IF EXISTS common_word_rows;
DROP TABLE IF EXISTS common_words;
DROP TABLE IF EXISTS common_word_surveys;
DROP TABLE IF EXISTS meta_fts;
DROP TABLE IF EXISTS queries_fts;
DROP TABLE IF EXISTS unindexed_prompts;
DROP TABLE IF EXISTS deferred_queries;
DROP TABLE IF EXISTS session_artifacts;
DROP TABLE IF EXISTS session_queries;
DROP TABLE IF EXISTS provider_state;
DROP TABLE IF EXISTS ingest_sources;
DROP TABLE IF EXISTS sessions;
DROP TABLE IF EXISTS projects;
)sql";

// Each write's prompts leave a segment of the prompt index; it merges them once 16 lie on one level rather
// than 4, so that a first index of many prompts rewrites them fewer times. Kept in the index's own
// configuration.
constexpr const char* kPromptIndexMerging =
    "INSERT INTO queries_fts(queries_fts, rank) VALUES ('automerge', 16)";

// The listing columns come first and the two prompt texts last: a long value spills into overflow pages
// that every scan would otherwise walk to reach the columns after it.
constexpr const char* kCreateDerived = R"sql(
CREATE TABLE projects (
  id INTEGER PRIMARY KEY,
  machine TEXT NOT NULL DEFAULT '',
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  repo_root TEXT,
  git_dir TEXT,
  common_git_dir TEXT,
  last_activity_at DATETIME,
  missing INTEGER NOT NULL DEFAULT 0,
  UNIQUE (machine, path)
);
CREATE INDEX projects_on_common_git_dir ON projects(common_git_dir);

CREATE TABLE sessions (
  id INTEGER PRIMARY KEY,
  session_key TEXT NOT NULL UNIQUE,
  machine TEXT NOT NULL DEFAULT '',
  provider TEXT NOT NULL,
  provider_session_id TEXT,
  project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
  origin TEXT NOT NULL,
  availability TEXT NOT NULL,
  conversation_id TEXT,
  created_at DATETIME,
  last_activity_at DATETIME NOT NULL,
  query_source TEXT,
  cwd TEXT,
  project_dir TEXT,
  transcript_path TEXT,
  provider_title TEXT,
  inferred_title TEXT,
  git_branch TEXT,
  first_query TEXT,
  last_query TEXT
);
CREATE INDEX sessions_on_last_activity ON sessions(last_activity_at DESC, session_key);
CREATE INDEX sessions_on_created ON sessions(created_at DESC, session_key);
CREATE INDEX sessions_on_project ON sessions(project_id);
CREATE INDEX sessions_on_conversation ON sessions(machine, conversation_id) WHERE conversation_id IS NOT NULL;
CREATE INDEX sessions_with_transcript ON sessions(machine, provider, session_key, transcript_path, availability)
  WHERE transcript_path IS NOT NULL;

CREATE TABLE provider_state (
  instance TEXT PRIMARY KEY NOT NULL,
  cursor BLOB,
  updated_at DATETIME NOT NULL
);

CREATE TABLE ingest_sources (
  source_key TEXT PRIMARY KEY NOT NULL,
  instance TEXT NOT NULL,
  kind TEXT NOT NULL,
  path TEXT NOT NULL,
  cursor BLOB,
  updated_at DATETIME NOT NULL
);
CREATE INDEX ingest_sources_on_instance ON ingest_sources(instance);

CREATE TABLE session_queries (
  id INTEGER PRIMARY KEY,
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  seq INTEGER NOT NULL,
  text TEXT NOT NULL,
  text_folded TEXT NOT NULL,
  ts DATETIME
);
CREATE UNIQUE INDEX session_queries_on_session_seq ON session_queries(session_id, seq);

CREATE TABLE deferred_queries (
  id INTEGER PRIMARY KEY,
  source_key TEXT NOT NULL,
  source_kind TEXT NOT NULL,
  session_key TEXT NOT NULL,
  mode TEXT NOT NULL,
  seq INTEGER NOT NULL,
  text TEXT NOT NULL,
  text_folded TEXT NOT NULL,
  ts DATETIME,
  deferred_at DATETIME NOT NULL
);
CREATE INDEX deferred_queries_on_session ON deferred_queries(session_key);
CREATE INDEX deferred_queries_on_pair ON deferred_queries(source_key, session_key);

CREATE VIRTUAL TABLE queries_fts USING fts5(
  text_folded, content='session_queries', content_rowid='id', tokenize='trigram'
);

-- Common search phrases kept with each matching prompt's (instance count, length), in the index's own
-- figures, so that their best matches are read in rank order instead of ranked whole. A record holds the
-- matches among the prompts up to `covered_through` (newer ones are ranked from the index until it
-- catches up) and is exact for them in every transaction: the triggers below keep it so. `built` is set
-- once the first build reached the newest prompt; `searched_order` grows with each search that used it.
-- A dropped phrase has `covered_through` -1 until its rows are gone. Every change of a record's rows
-- raises its `version`; with the random `stamp` of its making it names the rows a copy in memory holds.
CREATE TABLE kept_phrases (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  phrase TEXT NOT NULL,
  covered_through INTEGER NOT NULL DEFAULT 0,
  matches INTEGER NOT NULL DEFAULT 0,
  built INTEGER NOT NULL DEFAULT 0,
  searched_order INTEGER NOT NULL DEFAULT 0,
  version INTEGER NOT NULL DEFAULT 0,
  stamp INTEGER NOT NULL DEFAULT (random())
);
CREATE INDEX kept_phrases_on_phrase ON kept_phrases(phrase);
CREATE TABLE kept_phrase_rows (
  phrase_id INTEGER NOT NULL,
  prompt_id INTEGER NOT NULL,
  hits INTEGER NOT NULL,
  length INTEGER NOT NULL,
  PRIMARY KEY (phrase_id, prompt_id)
) WITHOUT ROWID;
CREATE INDEX kept_phrase_rows_by_rank ON kept_phrase_rows(phrase_id, hits, length, prompt_id);

-- The words most prompts hold, each with its matches of the highest impact: those whose share of the score
-- at `average_length` reaches `impact` (`CommonWords.h`). A word covers the prompts up to `covered_through`:
-- there its rows hold every such match and `matches` counts every prompt that holds it, in every
-- transaction; newer prompts are read from the index until it extends. A row's `others` holds the
-- instance counts of the other words in its prompt, every word up to the word's `words_known` that the
-- prompt holds (`CommonWords.h`), so that a search values it without its text. `covered_through` -1 asks for its
-- rows to be read again (a prompt it covers came back with new text). `common_word_surveys` holds the
-- prompt count of the last survey.
CREATE TABLE common_words (
  id INTEGER PRIMARY KEY,
  word TEXT NOT NULL UNIQUE,
  impact REAL NOT NULL,
  average_length REAL NOT NULL,
  covered_through INTEGER NOT NULL DEFAULT 0,
  matches INTEGER NOT NULL DEFAULT 0,
  built INTEGER NOT NULL DEFAULT 0,
  words_known INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX common_words_by_coverage ON common_words(covered_through);
CREATE TABLE common_word_rows (
  word_id INTEGER NOT NULL,
  prompt_id INTEGER NOT NULL,
  hits INTEGER NOT NULL,
  length INTEGER NOT NULL,
  others BLOB NOT NULL,
  PRIMARY KEY (word_id, prompt_id)
) WITHOUT ROWID;
CREATE INDEX common_word_rows_on_prompt ON common_word_rows(prompt_id);
CREATE TABLE common_word_surveys (
  id INTEGER PRIMARY KEY CHECK (id = 0),
  prompts INTEGER NOT NULL
);

CREATE VIRTUAL TABLE meta_fts USING fts5(
  display_name, project_name, project_path, repo_name, branch, cwd,
  tokenize='unicode61 remove_diacritics 2', prefix='2 3 4'
);

CREATE TABLE session_artifacts (
  session_id INTEGER NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  url TEXT NOT NULL,
  title TEXT NOT NULL,
  published_at DATETIME,
  opened INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (session_id, url)
);
)sql";

// The prompt triggers keep the prompt index, the common words and the kept phrases in step with the prompts.
constexpr const char* kPromptTriggers = R"sql(
DROP TRIGGER IF EXISTS session_queries_after_insert;
DROP TRIGGER IF EXISTS session_queries_after_insert_waiting;
DROP TRIGGER IF EXISTS session_queries_after_insert_words;
DROP TRIGGER IF EXISTS session_queries_after_delete;
DROP TRIGGER IF EXISTS session_queries_after_update;
-- Prompts not yet in the prompt index: a first index of a long backlog writes the prompts of its newest
-- sessions into it at once and the others' after the run, while `corvane_prompt_index_waits()` says so
-- (`store::PromptIndexWaits`). No kept phrase covers a waiting prompt, so none misses it.
CREATE TABLE IF NOT EXISTS unindexed_prompts (id INTEGER PRIMARY KEY);

-- An insert's work is split by what it touches, each part behind a WHEN that says whether it has any, so
-- that a first index, whose prompts mostly wait and which has no common word or kept phrase yet, runs no
-- statement of the parts it has nothing for. The parts read nothing another part writes.
CREATE TRIGGER session_queries_after_insert_waiting AFTER INSERT ON session_queries
  WHEN corvane_prompt_index_waits()
    AND NOT EXISTS (SELECT 1 FROM kept_phrases WHERE covered_through >= new.id) BEGIN
  INSERT OR IGNORE INTO unindexed_prompts(id) VALUES (new.id);
END;
CREATE TRIGGER session_queries_after_insert AFTER INSERT ON session_queries
  WHEN NOT corvane_prompt_index_waits()
    OR EXISTS (SELECT 1 FROM kept_phrases WHERE covered_through >= new.id) BEGIN
  INSERT INTO queries_fts(rowid, text_folded) VALUES (new.id, new.text_folded);
  INSERT INTO kept_phrase_rows(phrase_id, prompt_id, hits, length)
    SELECT k.id, new.id, corvane_fts_value(queries_fts, 0), corvane_fts_value(queries_fts, 1)
    FROM kept_phrases k CROSS JOIN queries_fts
    WHERE k.covered_through >= new.id AND queries_fts MATCH '"' || k.phrase || '"'
      AND queries_fts.rowid = new.id;
  UPDATE kept_phrases SET matches = matches + 1, version = version + 1
    WHERE covered_through >= new.id AND EXISTS (
      SELECT 1 FROM kept_phrase_rows r WHERE r.phrase_id = kept_phrases.id AND r.prompt_id = new.id);
END;
CREATE TRIGGER session_queries_after_insert_words AFTER INSERT ON session_queries
  WHEN EXISTS (SELECT 1 FROM common_words WHERE covered_through >= new.id) BEGIN
  UPDATE common_words SET covered_through = -1
    WHERE covered_through >= new.id AND corvane_occurrences(new.text_folded, word) > 0;
END;
CREATE TRIGGER session_queries_after_delete AFTER DELETE ON session_queries BEGIN
  INSERT INTO queries_fts(queries_fts, rowid, text_folded) SELECT 'delete', old.id, old.text_folded
    WHERE NOT EXISTS (SELECT 1 FROM unindexed_prompts WHERE id = old.id);
  DELETE FROM unindexed_prompts WHERE id = old.id;
  DELETE FROM common_word_rows WHERE prompt_id = old.id;
  UPDATE common_words SET matches = matches - 1
    WHERE covered_through >= old.id AND corvane_occurrences(old.text_folded, word) > 0;
  UPDATE kept_phrases SET matches = matches - 1, version = version + 1
    WHERE covered_through >= old.id AND EXISTS (
      SELECT 1 FROM kept_phrase_rows r WHERE r.phrase_id = kept_phrases.id AND r.prompt_id = old.id);
  DELETE FROM kept_phrase_rows
    WHERE prompt_id = old.id AND phrase_id IN (SELECT id FROM kept_phrases WHERE covered_through >= old.id);
END;
CREATE TRIGGER session_queries_after_update AFTER UPDATE ON session_queries BEGIN
  INSERT INTO queries_fts(queries_fts, rowid, text_folded) SELECT 'delete', old.id, old.text_folded
    WHERE NOT EXISTS (SELECT 1 FROM unindexed_prompts WHERE id = old.id);
  DELETE FROM common_word_rows WHERE prompt_id = old.id;
  UPDATE common_words SET matches = matches - 1
    WHERE covered_through >= old.id AND corvane_occurrences(old.text_folded, word) > 0;
  INSERT INTO queries_fts(rowid, text_folded) SELECT new.id, new.text_folded
    WHERE NOT EXISTS (SELECT 1 FROM unindexed_prompts WHERE id = new.id);
  UPDATE common_words SET covered_through = -1
    WHERE covered_through >= new.id AND corvane_occurrences(new.text_folded, word) > 0;
  UPDATE kept_phrases SET matches = matches - 1, version = version + 1
    WHERE covered_through >= old.id AND EXISTS (
      SELECT 1 FROM kept_phrase_rows r WHERE r.phrase_id = kept_phrases.id AND r.prompt_id = old.id);
  DELETE FROM kept_phrase_rows
    WHERE prompt_id = old.id AND phrase_id IN (SELECT id FROM kept_phrases WHERE covered_through >= old.id);
  INSERT INTO kept_phrase_rows(phrase_id, prompt_id, hits, length)
    SELECT k.id, new.id, corvane_fts_value(queries_fts, 0), corvane_fts_value(queries_fts, 1)
    FROM kept_phrases k CROSS JOIN queries_fts
    WHERE k.covered_through >= new.id AND queries_fts MATCH '"' || k.phrase || '"'
      AND queries_fts.rowid = new.id;
  UPDATE kept_phrases SET matches = matches + 1, version = version + 1
    WHERE covered_through >= new.id AND EXISTS (
      SELECT 1 FROM kept_phrase_rows r WHERE r.phrase_id = kept_phrases.id AND r.prompt_id = new.id);
END;
)sql";

} // namespace

// Runs the whole script in one call. SQLite stops at the first statement that fails and the call
// throws, with the earlier drops already done; no transaction is opened here, so only one held by
// the caller can undo them.
void CorvaneDatabase::dropDerivedTables(SQLite::Database& db) {
    db.exec(kDropDerived);
}

// Expects the derived tables to be gone: kCreateDerived uses plain CREATE statements, which fail
// on a name that exists, so dropDerivedTables comes first. It leaves every derived table empty.
void CorvaneDatabase::createDerivedTables(SQLite::Database& db) {
    // Has to come before the other two scripts: a trigger can only be created on a table that
    // exists, here session_queries, and the merge setting is written into queries_fts itself.
    db.exec(kCreateDerived);
    // The WHENs of the waiting insert trigger and the indexing one are each other's negation, so a
    // new prompt takes one path. While the index waits, prompt 120 goes to unindexed_prompts if
    // every kept phrase covers at most 100; if one covers 150, it is indexed at once, because that
    // phrase's row is read from the index.
    db.exec(kPromptTriggers);
    // The setting lives in the index's own tables and is lost when queries_fts is dropped, so each
    // rebuild writes it again.
    db.exec(kPromptIndexMerging);
}

// Durable steps build on one another and must keep their order: v1 makes project_user and
// ui_state, v2 adds project_user.theme_id, and v4 reads and writes all of these while converting
// favourites. The ids v1.derived to v18.derived share one rebuild from the current scripts, so no
// older shape of a derived table is kept here. The last three derived steps change the tables in
// place instead, and because a rebuild may already have done their work, each can be repeated
// without harm.
db::DatabaseMigrator CorvaneDatabase::migrator() {
    using Kind = db::DatabaseMigrator::Kind;
    db::DatabaseMigrator migrator;
    // Captures nothing, so the copies given to the migrator stay valid after this function
    // returns. A change to a derived table is made in the scripts above and needs no ALTER here,
    // at the price that the table's rows are dropped and have to be read in again.
    const auto rebuild = [](SQLite::Database& db) {
        dropDerivedTables(db);
        createDerivedTables(db);
    };
    // Holds the migrator by reference, so it is for use within this function only. The id arrives
    // as a plain pointer, which is why it is converted at run time rather than with
    // QStringLiteral.
    const auto derived = [&](const char* id) {
        migrator.registerMigration(QString::fromLatin1(id), Kind::derived, rebuild);
    };

    // These tables name a session by its key and a project by its path, with no reference to
    // sessions or projects. The integer ids there are given out anew when the derived tables are
    // rebuilt, and a foreign key would tie these rows to tables that get dropped; with the text
    // keys they find their session or project again afterwards.
    migrator.registerMigration(QStringLiteral("v1.durable"), Kind::durable, [](SQLite::Database& db) {
        // NOT NULL is spelled out beside PRIMARY KEY because SQLite otherwise accepts NULL, even
        // several times, in a primary key that is not an INTEGER one.
        db.exec(R"sql(
CREATE TABLE session_user (
  session_key TEXT PRIMARY KEY NOT NULL,
  user_name TEXT,
  pinned INTEGER NOT NULL DEFAULT 0,
  archived INTEGER NOT NULL DEFAULT 0,
  tags TEXT NOT NULL DEFAULT '[]',
  last_opened_at DATETIME,
  project_override TEXT
);
CREATE TABLE project_user (
  path TEXT PRIMARY KEY NOT NULL,
  favorite INTEGER NOT NULL DEFAULT 0,
  display_name_override TEXT,
  group_override TEXT
);
CREATE TABLE ui_state (
  key TEXT PRIMARY KEY NOT NULL,
  json TEXT NOT NULL
);
)sql");
    });
    for (const char* id : {"v1.derived", "v2.derived", "v3.derived", "v4.derived", "v5.derived"})
        derived(id);
    // The added columns have no default, so rows from before this step read NULL as their theme.
    // No foreign key links theme_id to themes: deleting a theme leaves its id in these rows, and a
    // reader must cope with an id that finds nothing. The script cannot run twice, since both
    // CREATE TABLE and ADD COLUMN fail on what exists.
    migrator.registerMigration(QStringLiteral("v2.durable"), Kind::durable, [](SQLite::Database& db) {
        db.exec(R"sql(
CREATE TABLE themes (
  id TEXT PRIMARY KEY NOT NULL,
  json TEXT NOT NULL,
  created_at DATETIME NOT NULL
);
ALTER TABLE session_user ADD COLUMN theme_id TEXT;
ALTER TABLE project_user ADD COLUMN theme_id TEXT;
)sql");
    });
    derived("v6.derived");
    derived("v7.derived");
    // `added_at` is REAL, so a time is kept as a number here, unlike the DATETIME columns of
    // user_projects, which the favourites' conversion fills with the text of db::sqlDateText.
    migrator.registerMigration(QStringLiteral("v3.durable"), Kind::durable, [](SQLite::Database& db) {
        db.exec(R"sql(
CREATE TABLE machines (
  id TEXT PRIMARY KEY NOT NULL,
  identity TEXT NOT NULL,
  name TEXT NOT NULL,
  destination TEXT NOT NULL,
  icon TEXT NOT NULL,
  auto_connect INTEGER NOT NULL DEFAULT 1,
  executables TEXT,
  added_at REAL NOT NULL
);
)sql");
    });
    derived("v8.derived");
    // NOCASE makes project names unique without regard to the case of ASCII letters: "Work" and
    // "work" clash, while names that differ only in the case of an accented letter do not. Members
    // are kept by session key, not by sessions.id, so they outlast a rebuild. Their primary key
    // starts with the project, which is no help in finding the projects of one session; the
    // separate index on session_key serves that.
    migrator.registerMigration(QStringLiteral("v4.durable"), Kind::durable, [](SQLite::Database& db) {
        // The folders' primary key leaves out `machine` because `folder` holds a project key's raw
        // text, which already carries the machine: the same path on two machines gives two rows.
        db.exec(R"sql(
CREATE TABLE user_projects (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  created_at DATETIME NOT NULL,
  archived_at DATETIME,
  folds_older INTEGER NOT NULL DEFAULT 1,
  theme_id TEXT,
  last_folder TEXT
);
CREATE UNIQUE INDEX user_projects_on_name ON user_projects(name COLLATE NOCASE);
CREATE TABLE user_project_folders (
  project_id TEXT NOT NULL REFERENCES user_projects(id) ON DELETE CASCADE,
  machine TEXT NOT NULL DEFAULT '',
  folder TEXT NOT NULL,
  common_git_dir TEXT,
  included_at DATETIME NOT NULL,
  PRIMARY KEY (project_id, folder)
);
CREATE TABLE user_project_members (
  project_id TEXT NOT NULL REFERENCES user_projects(id) ON DELETE CASCADE,
  session_key TEXT NOT NULL,
  member INTEGER NOT NULL,
  since DATETIME NOT NULL,
  rule_included_at DATETIME,
  PRIMARY KEY (project_id, session_key)
);
CREATE INDEX user_project_members_on_session ON user_project_members(session_key);
)sql");
        // Runs within this step, right after its tables are made, so the conversion can count on
        // user_projects being empty and checks its names only against one another.
        convertFavoritesToProjects(db);
    });
    // `machine` is NOT NULL because SQLite counts NULLs as distinct in a composite key: with NULL
    // allowed, one conversation without a machine could hold several names.
    migrator.registerMigration(QStringLiteral("v5.durable"), Kind::durable, [](SQLite::Database& db) {
        db.exec(R"sql(
CREATE TABLE remote_control_names (
  machine TEXT NOT NULL DEFAULT '',
  conversation_id TEXT NOT NULL,
  name TEXT NOT NULL,
  named_at REAL NOT NULL,
  PRIMARY KEY (machine, conversation_id)
);
)sql");
    });
    for (const char* id : {"v9.derived", "v10.derived", "v11.derived", "v12.derived"})
        derived(id);
    // The activity index also orders equal times by key, so the newest-first list is read in order.
    derived("v13.derived");
    // The metadata search table holds its texts folded as the searched words are.
    derived("v14.derived");
    // Each pass reads one instance's source cursors, not every instance's.
    derived("v15.derived");
    // The deleted-transcript sweep reads every session's transcript from an index, not from the wide rows.
    derived("v16.derived");
    // Common search phrases are kept in rank order, and the prompt triggers keep them exact.
    derived("v17.derived");
    // The prompts' common words are indexed with their best matches.
    derived("v18.derived");
    // The prompt index merges its segments less often; an index an earlier build wrote keeps its rows.
    migrator.registerMigration(QStringLiteral("v19.derived"), Kind::derived,
                               [](SQLite::Database& db) { db.exec(kPromptIndexMerging); });
    // The window's first page finds the folders of the newest sessions from them alone; an index an earlier
    // build wrote keeps its rows.
    migrator.registerMigration(QStringLiteral("v20.derived"), Kind::derived, [](SQLite::Database& db) {
        // After a rebuild the index is already there, hence IF NOT EXISTS. SQLite compares only
        // the name, so this definition and the one in kCreateDerived have to be changed together,
        // and under a new name or after a drop.
        db.exec("CREATE INDEX IF NOT EXISTS sessions_on_created ON sessions(created_at DESC, session_key)");
    });
    // The prompts of a first index's older sessions join the prompt index after its run; an index an earlier
    // build wrote keeps its rows.
    migrator.registerMigration(QStringLiteral("v21.derived"), Kind::derived,
                               [](SQLite::Database& db) { db.exec(kPromptTriggers); });
    // The same function serves the migrator's own rebuilds, so they end in the schema that the
    // derived steps produce.
    migrator.setDerivedRebuild(rebuild);
    return migrator;
}

} // namespace corvane
