// The whole indexing road: the installed adapters over the fixture folders, the indexer, and the SQLite
// store, as the program runs them.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneProviders/InstalledProviders.h"
#include "support/Coroutines.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Rebuilds the fixture's tree below `target`. What mid() leaves starts with a slash: for a source
// ".../claude/data" and a file ".../claude/data/projects/a.jsonl" it is "/projects/a.jsonl", which
// fits behind the target and the fixture's name alike.
void copyFixtureFolder(const QString& fixture, const QString& target) {
    const QString source = fixturePath(fixture);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        writeFile(target + from.mid(source.size()), readFixture(fixture + from.mid(source.size())));
    }
}

TEST(IndexerRoad, TheFixtureFoldersBecomeListedSessionsAndDeletedTranscriptsAreMarked) {
    TemporaryHome home;
    const QString claude = home.filePath(QStringLiteral("claude"));
    const QString codex = home.filePath(QStringLiteral("codex"));
    copyFixtureFolder(QStringLiteral("claude/data"), claude);
    copyFixtureFolder(QStringLiteral("codex/home"), codex);

    auto files = std::make_shared<SystemFileSystem>();
    auto watcher = std::make_shared<SystemFileWatcher>(50ms);
    auto clock = std::make_shared<SystemWallClock>();
    // The two variables lead the adapters to the copies, so the deletion further down touches no
    // fixture.
    const ProviderContext context{.environment = {{QStringLiteral("CLAUDE_CONFIG_DIR"), claude},
                                                  {QStringLiteral("CODEX_HOME"), codex}},
                                  .homeDirectory = home.path(),
                                  .fileSystem = files,
                                  .watcher = watcher,
                                  .clock = clock};
    auto store = std::make_shared<SQLiteSessionStore>(runTask(CorvaneDatabase::inMemory()), clock);
    auto indexer = std::make_unique<Indexer>(store, InstalledProviders::all(context, {}), watcher, files,
                                             std::make_shared<ProjectResolver>(nullptr, files, nullptr), nullptr, clock);
    runTask(indexer->start());
    // The store is read only after settle(), as start() alone does not mean that the backlog has
    // been stored.
    runTask(indexer->settle());

    // Unlisted sessions are included, so the check does not depend on which sessions the list
    // would hide.
    const QList<SessionSummary> sessions = runTask(store->sessions(SessionFilter{.includeUnlisted = true}));
    QSet<ProviderID> providers;
    for (const SessionSummary& session : sessions)
        providers.insert(session.provider());
    EXPECT_EQ(providers, (QSet<ProviderID>{ProviderID::claudeCode, ProviderID::codex}));
    // The key's raw value holds more than the provider's own id, hence a search for the id within
    // it.
    const auto claudeSession = std::find_if(sessions.cbegin(), sessions.cend(), [](const SessionSummary& s) {
        return s.key().rawValue().contains(QStringLiteral("11111111-1111-4111-8111-111111111111"));
    });
    // The following lines dereference the iterator, so a missing session has to end the test here.
    ASSERT_NE(claudeSession, sessions.cend());
    ASSERT_TRUE(claudeSession->project());
    EXPECT_TRUE(claudeSession->project()->isMissing) << "its folder /home/me/app is not on this computer";
    EXPECT_EQ(claudeSession->availability(), SessionAvailability::folderMissing);
    EXPECT_FALSE(indexer->parseHealth().isEmpty());

    // A deleted transcript is marked by the next sweeping pass.
    ASSERT_TRUE(QFile::remove(claude + QStringLiteral("/projects/-home-me-app/11111111-1111-4111-8111-111111111111.jsonl")));
    // Asks for the pass directly instead of waiting for the watcher to notice the deletion.
    runTask(indexer->refresh(Indexer::RefreshReason::userRequested()));
    // `sessions` is a copy from before the deletion. It still supplies the key, but the new state
    // has to be read from the store again.
    const auto after = runTask(store->session(claudeSession->key()));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->availability(), SessionAvailability::transcriptDeleted);

    // The indexer goes first, and the event loop then turns for 50 ms while the store, the watcher
    // and the file system are still there for whatever it had queued.
    indexer.reset();
    runUntil([] { return false; }, 50ms);
}

// One prompt as a complete transcript line. The text is inserted unescaped, so it must not contain
// quotes or backslashes. The time inside is fixed, which leaves a file's modification time and
// size free to be chosen by the test.
QByteArray typed(const QString& text) {
    return R"({"type":"user","message":{"content":")" + text.toUtf8() +
           R"("},"timestamp":"2025-01-01T00:00:00Z","cwd":"/home/me/app"})"
           "\n";
}

void setModifiedSeconds(const QString& path, qint64 seconds) {
    // Setting the time needs an open file. ReadWrite does not truncate, so the contents survive.
    QFile file(path);
    // A failed ASSERT in a helper leaves the helper alone; the caller goes on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
}

// Names the session again and again, as a person renaming it would, while `writing` holds.
QCoro::Task<void> nameWhile(std::shared_ptr<SQLiteSessionStore> store, SessionKey key, const bool* writing,
                            int* names) {
    // The flag and the counter belong to the caller and are read again after every wait, so both
    // must live until this task has ended. The store and the key are parameters by value and live
    // in the coroutine itself.
    while (*writing) {
        // Counting up gives each write a new name, so none repeats the value already stored.
        auto setting = store->setUserName(QString::number(++*names), key);
        co_await std::move(setting);
    }
}

// Two indexing roads, round after round, while the window writes names beside them: a transcript replaced
// by rename with an older time and one rewritten in place. Their discoveries look cursors up with blocking
// reads from worker threads; one that ran beside the writer's transaction, on the one connection of an
// in-memory index, failed the pass with "cannot start a transaction within a transaction".
TEST(IndexerRoad, TranscriptsReplacedByRenameAndRewrittenInPlaceAreReadWhileOtherWritesGoOn) {
    TemporaryHome home;
    const QString claude = home.filePath(QStringLiteral("claude"));
    const QString folder = claude + QStringLiteral("/projects/-home-me-app/");
    // A transcript's file name is its session id, which is how the keys further down find these
    // two files again.
    const QString renamedID = QStringLiteral("11111111-1111-4111-8111-111111111111");
    const QString rewrittenID = QStringLiteral("22222222-2222-4222-8222-222222222222");
    const QString renamed = folder + renamedID + QStringLiteral(".jsonl");
    const QString rewritten = folder + rewrittenID + QStringLiteral(".jsonl");
    writeFile(renamed, typed(QStringLiteral("first")));
    writeFile(rewritten, typed(QStringLiteral("first")));

    auto files = std::make_shared<SystemFileSystem>();
    auto watcher = std::make_shared<SystemFileWatcher>(50ms);
    auto clock = std::make_shared<SystemWallClock>();
    const ProviderContext context{.environment = {{QStringLiteral("CLAUDE_CONFIG_DIR"), claude},
                                                  {QStringLiteral("CODEX_HOME"), home.filePath(QStringLiteral("codex"))}},
                                  .homeDirectory = home.path(),
                                  .fileSystem = files,
                                  .watcher = watcher,
                                  .clock = clock};
    auto store = std::make_shared<SQLiteSessionStore>(runTask(CorvaneDatabase::inMemory()), clock);
    auto indexer = std::make_unique<Indexer>(store, InstalledProviders::all(context, {}), watcher, files,
                                             std::make_shared<ProjectResolver>(nullptr, files, nullptr), nullptr, clock);
    runTask(indexer->start());
    runTask(indexer->settle());

    const SessionKey renamedKey = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(renamedID));
    const SessionKey rewrittenKey = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(rewrittenID));
    // Reads the stored prompts back. The limit of 100 cuts nothing off, as the last round writes
    // 13.
    const auto prompts = [&](const SessionKey& key) {
        QStringList texts;
        for (const UserQuery& query : runTask(store->queries(key, 100)))
            texts.append(query.previewText());
        return texts;
    };
    // Confirms that the first contents were indexed, so that the rounds below really test
    // replacing them.
    ASSERT_EQ(prompts(renamedKey), QStringList{"first"});

    // Capturing starts after the first indexing, so the failures found at the end come from the
    // rounds.
    LogCapture log;
    bool writing = true;
    int names = 0;
    // A QCoro task starts at once and runs to its first wait; from there it goes on whenever
    // runTask() turns the event loop. `writing` must therefore be true before this call.
    auto naming = nameWhile(store, renamedKey, &writing, &names);
    const qint64 past = QDateTime::currentSecsSinceEpoch() - 86400;
    for (int round = 1; round <= 12; ++round) {
        SCOPED_TRACE(round);
        const QString word = QStringLiteral("round%1").arg(round);
        const QString copy = home.filePath(QStringLiteral("copy.jsonl"));
        writeFile(copy, typed(word));
        // Each round's file is older than the one it replaces: one second before `past` in round
        // 1, twelve in round 12. An indexer that looked just for newer times would miss all of
        // them.
        setModifiedSeconds(copy, past - round);
        // QFile::rename() refuses to replace an existing file, so the old one has to go first.
        ASSERT_TRUE(QFile::remove(renamed));
        ASSERT_TRUE(QFile::rename(copy, renamed));

        // In place, each round longer than the last: the old bytes are overwritten, none cut.
        QByteArray lines;
        QStringList written;
        // Round 1 writes "round1-0" and "round1-1", round 2 writes three lines, and round 12
        // writes thirteen.
        for (int line = 0; line <= round; ++line) {
            written.append(word + QStringLiteral("-%1").arg(line));
            lines += typed(written.last());
        }
        QFile file(rewritten);
        // Opened without truncating, so writing starts at the first byte of the same file. This
        // would leave old bytes behind the new ones if a round were shorter than the one before.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.write(lines);
        // Closed before the time is set, since writing out buffered bytes afterwards would move
        // the modification time again.
        file.close();
        // The same time in every round, so the change shows in the size and the contents but not
        // in the modification time.
        setModifiedSeconds(rewritten, past);

        runTask(indexer->refresh(Indexer::RefreshReason::userRequested()));
        // The list must equal the new prompt alone: a replaced transcript drops its old prompts
        // instead of adding to them.
        EXPECT_EQ(prompts(renamedKey), QStringList{word});
        EXPECT_EQ(prompts(rewrittenKey), written);
    }
    // Must come before the wait below; with the flag still set the naming loop would go on and
    // runTask() would not return.
    writing = false;
    runTask(std::move(naming));
    // More than 12 names means more than one for each round on average, which shows that the two
    // kinds of writes did overlap.
    EXPECT_GT(names, 12) << "the names were written beside the passes";
    // Failed passes are looked for in the critical log messages, as the prompts could still come
    // out right after a later pass.
    const QStringList failures = log.take(QtCriticalMsg);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();

    indexer.reset();
    runUntil([] { return false; }, 50ms);
}

// Every row of `sql`, its columns joined by "|".
QStringList rowsOf(SQLite::Database& db, const char* sql) {
    SQLite::Statement statement(db, sql);
    QStringList rows;
    while (statement.executeStep()) {
        QStringList columns;
        // A null column is written as "<null>", so that it differs from an empty text when two
        // indexes are compared.
        for (int i = 0; i < statement.getColumnCount(); ++i)
            columns.append(statement.isColumnNull(i)
                               ? QStringLiteral("<null>")
                               : QString::fromStdString(statement.getColumn(i).getString()));
        rows.append(columns.join(u'|'));
    }
    return rows;
}

// What an index holds of a home, without row ids and the times of writing: first the number of prompts
// that a search for "prompt" finds.
QStringList indexContents(CorvaneDatabase& database) {
    // Runs the whole collection as one blocking call on the writer, so the rows of the different
    // tables belong to the same state of the index.
    return database.writer()->readNow([](SQLite::Database& db) {
        QStringList contents;
        // Rows that belong to a session are listed with its key, because row ids depend on the
        // order in which sessions were stored. The listings of sessions, prompts and the like are
        // sorted, so two indexes with equal contents give equal lists. The count comes first
        // because the test reads it at position 0.
        for (const char* sql : {
                 "SELECT count(*) FROM queries_fts WHERE queries_fts MATCH 'prompt'",
                 "SELECT s.session_key, s.provider, s.provider_session_id, s.cwd, s.project_dir,"
                 " s.transcript_path, s.provider_title, s.git_branch, s.created_at, s.last_activity_at,"
                 " s.origin, s.availability, s.conversation_id, s.first_query, s.last_query, s.query_source,"
                 " p.path FROM sessions s LEFT JOIN projects p ON p.id = s.project_id ORDER BY s.session_key",
                 "SELECT s.session_key, q.seq, q.text, q.text_folded, q.ts FROM session_queries q"
                 " JOIN sessions s ON s.id = q.session_id ORDER BY 1, 2",
                 "SELECT s.session_key, m.display_name, m.project_name, m.project_path, m.repo_name,"
                 " m.branch, m.cwd FROM meta_fts m JOIN sessions s ON s.id = m.rowid ORDER BY 1",
                 "SELECT machine, path, name, repo_root, git_dir, common_git_dir, missing FROM projects"
                 " ORDER BY 1, 2",
                 "SELECT source_key, instance, kind, path, cursor FROM ingest_sources ORDER BY 1",
                 // When the provider last looked is the clock's, and so is the time up to which Codex's
                 // bootstrap has scanned headers, which each plain pass moves.
                 "SELECT instance, json_remove(CAST(cursor AS TEXT), '$.lastSeenAt') FROM provider_state"
                 " WHERE instance = 'claude'",
                 "SELECT count(*) FROM deferred_queries",
             })
            contents += rowsOf(db, sql);
        // With rank 1 the FTS5 check also compares the search index with its content table. A
        // mismatch is an SQL error, which SQLiteCpp throws, so damage ends the test even where the
        // listed rows agree.
        db.exec("INSERT INTO queries_fts(queries_fts, rank) VALUES ('integrity-check', 1)");
        db.exec("INSERT INTO meta_fts(meta_fts, rank) VALUES ('integrity-check', 1)");
        return contents;
    });
}

// More transcripts than one pass reads: the backlog run of a start, whose pauses run beside its writes and
// whose next slices are read meanwhile, stores what passes that do neither store.
TEST(IndexerRoad, ABacklogRunStoresWhatPlainPassesStore) {
    TemporaryHome home;
    const QString claude = home.filePath(QStringLiteral("claude"));
    const QString codex = home.filePath(QStringLiteral("codex"));
    copyFixtureFolder(QStringLiteral("codex/home"), codex);
    // A day back, so that no transcript looks as though it were being written while it is indexed.
    const qint64 past = QDateTime::currentSecsSinceEpoch() - 86400;
    constexpr int transcripts = 150;
    for (int i = 0; i < transcripts; ++i) {
        // Spreads the transcripts over five project folders, 30 in each. The counter padded to
        // eight digits forms the first group of the id: number 7 goes to "-home-me-app2" as
        // "00000007-0000-4000-8000-000000000000".
        const QString path =
            claude + QStringLiteral("/projects/-home-me-app%1/%2-0000-4000-8000-000000000000.jsonl")
                         .arg(i % 5)
                         .arg(i, 8, 10, QLatin1Char('0'));
        QByteArray lines;
        for (int prompt = 0; prompt < 3; ++prompt)
            lines += typed(QStringLiteral("prompt %1 of session %2").arg(prompt).arg(i));
        writeFile(path, lines);
        // Every transcript has a modification time of its own, one second apart, so ordering them
        // by time leaves no ties.
        setModifiedSeconds(path, past - i);
    }

    auto files = std::make_shared<SystemFileSystem>();
    auto watcher = std::make_shared<SystemFileWatcher>(50ms);
    auto clock = std::make_shared<SystemWallClock>();
    const ProviderContext context{
        .environment = {{QStringLiteral("CLAUDE_CONFIG_DIR"), claude}, {QStringLiteral("CODEX_HOME"), codex}},
        .homeDirectory = home.path(),
        .fileSystem = files,
        .watcher = watcher,
        .clock = clock};
    // Builds an index from nothing over the same folders, by the one way or the other. Database,
    // store and indexer are new in each call; the files, the watcher and the clock are shared, so
    // the two results can differ by the way of running alone.
    const auto indexed = [&](bool backlogRun) {
        // Held here as well as given to the store, because the contents are read from it once the
        // indexer is gone.
        CorvaneDatabase database = runTask(CorvaneDatabase::inMemory());
        auto store = std::make_shared<SQLiteSessionStore>(database, clock);
        auto indexer = std::make_unique<Indexer>(store, InstalledProviders::all(context, {}), watcher, files,
                                                 std::make_shared<ProjectResolver>(nullptr, files, nullptr),
                                                 nullptr, clock);
        if (backlogRun) {
            // start() begins the backlog run and settle() waits for it; collecting the rows before
            // that could catch the index half filled.
            runTask(indexer->start());
            runTask(indexer->settle());
        } else {
            // Each pass bootstraps: its pause follows its end and nothing is read ahead.
            runTask(indexer->refresh(Indexer::RefreshReason::fileChange(claude)));
        }
        // The indexer is taken down before the rows are collected, so that no further pass changes
        // them meanwhile.
        indexer.reset();
        runUntil([] { return false; }, 50ms);
        return indexContents(database);
    };
    const QStringList plain = indexed(false);
    // 150 transcripts with three prompts make 450 matches. The copied Codex sessions must add
    // none, so a fixture prompt containing the word "prompt" would upset this count.
    ASSERT_EQ(plain.value(0), QString::number(transcripts * 3)) << "every prompt is searchable";
    const QStringList backlog = indexed(true);
    // The rows either holds alone, so that a failure names them.
    QStringList differences;
    // Looking rows up with contains() tells nothing about their order or about repeated rows,
    // which is why the lists are compared as a whole at the end.
    for (const QString& row : backlog)
        if (!plain.contains(row)) differences.append(QStringLiteral("backlog run only: ") + row);
    for (const QString& row : plain)
        if (!backlog.contains(row)) differences.append(QStringLiteral("plain passes only: ") + row);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
    EXPECT_TRUE(backlog == plain) << "the same rows, in the same order";
}

} // namespace
