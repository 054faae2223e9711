/*
 * These tests pin down how a snapshot of another computer's processes answers queries from its
 * last stored reading, and when it refuses to. Small builders make agents and tables, the tables
 * go in through store, and the tests then query the snapshot and compare exact lists, orders and
 * errors. Most tests drive a clock they move by hand, so the age of a reading is exact and no test
 * has to sleep. The last one instead runs a writer thread against a reader to check that a reading
 * is seen whole or not at all.
 */
#include "CorvaneCore/RemoteMachines/RemoteProcessSnapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace corvane {
namespace snapshottests {

using namespace std::chrono_literals;
using Snapshot = RemoteProcessSnapshot;

// Ancestors run from the nearest upward, so {20, 10, 1} means parent 20, grandparent 10, then 1.
// An empty list gives an agent with no parent.
RemoteAgent agent(qint32 pid, QList<qint32> ancestors = {}, std::optional<QString> arguments = std::nullopt) {
    RemoteAgent made;
    made.pid = pid;
    // Read before the list is moved into the agent on the next line; after the move its first
    // element could no longer be relied on.
    made.parent = ancestors.isEmpty() ? std::nullopt : std::optional<qint32>(ancestors.first());
    made.ancestors = std::move(ancestors);
    made.arguments = std::move(arguments);
    return made;
}

RemoteWatchTables tablesOf(QList<RemoteAgent> agents) {
    RemoteWatchTables tables;
    for (const RemoteAgent& each : agents) tables.agents.insert(each.pid, each);
    return tables;
}

// A snapshot on a hand-moved clock.
struct ClockedSnapshot {
    // Declared ahead of the snapshot because members are initialised in order and the clock
    // function copies this pointer. Sharing the counter keeps it alive for as long as the function
    // exists. It starts at 1000 seconds, so a test can step back 5 seconds and stay positive.
    std::shared_ptr<std::atomic<qint64>> nanos = std::make_shared<std::atomic<qint64>>(1'000'000'000'000);
    Snapshot snapshot{[n = nanos] { return Snapshot::Instant(n->load()); }};
    void advance(std::chrono::nanoseconds by) { *nanos += by.count(); }
};

// Staleness shows in two ways: queries that return lists throw, while lookups of a single fact
// return nothing. An empty set of roots is the exception among the lists, since its answer is
// empty whatever the reading holds. Pid 5 is the one the staleness test stores, with a parent and
// arguments in its table of cases, so getting nothing there comes from staleness and not from a
// missing process.
void expectStale(const Snapshot& snapshot) {
    EXPECT_FALSE(snapshot.isAnswering());
    try {
        snapshot.processes({QStringLiteral("claude")});
        ADD_FAILURE() << "a stale snapshot answered";
    } catch (const RemoteError& error) {
        EXPECT_EQ(error, Snapshot::staleError());
    }
    EXPECT_THROW(snapshot.openFiles(1, true), RemoteError);
    EXPECT_THROW(snapshot.descendants(1), RemoteError);
    EXPECT_THROW(snapshot.descendantsOfAny({1}), RemoteError);
    EXPECT_EQ(snapshot.descendantsOfAny({}), QList<qint32>{});
    EXPECT_EQ(snapshot.startTime(5), std::nullopt);
    EXPECT_EQ(snapshot.parent(5), std::nullopt);
    EXPECT_EQ(snapshot.arguments(5), std::nullopt);
}

TEST(RemoteProcessSnapshotTests, answersUntilFourIntervalsOrFourIncompleteTicks) {
    {
        ClockedSnapshot fresh;
        expectStale(fresh.snapshot);
    }
    // With readings stored at a 2s interval the age limit is 4 × 2s = 8s, and it is exclusive:
    // 7.9s still answers, 8s does not. The count of incomplete ticks is a separate limit, where
    // three pass and four fail. The case with 7.9s and three ticks shows that being close to both
    // limits does not add up to stale.
    const struct {
        std::chrono::nanoseconds age;
        int incomplete;
        bool answers;
    } cases[] = {
        {0s, 0, true}, {7900ms, 0, true}, {8s, 0, false}, {0s, 3, true}, {0s, 4, false}, {7900ms, 3, true},
        // A clock that went back is no interval passed.
        {-5s, 0, true},
    };
    for (const auto& each : cases) {
        ClockedSnapshot clocked;
        auto agentFive = agent(5, {1}, QStringLiteral("/usr/bin/claude"));
        clocked.snapshot.store(tablesOf({agentFive}), 2s);
        for (int i = 0; i < each.incomplete; ++i) clocked.snapshot.noteIncompleteTick();
        clocked.advance(each.age);
        SCOPED_TRACE(testing::Message() << "age " << each.age.count() << " incomplete " << each.incomplete);
        if (each.answers) {
            EXPECT_TRUE(clocked.snapshot.isAnswering());
            EXPECT_EQ(clocked.snapshot.processes({QStringLiteral("claude")}).size(), 1);
        } else {
            expectStale(clocked.snapshot);
        }
    }
    // A new reading answers again; clearing forgets it.
    ClockedSnapshot clocked;
    clocked.snapshot.store(tablesOf({agent(5)}), 2s);
    clocked.advance(9s);
    EXPECT_FALSE(clocked.snapshot.isAnswering());
    // Age counts from the latest store, so storing at the advanced clock makes the snapshot fresh
    // again, although 9s have passed since the first one.
    clocked.snapshot.store(tablesOf({agent(5)}), 2s);
    EXPECT_TRUE(clocked.snapshot.isAnswering());
    clocked.snapshot.clear();
    expectStale(clocked.snapshot);
    // Incomplete ticks before any reading change nothing.
    clocked.snapshot.noteIncompleteTick();
    clocked.snapshot.store(tablesOf({agent(5)}), 2s);
    EXPECT_TRUE(clocked.snapshot.isAnswering());
}

TEST(RemoteProcessSnapshotTests, descendantsFollowChainsBelowTheFarthestRoot) {
    // Pids 20, 30, 10, 1 and 2 appear only inside chains, never as agents, so finding them as
    // descendants means walking the ancestor lists. Agent 7 hangs under 2 and must stay out of
    // every result.
    const auto tables = tablesOf({agent(100, {20, 10, 1}), agent(101, {30, 20, 10, 1}), agent(90, {30, 20, 10, 1}),
                                  agent(7, {2})});
    // Each agent's chain is cut at the root farthest from it, and the roots themselves are left
    // out. For {1, 20}, agent 90's chain 30, 20, 10, 1 is cut at 1 and not at 20, so 10 is
    // included, 20 is dropped as a root, and the result begins 90, 10, 30. Agents 100 and 101 then
    // add only themselves, as the rest is already listed.
    const struct {
        QList<qint32> roots;
        QList<qint32> result;
    } cases[] = {
        // 90 and 101 share 30 below the root: it follows the lower pid once.
        {{10}, {90, 20, 30, 100, 101}},
        {{10, 20}, {90, 30, 100, 101}},
        {{1, 20}, {90, 10, 30, 100, 101}},
        {{30}, {90, 101}},
        {{5}, {}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(Snapshot::descendants(each.roots, tables), each.result)
            << "roots starting " << each.roots.first();
    }
    ClockedSnapshot clocked;
    clocked.snapshot.store(tablesOf({agent(100, {20, 10, 1})}), 2s);
    EXPECT_EQ(clocked.snapshot.descendants(10), (QList<qint32>{100, 20}));
    // Root 10 is the farther one, and 20 lies below it but is a root itself, so only 100 remains.
    EXPECT_EQ(clocked.snapshot.descendantsOfAny({20, 10}), (QList<qint32>{100}));
}

TEST(RemoteProcessSnapshotTests, parentsComeFromAgentsThenFromTheirChains) {
    ClockedSnapshot clocked;
    auto orphan = agent(300, {});
    clocked.snapshot.store(tablesOf({agent(100, {20, 10, 1}), agent(200, {20, 15, 1}), orphan}), 2s);
    // Pid 20 is no agent, so its parent is taken from a chain, and the two chains disagree: agent
    // 100 puts 10 above it, agent 200 puts 15. The answer from agent 100 wins. Pid 1 ends its
    // chains, 300 has no ancestors and 999 is unknown, so all three have no parent.
    const struct {
        qint32 pid;
        std::optional<qint32> parent;
    } cases[] = {{100, 20}, {20, 10}, {10, 1}, {15, 1}, {1, std::nullopt}, {300, std::nullopt}, {999, std::nullopt}};
    for (const auto& each : cases) EXPECT_EQ(clocked.snapshot.parent(each.pid), each.parent) << each.pid;
}

TEST(RemoteProcessSnapshotTests, programPathsAndArgumentWords) {
    const struct {
        std::optional<QString> executable;
        std::optional<QString> arguments;
        // The " (deleted)" suffix is cut from the executable. Where the path comes from the
        // arguments instead, their first word has to be absolute: "/usr/bin/claude" qualifies, a
        // bare "claude" does not.
        std::optional<QString> path;
        // The executable path, if there is one, followed by the first word of the arguments split
        // at a plain space. Hence "/my" for a program under "/my tools", and the same path twice
        // when both sources agree.
        QStringList paths;
        // When the arguments begin with the executable path, that path stays one word despite its
        // space; otherwise they split at spaces, as "/other tools/claude" does. Runs of spaces
        // yield no empty words. Blank arguments give an empty list, whereas absent ones give no
        // list.
        std::optional<QStringList> words;
    } cases[] = {
        {QStringLiteral("/opt/agent/bin/node (deleted)"), QStringLiteral("node cli.js"), QStringLiteral("/opt/agent/bin/node"),
         {QStringLiteral("/opt/agent/bin/node"), QStringLiteral("node")}, QStringList{QStringLiteral("node"), QStringLiteral("cli.js")}},
        {QStringLiteral(""), QStringLiteral("/usr/bin/claude --resume"), QStringLiteral("/usr/bin/claude"),
         {QStringLiteral("/usr/bin/claude"), QStringLiteral("/usr/bin/claude")},
         QStringList{QStringLiteral("/usr/bin/claude"), QStringLiteral("--resume")}},
        {QStringLiteral(""), QStringLiteral("claude --resume"), std::nullopt, {QStringLiteral("claude")},
         QStringList{QStringLiteral("claude"), QStringLiteral("--resume")}},
        {QStringLiteral("/my tools/claude"), QStringLiteral("/my tools/claude  -p x"), QStringLiteral("/my tools/claude"),
         {QStringLiteral("/my tools/claude"), QStringLiteral("/my")},
         QStringList{QStringLiteral("/my tools/claude"), QStringLiteral("-p"), QStringLiteral("x")}},
        {QStringLiteral("/my tools/claude"), QStringLiteral("/other tools/claude -p"), QStringLiteral("/my tools/claude"),
         {QStringLiteral("/my tools/claude"), QStringLiteral("/other")},
         QStringList{QStringLiteral("/other"), QStringLiteral("tools/claude"), QStringLiteral("-p")}},
        {std::nullopt, QStringLiteral("   "), std::nullopt, {}, QStringList{}},
        {std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt},
    };
    for (const auto& each : cases) {
        RemoteAgent made = agent(5);
        made.executable = each.executable;
        made.arguments = each.arguments;
        SCOPED_TRACE(each.arguments.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(made.executablePath(), each.path);
        EXPECT_EQ(Snapshot::paths(made), each.paths);
        ClockedSnapshot clocked;
        clocked.snapshot.store(tablesOf({made}), 2s);
        EXPECT_EQ(clocked.snapshot.arguments(5), each.words);
    }
}

TEST(RemoteProcessSnapshotTests, processesByNameCarryTheirFactsInPidOrder) {
    ClockedSnapshot clocked;
    RemoteAgent deleted = agent(40, {1});
    deleted.executable = QStringLiteral("/home/me/.local/bin/claude (deleted)");
    deleted.workingDirectory = QStringLiteral("/home/me/a project");
    deleted.startTicks = 250;
    // Has no executable set, so its name can only be matched through the first word of its
    // arguments.
    RemoteAgent byArgument = agent(12, {3}, QStringLiteral("/usr/lib/node_modules/codex/bin/codex exec"));
    // Mentions claude only as an argument to vim, which must not count as a match.
    RemoteAgent other = agent(30, {1}, QStringLiteral("/usr/bin/vim claude"));
    clocked.snapshot.setStartClock(Snapshot::StartClock::ticks(1'700'000'000, 100));
    clocked.snapshot.store(tablesOf({deleted, byArgument, other}), 2s);
    const auto found = clocked.snapshot.processes({QStringLiteral("claude"), QStringLiteral("codex")});
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0], (RunningProcess{.pid = 12, .parentPID = 3,
                                        .executablePath = QStringLiteral("/usr/lib/node_modules/codex/bin/codex")}));
    // The start is the clock's base plus ticks over rate: 1'700'000'000 + 250 / 100 =
    // 1'700'000'002.5.
    EXPECT_EQ(found[1], (RunningProcess{.pid = 40, .parentPID = 1,
                                        .executablePath = QStringLiteral("/home/me/.local/bin/claude"),
                                        .workingDirectory = QStringLiteral("/home/me/a project"),
                                        .startedAt = Date::fromUnix(1'700'000'002.5),
                                        .startTicks = 250}));
    EXPECT_EQ(clocked.snapshot.processes({}), QList<RunningProcess>{});
}

TEST(RemoteProcessSnapshotTests, startTimesFollowTheComputersClock) {
    const Date startedAt = Date::fromUnix(1'650'000'000);
    // Ticks take precedence when an agent has them: if the clock cannot convert them, because its
    // rate is 0 or it is not a tick clock, there is no start time, even though startedAt is set.
    // The agent's own startedAt is used only when it has no ticks.
    const struct {
        Snapshot::StartClock clock;
        std::optional<quint64> ticks;
        std::optional<Date> start;
    } cases[] = {
        {Snapshot::StartClock::ticks(1'700'000'000, 100), 250, Date::fromUnix(1'700'000'002.5)},
        {Snapshot::StartClock::ticks(1'700'000'000, 100), std::nullopt, startedAt},
        {Snapshot::StartClock::ticks(1'700'000'000, 0), 250, std::nullopt},
        {Snapshot::StartClock{}, 250, std::nullopt},
        {Snapshot::StartClock::wallClock(), std::nullopt, startedAt},
        {Snapshot::StartClock::wallClock(), 250, std::nullopt},
    };
    for (const auto& each : cases) {
        RemoteAgent made = agent(5);
        made.startTicks = each.ticks;
        made.startedAt = startedAt;
        ClockedSnapshot clocked;
        clocked.snapshot.setStartClock(each.clock);
        clocked.snapshot.store(tablesOf({made}), 2s);
        EXPECT_EQ(clocked.snapshot.startTime(5), each.start) << int(each.clock.kind) << " " << each.ticks.value_or(0);
        // Raw ticks come back unchanged whatever the clock, even where no start time can be worked
        // out from them.
        EXPECT_EQ(clocked.snapshot.startTicks(5), each.ticks);
        EXPECT_EQ(clocked.snapshot.startTime(6), std::nullopt);
    }
}

TEST(RemoteProcessSnapshotTests, openFilesListEachPathOnceTheProcessFirst) {
    ClockedSnapshot clocked;
    RemoteAgent locked = agent(50, {1});
    locked.openFilesUnreadable = true;
    auto tables = tablesOf({agent(10, {1}), agent(11, {10, 1}), locked});
    tables.openFiles.insert(10, {QStringLiteral("/z/own"), QStringLiteral("/a/shared")});
    tables.openFiles.insert(11, {QStringLiteral("/a/shared"), QStringLiteral("/b/child")});
    clocked.snapshot.store(tables, 2s);
    EXPECT_EQ(clocked.snapshot.openFiles(10, false), (QStringList{QStringLiteral("/a/shared"), QStringLiteral("/z/own")}));
    // Sorting is within a process, not across the whole list: the files of 10 come first in order,
    // then what its child 11 adds. So "/b/child" follows "/z/own", and "/a/shared", open in both,
    // appears once.
    EXPECT_EQ(clocked.snapshot.openFiles(10, true),
              (QStringList{QStringLiteral("/a/shared"), QStringLiteral("/z/own"), QStringLiteral("/b/child")}));
    EXPECT_EQ(clocked.snapshot.openFiles(77, true), QStringList{});
    // An unknown pid gives an empty list, but a known process whose files could not be read must
    // throw, so that a caller can't mistake it for one with no open files.
    try {
        clocked.snapshot.openFiles(50, false);
        ADD_FAILURE() << "unreadable open files answered";
    } catch (const RemoteError& error) {
        EXPECT_EQ(error, RemoteError::unreadable(QStringLiteral("the computer does not let this account read process 50's open files")));
    }
}

TEST(RemoteProcessSnapshotTests, readersSeeWholeReadingsWhileTheWriterStores) {
    Snapshot snapshot;
    std::atomic<bool> done = false;
    std::thread writer([&] {
        for (qint32 round = 1; round <= 300; ++round) {
            QList<RemoteAgent> agents;
            // The round is written into both the pid and the parent: round 7 stores pids 1007 to
            // 20007, all with parent 7. A reader that saw parts of two rounds would find differing
            // parents or a count other than 20.
            for (qint32 pid = 1; pid <= 20; ++pid) agents.append(agent(pid * 1000 + round, {round}, QStringLiteral("/bin/claude")));
            snapshot.store(tablesOf(agents), 2s);
            // At most one incomplete tick falls between two stores, well under the limit of four.
            if (round % 7 == 0) snapshot.noteIncompleteTick();
        }
        done = true;
    });
    int reads = 0;
    // Continues past the writer's end until one read has succeeded, so the test can't pass without
    // checking anything if the writer finishes first.
    while (!done || reads == 0) {
        // Until the first store there is no reading, and processes would throw.
        if (!snapshot.isAnswering()) continue;
        const auto found = snapshot.processes({QStringLiteral("claude")});
        ASSERT_EQ(found.size(), 20);
        // One tick's agents all share their parent.
        for (const auto& process : found) ASSERT_EQ(process.parentPID, found.first().parentPID);
        ++reads;
    }
    writer.join();
    EXPECT_GT(reads, 0);
}

} // namespace snapshottests
} // namespace corvane
