/*
 * Checks the state a person sets by hand or that must outlive derived data: remote control names,
 * interface state, themes, saved computers and what is left after a computer is forgotten. The
 * tests write through the store's tasks and then look at both the store's answers and the raw
 * tables, with some rows written by SQL to present data the store would not produce itself. The
 * last test hooks SQLite's statement trace on the writer connection to see which writes raise the
 * synchronous level, and that it drops back afterwards.
 */
#include "ListsTestSupport.h"

#include "CorvaneCore/Store/KeptPhraseKeeper.h"
#include "CorvaneCore/Store/PromptIndexBacklog.h"

#include <sqlite3.h>

#include <mutex>

using namespace corvane;
using namespace corvane::test;

namespace {

class PersonalState : public ListsTest {};

// The colours are the same for each theme, since the tests tell themes apart by id and name.
TerminalTheme theme(const QString& id, const QString& name) {
    return TerminalTheme(ThemeID{id}, name, ThemeColor{0, 0, 0}, ThemeColor{255, 255, 255}, std::nullopt,
                         std::nullopt, {});
}

TEST_F(PersonalState, RemoteControlNamesPerComputerAndConversation) {
    const MachineID remote = remoteMachine();
    // The quotes in the conversation id would break any SQL that had the id pasted in instead of
    // bound.
    EXPECT_FALSE(runTask(store->remoteControlName("conv 'x'", std::nullopt)));
    runTask(store->recordRemoteControlName("Näme A", "conv 'x'", std::nullopt, storeNow, false));
    // With false as the last argument an existing name stays, even though this call is five
    // seconds later. The same call with true, further down, replaces it.
    runTask(
        store->recordRemoteControlName("Name B", "conv 'x'", std::nullopt, storeNow.addingSeconds(5), false));
    EXPECT_EQ(runTask(store->remoteControlName("conv 'x'", std::nullopt)), "Näme A");
    // The query has no WHERE, so it has to run while the table holds a single row, before the
    // remote name is added. The time is still storeNow and not storeNow plus 5, so the ignored
    // call left the whole row alone.
    EXPECT_EQ(value("SELECT named_at FROM remote_control_names"),
              QString::number(storeNow.secondsSince1970(), 'f', 1));
    // Same conversation id on another computer: the two names are held apart, and overwriting the
    // local one below does not touch this one.
    runTask(store->recordRemoteControlName("Remote", "conv 'x'", remote, storeNow, false));
    runTask(
        store->recordRemoteControlName("Name B", "conv 'x'", std::nullopt, storeNow.addingSeconds(5), true));
    EXPECT_EQ(runTask(store->remoteControlName("conv 'x'", std::nullopt)), "Name B");
    EXPECT_EQ(runTask(store->remoteControlName("conv 'x'", remote)), "Remote");
    // Names are not derived data, so a rebuild has to leave them in place.
    runTask(store->rebuildDerivedData());
    EXPECT_EQ(runTask(store->remoteControlName("conv 'x'", remote)), "Remote");
}

TEST_F(PersonalState, InterfaceStateRoundTripsBytesAndRefusesInvalidText) {
    EXPECT_FALSE(runTask(store->uiState("window")));
    runTask(store->setUIState(QByteArray("{\"a\":1}"), "window"));
    // A second write under the same key replaces the first, which is why one row is counted below.
    runTask(store->setUIState(QByteArray("{\"b\":\"ü\"}"), "window"));
    EXPECT_EQ(runTask(store->uiState("window")), QByteArray("{\"b\":\"ü\"}"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM ui_state"), 1);

    // An empty byte array is a value and reads back as present but empty. Only std::nullopt, used
    // at the end of this test, removes the entry.
    runTask(store->setUIState(QByteArray(), "empty"));
    const std::optional<QByteArray> empty = runTask(store->uiState("empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    try {
        // The bytes ff and fe cannot occur in UTF-8, so the write must throw. If it returns, FAIL
        // ends the test on the next line.
        runTask(store->setUIState(QByteArray("\xff\xfe"), "window"));
        FAIL() << "invalid UTF-8 was stored";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::databaseUnavailable);
        EXPECT_EQ(error.underlying(), "UI state for window is not UTF-8 text");
    }
    // The refused write must leave the value stored before it.
    EXPECT_EQ(runTask(store->uiState("window")), QByteArray("{\"b\":\"ü\"}"));
    runTask(store->setUIState(std::nullopt, "window"));
    EXPECT_FALSE(runTask(store->uiState("window")));
}

TEST_F(PersonalState, ThemesAndTheirAssignments) {
    ThemeLibrary empty = runTask(store->themeLibrary());
    EXPECT_TRUE(empty.custom.isEmpty());
    EXPECT_EQ(empty.appChoice, ThemeChoice::systemDefault());

    // The id of a built-in theme is refused, and the count below shows that no row was written
    // before the error.
    EXPECT_THROW(runTask(store->saveTheme(theme("builtin.corvane-dark", "x"))), CorvaneError);
    EXPECT_EQ(count("SELECT COUNT(*) FROM themes"), 0);

    runTask(store->saveTheme(theme("custom.1", "First")));
    // Moves the clock so that a wrongly refreshed created_at would show: custom.1 is saved again
    // at 12:01:00 but must keep the 12:00:00 of its first save.
    clock->setNow(storeNow.addingSeconds(60));
    runTask(store->saveTheme(theme("custom.2", "Second")));
    runTask(store->saveTheme(theme("custom.1", "First 'renamed'")));
    ThemeLibrary library = runTask(store->themeLibrary());
    ASSERT_EQ(library.custom.size(), 2);
    EXPECT_EQ(library.custom[0].name(), "First 'renamed'");
    EXPECT_EQ(value("SELECT created_at FROM themes WHERE id = 'custom.1'"), "2026-03-05 12:00:00.000");

    // Three sessions of one conversation. A theme set on s2 alone reaches all of them, hence the
    // count of 3 below.
    insert({.key = "claude:s1", .conversation = "c"});
    insert({.key = "claude:s2", .conversation = "c"});
    insert({.key = "claude:s3", .conversation = "c"});
    runTask(store->setTheme(ThemeID{"custom.1"}, key("claude:s2")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_user WHERE theme_id = 'custom.1'"), 3);
    runTask(store->setTheme(ThemeID{"custom.1"}, ProjectKey::local("/w/app")));
    // Written with a trailing slash, which the library drops: the lookup below uses "/w/other".
    exec("INSERT INTO project_user (path, theme_id) VALUES ('/w/other/', 'custom.2')");
    exec("INSERT INTO user_projects (id, name, created_at, theme_id) VALUES ('p', 'P', '2026-01-01 "
         "00:00:00.000', "
         "'custom.1')");
    runTask(store->setAppThemeChoice(ThemeChoice::fixed(ThemeID{"custom.1"})));

    library = runTask(store->themeLibrary());
    EXPECT_EQ(library.sessions.size(), 3);
    EXPECT_EQ(library.projects.value("/w/other"), ThemeID{"custom.2"});
    EXPECT_EQ(library.userProjects.value(UserProjectID{"p"}), ThemeID{"custom.1"});
    EXPECT_EQ(library.appChoice, ThemeChoice::fixed(ThemeID{"custom.1"}));

    // Deleting custom.1 takes its session, project and user project assignments out of the
    // library. Of the two project entries, "/w/other" stays because it uses custom.2.
    runTask(store->deleteTheme(ThemeID{"custom.1"}));
    library = runTask(store->themeLibrary());
    EXPECT_EQ(library.custom.size(), 1);
    EXPECT_TRUE(library.sessions.isEmpty());
    EXPECT_EQ(library.projects.size(), 1);
    EXPECT_TRUE(library.userProjects.isEmpty());
    // The app-wide choice still names the deleted theme, so code that reads appChoice must cope
    // with an id that is not in custom.
    EXPECT_EQ(library.appChoice, ThemeChoice::fixed(ThemeID{"custom.1"}));

    // Clearing works across the conversation as setting does: naming s1 leaves no theme on s2 or
    // s3 either.
    runTask(store->setTheme(std::nullopt, key("claude:s1")));
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_user WHERE theme_id IS NOT NULL"), 0);
}

TEST_F(PersonalState, MachinesAreReadBackOnlyWhenSound) {
    Machine builder(QStringLiteral("builder@example"), "Builder", "builder.local", "server", true,
                    {{ProviderID::codex, "/opt/codex"}}, storeNow);
    runTask(store->saveMachine(builder));
    Machine renamed = builder;
    renamed.name = "Büilder 'two'";
    // An empty set of agent paths is stored as NULL, which the raw read below shows as "<null>".
    renamed.executables.clear();
    runTask(store->saveMachine(renamed));
    EXPECT_EQ(value("SELECT executables FROM machines"), "<null>");

    // Rows that do not hold together are left out; a row without `auto_connect` connects automatically.
    const MachineID other = MachineID::fromIdentity("other");
    // The id is the one derived from the identity, so the row is accepted. Its unreadable
    // executables text costs only the agent paths, not the whole computer.
    exec("INSERT INTO machines (id, identity, name, destination, icon, executables, added_at)\n"
         "VALUES (?, 'other', 'Other', 'o', 'i', 'not json', 1.0)",
         {other.rawValue()});
    // This id is not the one that fromIdentity gives for "mismatch", so the row is the one left
    // out: three rows, two computers.
    exec("INSERT INTO machines (id, identity, name, destination, icon, added_at)\n"
         "VALUES ('abcdefabcdef', 'mismatch', 'M', 'm', 'i', 2.0)");
    const QList<Machine> saved = runTask(store->machines());
    ASSERT_EQ(saved.size(), 2);
    // The row added at 1.0 comes ahead of the builder, which was added at storeNow.
    EXPECT_EQ(saved[0].id(), other);
    EXPECT_TRUE(saved[0].autoConnect);
    EXPECT_TRUE(saved[0].executables.isEmpty());
    EXPECT_EQ(saved[1].name, "Büilder 'two'");
    EXPECT_EQ(saved[1].addedAt(), storeNow);

    // The column cannot hold NULL, but a row that reads NULL there still counts as connecting
    // automatically; "{}" is no agent paths.
    const std::optional<Machine> nullable = pool()->readNow([&](SQLite::Database& db) {
        // Literals under the column names stand in for stored values, so savedMachine can be given
        // a NULL that the table would reject.
        SQLite::Statement row(db, "SELECT id, identity, name, destination, icon, NULL AS auto_connect,\n"
                                  "  '{}' AS executables, added_at FROM machines WHERE id = ?");
        store::bindAll(row, {other.rawValue()});
        return row.executeStep() ? store::savedMachine(row) : std::nullopt;
    });
    ASSERT_TRUE(nullable);
    EXPECT_TRUE(nullable->autoConnect);
    EXPECT_TRUE(nullable->executables.isEmpty());
}

TEST_F(PersonalState, ForgettingAComputerKeepsEverythingElse) {
    const QString machine = remoteMachine().rawValue();
    insert({.key = "claude:here"});
    // A remote computer shows in several keys: as a suffix after "@" in session keys and provider
    // instances, and as a prefix before "/" in the source keys of parked prompts. Forgetting the
    // computer must find rows in each of these forms.
    insert({.key = "claude:there@" + machine, .machine = machine});
    // Has no first prompt and so is not listed: the count below is 1 although the computer has two
    // sessions.
    insert({.key = "claude:silent@" + machine, .machine = machine, .firstQuery = std::nullopt});
    insertProject("/w", "w", machine);
    exec("INSERT INTO session_user (session_key, user_name) VALUES (?, 'kept')", {"claude:there@" + machine});
    exec("INSERT INTO provider_state (instance, updated_at) VALUES ('claude', '2026-01-01'), (?, "
         "'2026-01-01')",
         {"claude@" + machine});
    exec("INSERT INTO deferred_queries (source_key, source_kind, session_key, mode, seq, text, text_folded,\n"
         "  deferred_at) VALUES (?, 'transcript', 'claude:x', 'append', 0, 't', 't', '2026-01-01')",
         {machine + "/file"});
    EXPECT_EQ(runTask(store->listedSessionCount(remoteMachine())), 1);

    // Of three sessions only the local one stays, and of two provider states only "claude". The
    // session_user row survives without its session, because the person's own name for it is not
    // derived.
    runTask(store->forgetDerivedRows(remoteMachine()));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM provider_state"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM deferred_queries"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM session_user"), 1);
    EXPECT_EQ(runTask(store->listedSessionCount(remoteMachine())), 0);
}

} // namespace

namespace {

// Records, on the writer's connection, every statement it begins to run.
class WriterTrace {
public:
    // SQLite keeps the bare this pointer as the callback's context, so the object must stay at one
    // address until the destructor has removed the hook.
    explicit WriterTrace(const std::shared_ptr<db::DatabasePool>& pool)
        : m_pool(pool) {
        m_pool->onWriterNow([this](SQLite::Database& db) {
            sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT, &WriterTrace::record, this);
        });
    }
    ~WriterTrace() {
        // An empty event mask with no callback turns tracing off. It has to happen before the
        // members are destroyed, or the next statement would call into a dead object.
        m_pool->onWriterNow(
            [](SQLite::Database& db) { sqlite3_trace_v2(db.getHandle(), 0, nullptr, nullptr); });
    }
    // Empties the list as it returns it, so each call yields just the statements begun since the
    // call before.
    QStringList take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_statements, {});
    }

private:
    // For SQLITE_TRACE_STMT the last argument is the SQL text, with placeholders not filled in.
    static int record(unsigned, void* context, void*, void* sql) {
        auto* trace = static_cast<WriterTrace*>(context);
        // This runs on whichever thread executes the statement, while take runs on the test's
        // thread, so both lock.
        std::lock_guard lock(trace->m_mutex);
        trace->m_statements.append(QString::fromUtf8(static_cast<const char*>(sql)));
        return 0;
    }
    // Shared ownership keeps the pool alive until the destructor has used it to unhook.
    std::shared_ptr<db::DatabasePool> m_pool;
    std::mutex m_mutex;
    QStringList m_statements;
};

} // namespace

TEST_F(PersonalState, ThePersonsWritesReachTheDiskBeforeTheyAreAcknowledged) {
    applyBatch({discovered(QStringLiteral("claude:a"))});
    // The store's background work after a write is over before the writes are traced.
    runTask(store->promptIndex().settled());
    runTask(store->keptPhrases().settled());
    WriterTrace trace(pool());
    UserProject project;
    project.id = UserProjectID{QStringLiteral("p")};
    project.name = QStringLiteral("Project");
    project.createdAt = storeNow;
    // The write is held as a function and not as a task, so that it starts inside the loop, after
    // the trace has been emptied. The flag personal says whether the write must raise the
    // synchronous level.
    struct Case {
        const char* name;
        std::function<QCoro::Task<>()> write;
        bool personal;
    };
    const Case cases[] = {
        {"name", [&] { return store->setUserName(QStringLiteral("n"), key("claude:a")); }, true},
        {"pin", [&] { return store->setPinned(true, key("claude:a")); }, true},
        {"archive mark", [&] { return store->setArchived(true, QList<SessionKey>{key("claude:a")}); }, true},
        {"project", [&] { return store->saveUserProject(project); }, true},
        {"membership", [&] { return store->setMembership(true, {key("claude:a")}, project.id, storeNow); },
         true},
        {"theme", [&] { return store->setTheme(ThemeID{QStringLiteral("t")}, key("claude:a")); }, true},
        {"interface state", [&] { return store->setUIState(QByteArray("{}"), QStringLiteral("w")); }, true},
        {"index pass",
         [&] {
             return store->apply(DiscoveryBatch{}, ProviderInstance::local(ProviderID::claudeCode), {},
                                 std::nullopt);
         },
         false},
        {"deleted transcripts", [&] { return store->markTranscriptsDeleted({key("claude:a")}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trace.take();
        runTask(c.write());
        const QStringList statements = trace.take();
        // Comparing with the flag checks both directions: a personal write must switch to FULL,
        // and an index pass or a deletion mark must not. In WAL mode SQLite syncs each commit
        // under FULL, while under NORMAL the latest commits can be lost in a power failure.
        EXPECT_EQ(statements.contains(QStringLiteral("PRAGMA synchronous = FULL")), c.personal)
            << statements.join('\n').toStdString();
        if (c.personal) {
            // The reset must be the last statement; otherwise later writes on this connection
            // would go on paying for FULL.
            EXPECT_EQ(statements.last(), QStringLiteral("PRAGMA synchronous = NORMAL"));
        }
    }
    // Asks the connection itself instead of the trace: SQLite reports NORMAL as 1 and FULL as 2.
    EXPECT_EQ(pool()->onWriterNow(
                  [](SQLite::Database& db) { return db.execAndGet("PRAGMA synchronous").getInt(); }),
              1);
}
