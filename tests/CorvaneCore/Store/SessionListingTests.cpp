/*
 * Writes session rows straight into a store's tables and checks what the store then lists,
 * filters, orders, merges and observes, mostly by comparing session keys. Rows of one conversation
 * on one computer come back as a single entry, so many checks ask which row stands for the thread
 * and what it takes from its siblings. One-off reads pass through runTask, while observation tests
 * start a coroutine that records deliveries and turn the event loop with runUntil until enough
 * have come. Where the coroutine is collect, the stream has to be reset before the coroutine is
 * awaited, since its loop runs until the stream ends.
 */
#include "ListsTestSupport.h"
#include "support/LogCapture.h"

#include "CorvaneCore/Store/SessionSQL.h"

#include <QCoreApplication>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace corvane;
using namespace corvane::test;

namespace {

class SessionListing : public ListsTest {
protected:
    // Takes each element of the stream as it comes, its keys joined by spaces into `delivered`, until
    // the stream ends.
    static QCoro::Task<> collect(StoreObservation<QList<SessionSummary>>& stream,
                                 std::vector<std::string>& delivered) {
        // An element holds either a list or an error, and std::get throws on an error, so a failed
        // fetch surfaces when the coroutine is awaited. An empty list joins to an empty string and
        // is recorded like any other element, so the vector's size counts deliveries.
        while (std::optional<StoreResult<QList<SessionSummary>>> element = co_await stream.next())
            delivered.push_back(keysOf(std::get<QList<SessionSummary>>(*element)).join(' ').toStdString());
    }
};

TEST_F(SessionListing, ListsAThreadOnceAsItsNewestSegment) {
    // a2 and a3 share their last activity, so the thread's newest row is a tie. The expected a3
    // has both the greater key and the later insert, so this data does not tell which of the two
    // decides.
    insert({.key = "claude:a1", .conversation = "conv", .lastActivity = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:a2", .conversation = "conv", .lastActivity = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:a3", .conversation = "conv", .lastActivity = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:solo", .lastActivity = "2026-03-01 12:00:00.000"});
    // The same conversation on another computer is a thread of its own.
    const QString remote = "claude:r1@" + remoteMachine().rawValue();
    insert({.key = remote,
            .conversation = "conv",
            .machine = remoteMachine().rawValue(),
            .lastActivity = "2026-02-01 10:00:00.000"});

    const QList<SessionSummary> sessions = runTask(store->sessions(SessionFilter{}));
    // The entries come newest first: a3 on 2 March, solo at noon on 1 March, the remote row in
    // February. The remote row shares the text "conv" with the local ones, yet adds nothing to
    // their count of three.
    ASSERT_EQ(keysOf(sessions), (QStringList{"claude:a3", "claude:solo", remote}));
    EXPECT_EQ(sessions[0].segmentCount(), 3);
    EXPECT_EQ(sessions[1].segmentCount(), 1);
    EXPECT_EQ(sessions[2].segmentCount(), 1);
}

TEST_F(SessionListing, ArchivedNewestSegmentGivesWayToTheNewestUnarchivedOne) {
    insert({.key = "claude:a1", .conversation = "c", .lastActivity = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:a2", .conversation = "c", .lastActivity = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:a3", .conversation = "c", .lastActivity = "2026-03-03 10:00:00.000"});
    // The archive flag lives in session_user under the segment's own key, not under the
    // conversation, so it takes out a3 alone and leaves a1 and a2 to be listed.
    exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:a3', 1)");

    const QList<SessionSummary> sessions = runTask(store->sessions(SessionFilter{}));
    ASSERT_EQ(keysOf(sessions), QStringList{"claude:a2"});
    // The count follows the rows that the filter lets through: with a3 archived it is two, not
    // three.
    EXPECT_EQ(sessions[0].segmentCount(), 2);

    SessionFilter archived;
    archived.archivedOnly = true;
    // One conversation can thus appear in both lists, as a2 in the default one and as a3 in the
    // archived one.
    EXPECT_EQ(listed(archived), QStringList{"claude:a3"});
}

// The archived sessions added to the list without them make the list read with them, in every order the
// store works out that way: a conversation whose newest segment is archived stands as that segment, one
// with an archived pinned segment is pinned, and rows without a creation time come last.
TEST_F(SessionListing, ArchivedRowsAddedToTheUnarchivedListMakeTheWholeList) {
    // With c2 archived further down, this older segment stands for the conversation in the
    // unarchived list. Adding the archived rows must replace c1 by c2 rather than list both.
    insert({.key = "claude:c1", .conversation = "c", .created = "2026-03-01 09:00:00.000",
            .lastActivity = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:c2", .conversation = "c", .created = "2026-03-04 09:00:00.000",
            .lastActivity = "2026-03-04 10:00:00.000"});
    // p1 will be archived and pinned while the newer p2 is neither. The entry stays p2, but once
    // archived rows are shown it has to take its pin from p1.
    insert({.key = "claude:p1", .conversation = "p", .created = "2026-03-02 09:00:00.000",
            .lastActivity = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:p2", .conversation = "p", .created = "2026-03-03 09:00:00.000",
            .lastActivity = "2026-03-03 10:00:00.000"});
    // Created last of the dated rows, on 5 March, but last active on 1 March, so the two sort
    // orders place it at different points and a merge by the wrong date shows.
    insert({.key = "claude:solo", .created = "2026-03-05 09:00:00.000", .lastActivity = "2026-03-01 11:00:00.000"});
    // The sole segment of its thread, and archived: the unarchived list holds nothing for it, so
    // the merge has to insert a new entry instead of changing one.
    insert({.key = "claude:gone", .created = "2026-03-03 12:00:00.000", .lastActivity = "2026-03-06 10:00:00.000"});
    insert({.key = "claude:undated", .created = std::nullopt, .lastActivity = "2026-03-02 12:00:00.000"});
    // Both automated and archived, so the merged list and the list read whole must agree on
    // whether such a row is shown. Its activity is the latest here, so a wrong entry would shift
    // the front of that order.
    insert({.key = "claude:hidden", .origin = "automated", .lastActivity = "2026-03-07 10:00:00.000"});
    // The same conversation on another computer stays a thread of its own.
    const QString remote = "claude:r@" + remoteMachine().rawValue();
    insert({.key = remote, .conversation = "c", .machine = remoteMachine().rawValue(),
            .created = "2026-03-02 15:00:00.000", .lastActivity = "2026-03-02 15:00:00.000"});
    exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:c2', 1), ('claude:gone', 1), "
         "('claude:hidden', 1)");
    exec("INSERT INTO session_user (session_key, archived, pinned) VALUES ('claude:p1', 1, 1)");

    // Four combinations of order and pinning. The merge has to keep pinned entries in front when
    // asked to, as well as the order by date within each group.
    for (const auto sort : {SessionFilter::Sort::created, SessionFilter::Sort::lastActivity})
        for (const bool pinnedFirst : {false, true}) {
            SessionFilter without{.sort = sort, .pinnedFirst = pinnedFirst};
            SessionFilter with = without;
            with.showArchived = true;
            const QList<SessionSummary> unarchived = runTask(store->sessions(without));
            const QList<SessionSummary> whole = runTask(store->sessions(with));
            // The filter passed is the one that shows archived rows, together with the list
            // already read without them. The result is optional because the store may decline to
            // merge.
            const std::optional<QList<SessionSummary>> added = runTask(store->withArchived(with, unarchived));
            ASSERT_TRUE(added.has_value());
            // Keys are compared first so that a failure prints the order. The comparison of whole
            // summaries after it also catches an entry that sits in the right place with stale
            // fields, such as a pin.
            EXPECT_EQ(keysOf(*added), keysOf(whole)) << int(sort) << pinnedFirst;
            EXPECT_TRUE(*added == whole) << int(sort) << pinnedFirst;
        }
    SessionFilter with{.showArchived = true};
    // Guards against agreement for the wrong reason: if showArchived had no effect, the merged and
    // the whole list would match while both lacked the archived rows.
    EXPECT_TRUE(keysOf(runTask(store->sessions(with))).contains("claude:c2"));

    // Orders it cannot merge, and limited lists, are read whole.
    SessionFilter byName{.showArchived = true, .sort = SessionFilter::Sort::name};
    // A limited list may already have cut off rows that the merge would need to place, so its
    // contents are not enough to start from.
    SessionFilter limited{.showArchived = true, .limit = 3};
    // Declining is an empty optional, which differs from an empty list: the caller has to read
    // again instead of showing nothing.
    for (const SessionFilter& filter : {byName, limited})
        EXPECT_FALSE(runTask(store->withArchived(filter, {})).has_value());
}

TEST_F(SessionListing, ListedRuleAndItsExceptions) {
    insert({.key = "claude:ok"});
    insert({.key = "claude:auto", .origin = "automated"});
    // Without a first prompt the row stays out of the default list, whatever its availability.
    insert({.key = "claude:silent", .firstQuery = std::nullopt});
    // moved and lost have the same missing folder. The override written below for moved is the
    // sole difference between them, and it is what brings moved back into the list.
    insert({.key = "claude:moved", .availability = "folder_missing"});
    insert({.key = "claude:lost", .availability = "folder_missing"});
    insert({.key = "claude:gone", .availability = "transcript_deleted"});
    exec("INSERT INTO session_user (session_key, project_override) VALUES ('claude:moved', '/new/place')");

    SessionFilter filter;
    filter.sort = SessionFilter::Sort::name;
    EXPECT_EQ(listed(filter), (QStringList{"claude:moved", "claude:ok"}));
    filter.includeUnlisted = true;
    // includeUnlisted lifts the whole rule, so the automated, silent, lost and deleted rows join
    // the two listed ones, which makes six.
    EXPECT_EQ(listed(filter).size(), 6);
}

TEST_F(SessionListing, FiltersByProviderComputerAndFolder) {
    // The quote would end an SQL literal if the path were spliced into the statement, and the
    // percent sign and underscore are wildcards to LIKE. The filter has to take the three as plain
    // characters.
    const qint64 local = insertProject("/w/it's 100%_app", "app");
    // The same path and name on another computer give a second project row, so a folder is
    // identified by computer and path together.
    const qint64 remoteProject = insertProject("/w/it's 100%_app", "app", remoteMachine().rawValue());
    insert({.key = "claude:here", .projectID = local});
    insert({.key = "claude:there@" + remoteMachine().rawValue(),
            .machine = remoteMachine().rawValue(),
            .projectID = remoteProject});
    // This session has no project of its own and can match the folder through its override alone.
    // nowhere has neither and must not match.
    insert({.key = "claude:moved"});
    insert({.key = "claude:nowhere"});
    // An override with a trailing slash still names the folder.
    exec("INSERT INTO session_user (session_key, project_override) VALUES ('claude:moved', ?)",
         {QStringLiteral("/w/it's 100%_app/")});

    SessionFilter filter;
    filter.sort = SessionFilter::Sort::name;
    filter.project = ProjectKey::local(QStringLiteral("/w/it's 100%_app"));
    EXPECT_EQ(listed(filter), (QStringList{"claude:here", "claude:moved"}));

    filter.project = ProjectKey(remoteMachine(), QStringLiteral("/w/it's 100%_app"));
    EXPECT_EQ(listed(filter), QStringList{"claude:there@" + remoteMachine().rawValue()});

    // The text is a prefix of the stored path but names a different folder. Matching by the start
    // of the string would wrongly return here and moved.
    filter.project = ProjectKey::local(QStringLiteral("/w/it's 100"));
    EXPECT_TRUE(listed(filter).isEmpty());

    SessionFilter machine;
    machine.machine = MachineScope::thisMac();
    // Local sessions are here, moved and nowhere. Having no project does not take a session out of
    // a filter by computer.
    EXPECT_EQ(listed(machine).size(), 3);
    machine.machine = MachineScope::forMachine(remoteMachine());
    EXPECT_EQ(listed(machine).size(), 1);

    SessionFilter providers;
    providers.providers = {ProviderID::codex};
    EXPECT_TRUE(listed(providers).isEmpty());
    // The providers in the set are alternatives: adding claudeCode to codex widens the result from
    // none to the four sessions inserted above.
    providers.providers = {ProviderID::codex, ProviderID::claudeCode};
    EXPECT_EQ(listed(providers).size(), 4);
}

TEST_F(SessionListing, PinsOfAnySegmentPinTheThread) {
    insert({.key = "claude:old", .conversation = "c", .lastActivity = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:new", .conversation = "c", .lastActivity = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:other", .lastActivity = "2026-03-03 10:00:00.000"});
    // The pin sits on the older segment, which is not the row the list shows. pinnedOnly must
    // therefore test the whole thread and still return the newest row.
    exec("INSERT INTO session_user (session_key, pinned) VALUES ('claude:old', 1)");

    SessionFilter pinned;
    pinned.pinnedOnly = true;
    const QList<SessionSummary> sessions = runTask(store->sessions(pinned));
    ASSERT_EQ(keysOf(sessions), QStringList{"claude:new"});
    EXPECT_TRUE(sessions[0].isPinned());

    SessionFilter first;
    first.pinnedFirst = true;
    // By activity other would lead, 3 March against 2 March, so new stands first here by the pin
    // it takes from old.
    EXPECT_EQ(listed(first), (QStringList{"claude:new", "claude:other"}));
}

TEST_F(SessionListing, OrdersAndLimits) {
    // No creation time: this row must come last in the created order although newest dates come
    // first there.
    insert({.key = "claude:b",
            .created = std::nullopt,
            .lastActivity = "2026-03-02 10:00:00.000",
            .title = "beta"});
    insert({.key = "claude:a",
            .created = "2026-02-01 10:00:00.000",
            .lastActivity = "2026-03-01 10:00:00.000",
            .title = "Beta"});
    // The capital letter with the diaeresis lies outside ASCII, so NOCASE leaves it as it is. Its
    // first UTF-8 byte is greater than that of "b", which puts this title after both spellings of
    // "beta".
    insert({.key = "claude:c",
            .created = "2026-02-02 10:00:00.000",
            .lastActivity = "2026-03-03 10:00:00.000",
            .title = "Älpha"});
    // Only a has been opened. The two others follow it by last activity, c on 3 March before b on
    // 2 March.
    exec("INSERT INTO session_user (session_key, last_opened_at) VALUES ('claude:a', '2026-03-04 "
         "00:00:00.000')");

    const std::vector<std::pair<SessionFilter::Sort, QStringList>> cases{
        {SessionFilter::Sort::lastActivity, {"claude:c", "claude:b", "claude:a"}},
        {SessionFilter::Sort::lastOpened, {"claude:a", "claude:c", "claude:b"}},
        {SessionFilter::Sort::created, {"claude:c", "claude:a", "claude:b"}},
        // "beta" and "Beta" differ only in case: the key decides. NOCASE folds ASCII only.
        {SessionFilter::Sort::name, {"claude:a", "claude:b", "claude:c"}},
    };
    for (const auto& [sort, expected] : cases) {
        SessionFilter filter;
        filter.sort = sort;
        EXPECT_EQ(listed(filter), expected) << toRaw(sort).toStdString();
    }
    SessionFilter limited;
    // Zero is a real limit that yields no rows and must not be read as "no limit".
    limited.limit = 0;
    EXPECT_TRUE(listed(limited).isEmpty());
    limited.limit = 2;
    EXPECT_EQ(listed(limited).size(), 2);
}

TEST_F(SessionListing, UserProjectMembersFollowTheNewestRowOfTheThread) {
    exec("INSERT INTO user_projects (id, name, created_at) VALUES ('p', 'P', '2026-01-01 00:00:00.000')");
    insert({.key = "claude:t1", .conversation = "c", .lastActivity = "2026-03-01 10:00:00.000"});
    insert({.key = "claude:t2", .conversation = "c", .lastActivity = "2026-03-02 10:00:00.000"});
    insert({.key = "claude:in"});
    insert({.key = "claude:out"});
    // t1 is a member by its own row, and the thread it belongs to is listed as t2, its newest
    // segment. The row with member 0 for out records a removal, so having a row is not enough to
    // be a member.
    exec("INSERT INTO user_project_members (project_id, session_key, member, since) VALUES\n"
         "('p', 'claude:t1', 1, '2026-03-01 00:00:00.000'), ('p', 'claude:in', 1, '2026-03-01 "
         "00:00:00.000'),\n"
         "('p', 'claude:out', 0, '2026-03-01 00:00:00.000')");

    SessionFilter members;
    members.userProjectMembers = true;
    members.sort = SessionFilter::Sort::name;
    EXPECT_EQ(listed(members), (QStringList{"claude:in", "claude:t2"}));

    // A later removal on another segment takes the whole thread out.
    exec("INSERT INTO user_project_members (project_id, session_key, member, since) VALUES\n"
         "('p', 'claude:t2', 0, '2026-03-02 00:00:00.000')");
    // Membership is settled by the latest `since` across the thread's segments: the removal on t2
    // dates from 2 March, the membership on t1 from 1 March.
    EXPECT_EQ(listed(members), QStringList{"claude:in"});
}

// The shared lists of project members and of archived sessions are empty without a row of the person's
// own tables, and their observations still follow those tables: the first such row lists its session.
TEST_F(SessionListing, MembersAndArchivedListsFollowThePersonsRowsFromEmpty) {
    exec("INSERT INTO user_projects (id, name, created_at) VALUES ('p', 'P', '2026-01-01 00:00:00.000')");
    insert({.key = "claude:a"});
    insert({.key = "claude:b"});
    // A removal is no membership.
    exec("INSERT INTO user_project_members (project_id, session_key, member, since) VALUES\n"
         "('p', 'claude:a', 0, '2026-03-01 00:00:00.000')");
    // A row with the flag at 0 is not archived, so the list must test the value and not merely
    // whether the session has a row.
    exec("INSERT INTO session_user (session_key, archived) VALUES ('claude:a', 0)");
    // One observed list: the label goes into failure messages, and `write` is the statement that
    // gives the list its first entry.
    struct Case {
        const char* label;
        SessionFilter filter;
        std::string write;
    };
    const std::vector<Case> cases{
        {"members", SessionFilter{.userProjectMembers = true, .showArchived = true},
         "INSERT INTO user_project_members (project_id, session_key, member, since) VALUES\n"
         "('p', 'claude:b', 1, '2026-03-02 00:00:00.000')"},
        {"archived", SessionFilter{.showArchived = true, .archivedOnly = true},
         "INSERT INTO session_user (session_key, archived) VALUES ('claude:b', 1)"},
    };
    // The cases share one database, so the member row written for b is still there in the second
    // case. It does not disturb it, since b is not archived until that case's own write.
    for (const Case& c : cases) {
        EXPECT_TRUE(listed(c.filter).isEmpty()) << c.label;
        std::optional<StoreObservation<QList<SessionSummary>>> stream = store->observeSessions(c.filter);
        std::vector<std::string> delivered;
        QCoro::Task<> consumer = collect(*stream, delivered);
        // The first element has to arrive before the write. Otherwise the first fetch could
        // already see the new row, and the second delivery awaited below might not come.
        ASSERT_TRUE(runUntil([&] { return delivered.size() == 1; })) << c.label;
        exec(c.write);
        EXPECT_TRUE(runUntil([&] { return delivered.size() == 2; })) << c.label;
        EXPECT_EQ(delivered, (std::vector<std::string>{"", "claude:b"})) << c.label;
        // Letting the stream go makes the consumer's pending next() return nothing, which ends its
        // loop. Awaiting the consumer first would wait for an end that nothing brings about.
        stream.reset();
        runTask(std::move(consumer));
    }
}

TEST_F(SessionListing, SmallReads) {
    const qint64 project = insertProject("/w/b", "beta");
    // A project that no session refers to, there to show that projects() leaves it out.
    insertProject("/w/unused", "alpha");
    const qint64 other = insertProject("/w/a", "Alpha");
    insert({.key = "claude:x", .conversation = "conv-x", .origin = "automated", .projectID = project});
    insert({.key = "claude:y", .projectID = other});

    // A lookup by key does not apply the listing rule: this automated session is returned although
    // default lists omit it.
    const std::optional<SessionSummary> automated = runTask(store->session(key("claude:x")));
    ASSERT_TRUE(automated);
    EXPECT_EQ(automated->origin(), SessionOrigin::automated);
    EXPECT_FALSE(runTask(store->session(key("claude:none"))));

    // The result holds an entry just for keys with a conversation. The repeated x collapses into
    // one, y exists but has none, and the last key names no session.
    const QHash<SessionKey, QString> threads =
        runTask(store->threads({key("claude:x"), key("claude:x"), key("claude:y"), key("claude:none")}));
    EXPECT_EQ(threads.size(), 1);
    EXPECT_EQ(threads.value(key("claude:x")), "conv-x");
    EXPECT_TRUE(runTask(store->threads({})).isEmpty());

    // Alpha comes before beta although it was inserted later. beta counts as in use even though
    // its one session is automated and so not listed by default.
    const QList<ProjectRef> projects = runTask(store->projects());
    ASSERT_EQ(projects.size(), 2);
    EXPECT_EQ(projects[0].path, "/w/a");
    EXPECT_EQ(projects[1].path, "/w/b");
}

TEST_F(SessionListing, ObservationDeliversChangesOnly) {
    // One connection on one thread: the fetch the observation starts for a commit runs before the next
    // write, so a later value cannot hide an element that should not have come.
    store = std::make_unique<SQLiteSessionStore>(runTask(CorvaneDatabase::inMemory()), clock);
    const qint64 id = insert({.key = "claude:a"});
    std::optional<StoreObservation<QList<SessionSummary>>> stream = store->observeSessions(SessionFilter{});
    std::vector<std::string> delivered;
    QCoro::Task<> consumer = collect(*stream, delivered);
    ASSERT_TRUE(runUntil([&] { return delivered.size() == 1; }));

    // Ends by handling posted events, so that the observation gets the chance to fetch after this
    // very write. Several writes with no such pause could be covered by one fetch, and a needless
    // delivery would go unseen.
    const auto write = [&](const std::string& sql, const store::SQLArguments& arguments) {
        runTask(pool()->write([sql, arguments](SQLite::Database& db) {
            SQLite::Statement statement(db, sql);
            store::bindAll(statement, arguments);
            statement.exec();
        }));
        // The commit's notice is posted; handled now, it queues the observation's fetch before the next
        // write.
        QCoreApplication::processEvents();
    };
    // Prompts alone change nothing the list shows, nor does a column of its rows that it does not show;
    // a new session does.
    write("INSERT INTO session_queries (session_id, seq, text, text_folded) VALUES (?, 5, 'x', 'x')", {id});
    write("UPDATE sessions SET transcript_path = '/elsewhere' WHERE id = ?", {id});
    write("INSERT INTO sessions (session_key, machine, provider, origin, availability, created_at,\n"
          "  last_activity_at, first_query)\n"
          "VALUES ('claude:b', '', 'claude', 'interactive', 'ok', ?, ?, 'first prompt')",
          {"2026-03-05 10:00:00.000", "2026-03-05 10:00:00.000"});
    // Waits for two or more, not for exactly two: a superfluous element then ends the wait as well
    // and shows up in the comparison below with its contents.
    ASSERT_TRUE(runUntil([&] { return delivered.size() >= 2; }));
    EXPECT_EQ(delivered, (std::vector<std::string>{"claude:a", "claude:b claude:a"}));

    stream.reset();
    runTask(std::move(consumer));
}

// A store that answers threads with the protocol's default, counting what it asks.
class DefaultThreadsStore : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;
    QCoro::Task<std::optional<SessionSummary>> session(SessionKey key) override {
        // Recorded when the call is made, before the returned task is awaited, so the list counts
        // requests and not results.
        asked.append(key.rawValue());
        return SQLiteSessionStore::session(key);
    }
    QCoro::Task<QHash<SessionKey, QString>> threads(QList<SessionKey> keys) override {
        // The qualified call skips the SQLite override and runs the default of SessionStore. That
        // default looks sessions up through the virtual session(), which is how its requests end
        // up in `asked`.
        return SessionStore::threads(std::move(keys));
    }
    QStringList asked;
};

TEST_F(SessionListing, DefaultThreadLookupAsksEachKeyOnce) {
    insert({.key = "claude:x", .conversation = "conv-x", .origin = "automated"});
    insert({.key = "claude:y"});
    // A second store on the same database, so it sees the rows that the fixture inserted.
    DefaultThreadsStore other(store->database(), clock);
    const QHash<SessionKey, QString> threads =
        runTask(other.threads({key("claude:x"), key("claude:y"), key("claude:x"), key("claude:none")}));
    EXPECT_EQ(threads, (QHash<SessionKey, QString>{{key("claude:x"), "conv-x"}}));
    // Sorted because the default promises no order of asking. What counts is that x, passed twice,
    // appears once, and that the unknown key was asked for too.
    QStringList asked = other.asked;
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"claude:none", "claude:x", "claude:y"}));

    // Without this table the lookup fails. The default must pass the error on, because an empty
    // result would read as "these sessions have no conversation".
    exec("DROP TABLE session_user");
    EXPECT_THROW(runTask(other.threads({key("claude:x")})), std::exception);
}

// The thread that opened the database may be gone: commits still reach the lists of the main thread.
TEST_F(SessionListing, ObservationFollowsCommitsOfADatabaseOpenedOnAnotherThread) {
    // Lets go of the fixture's store first, so that the one built below is the store that the rest
    // of the test writes to and observes.
    store.reset();
    std::optional<CorvaneDatabase> opened;
    std::unique_ptr<QThread> opener(
        QThread::create([&] { opened.emplace(runTask(CorvaneDatabase::open(path()))); }));
    opener->start();
    // Once the wait succeeds the opening thread has finished, so nothing can be handled on it any
    // more, and `opened` can be read here without a race.
    ASSERT_TRUE(opener->wait(std::chrono::seconds(30)));
    ASSERT_TRUE(opened);
    store = std::make_unique<SQLiteSessionStore>(std::move(*opened), clock);

    insert({.key = "claude:a"});
    StoreObservation<QList<SessionSummary>> stream = store->observeSessions(SessionFilter{});
    QList<QStringList> seen;
    // Takes two elements and returns, so the stream need not be reset to end it. A coroutine
    // lambda reaches its captures through the closure object, which is why `follow` is a named
    // local that outlives the task.
    auto follow = [&]() -> QCoro::Task<> {
        for (int i = 0; i < 2; ++i) {
            std::optional<StoreResult<QList<SessionSummary>>> element = co_await stream.next();
            if (!element) co_return;
            seen.append(keysOf(std::get<QList<SessionSummary>>(*element)));
        }
    };
    QCoro::Task<> following = follow();
    ASSERT_TRUE(runUntil([&] { return seen.size() == 1; }));
    // The prompt is sent along with the new session because a session without a first prompt would
    // stay out of the observed list.
    applyBatch({discovered(QStringLiteral("claude:b"))},
               {chunk(QStringLiteral("claude:transcript:/t/b"), QuerySource::Kind::transcript,
                      QueryChunk::Mode::replaceAll,
                      {{key(QStringLiteral("claude:b")), {UserQuery(0, QStringLiteral("hello"))}}})});
    EXPECT_TRUE(runUntil([&] { return seen.size() == 2; }, std::chrono::seconds(5)));
    // value(1) yields an empty list when the second element did not come, whereas an index would
    // be out of range. The expectation before it does not stop the test.
    EXPECT_EQ(seen.value(1), (QStringList{"claude:b", "claude:a"}));
}

TEST_F(SessionListing, ObservationFailureEndsTheStreamWithOneError) {
    insert({.key = "claude:a"});
    StoreObservation<QList<SessionSummary>> stream = store->observeSessions(SessionFilter{});
    auto next = [&]() {
        // The closure is a temporary that lives until the end of the full expression. runTask
        // finishes the coroutine within it, so the captured references stay valid.
        return runTask([&]() -> QCoro::Task<std::optional<StoreResult<QList<SessionSummary>>>> {
            co_return co_await stream.next();
        }());
    };
    ASSERT_TRUE(next());
    // The listing reads this table, so dropping it both wakes the observation and makes the fetch
    // that follows fail.
    exec("DROP TABLE session_user");
    std::optional<StoreResult<QList<SessionSummary>>> failure = next();
    ASSERT_TRUE(failure);
    ASSERT_TRUE(std::holds_alternative<CorvaneError>(*failure));
    EXPECT_EQ(std::get<CorvaneError>(*failure).kind(), CorvaneError::Kind::databaseUnavailable);
    // The error is the last element: asking again yields nothing instead of the same error or a
    // new attempt.
    EXPECT_FALSE(next());
}

// A list's fetch learns when its stream is let go (a window's saved filter replaces the first one): it
// stops, and its stopping is neither logged nor delivered as a failure.
TEST_F(SessionListing, AFetchLetGoWhileItReadsStopsQuietly) {
    insert({.key = "claude:a"});
    // The flags are set inside the fetch, which blocks while this thread turns its event loop, so
    // they are shared between threads and have to be atomic.
    std::atomic<bool> began = false;
    std::atomic<bool> sawLetGo = false;
    std::atomic<bool> stopped = false;
    LogCapture log;
    // Built directly and not through observeSessions, so that the test supplies the fetch and can
    // hold it at a known point until the stream is gone.
    std::optional<StoreObservation<QList<SessionSummary>>> stream =
        StoreObservation<QList<SessionSummary>>::observeStoppable(
            pool(),
            [&, pool = pool().get()](SQLite::Database& db, const CancellationToken& stop) {
                began = true;
                // The ten seconds keep a token that is not cancelled from blocking the fetch
                // forever. sawLetGo then tells which of the two conditions ended the loop.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!stop.isCancelled() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                sawLetGo = stop.isCancelled();
                try {
                    // Entered with the token already cancelled, so the read is expected to throw
                    // instead of returning a listing.
                    return store::readListing(db, pool, SessionFilter{}, 0, 1, stop);
                } catch (const CancellationError&) {
                    stopped = true;
                    // Thrown on so that the observation itself has to recognise the cancellation,
                    // which is what the silence checked below depends on.
                    throw;
                }
            },
            ChannelBuffering::newestOnly, StoreObservation<QList<SessionSummary>>::Start::onFirstIteration,
            QStringLiteral("session"));
    std::vector<std::string> delivered;
    QCoro::Task<> consumer = collect(*stream, delivered);
    // The fetch starts with the consumer's first request. Resetting the stream before the fetch
    // has begun could mean that it does not run, and there would be nothing to stop.
    ASSERT_TRUE(runUntil([&] { return began.load(); }));
    stream.reset();
    runTask(std::move(consumer));
    ASSERT_TRUE(runUntil([&] { return stopped.load(); }));
    EXPECT_TRUE(sawLetGo);
    // The fetch's end reaches the main thread before anything could be logged of it.
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(log.take(QtCriticalMsg).isEmpty());
    EXPECT_TRUE(delivered.empty());
}

// The rows of a list stop being mapped within a few hundred once the read's token is cancelled, here
// halfway through by the statement itself; an uncancelled read maps them all.
TEST_F(SessionListing, MappingStopsSoonAfterItsTokenIsCancelled) {
    for (int i = 0; i < 600; ++i)
        insert({.key = QStringLiteral("claude:s%1").arg(i)});
    for (const bool cancelling : {false, true}) {
        CancellationSource source;
        const auto mapped = pool()->readNow([&](SQLite::Database& db) -> std::optional<qsizetype> {
            // SQLite takes a plain function pointer, so the lambda captures nothing and gets the
            // source from the user data given at registration.
            const auto cancelAt = [](sqlite3_context* context, int, sqlite3_value** values) {
                auto* source = static_cast<CancellationSource*>(sqlite3_user_data(context));
                // A null source marks the uncancelled round. In the other one, row 300 of 600
                // leaves 300 rows in which the mapping has to notice the cancelled token. The
                // function returns 1 whatever happens, so the WHERE clause drops no row.
                if (source && sqlite3_value_int64(values[0]) == 300) source->cancel();
                sqlite3_result_int(context, 1);
            };
            sqlite3_create_function(db.getHandle(), "test_cancel_at", 1, SQLITE_UTF8,
                                    cancelling ? &source : nullptr, cancelAt, nullptr, nullptr);
            try {
                // The condition runs as the statement steps from row to row, which puts the
                // cancellation in the middle of the mapping and not before it.
                return SessionRow::mapRows(db, SessionSQL::selection() + "\nWHERE test_cancel_at(s.id)", {}, 0,
                                           {}, source.token())
                    .rows.size();
            } catch (const CancellationError&) {
                // No value means the mapping was stopped, which keeps that outcome apart from a
                // count of rows.
                return std::nullopt;
            }
        });
        if (cancelling)
            EXPECT_FALSE(mapped);
        else
            EXPECT_EQ(mapped, 600);
    }
}

} // namespace
