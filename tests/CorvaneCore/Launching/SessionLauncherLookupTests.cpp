// The store lookups that never fail, and which of the system's executions a process belongs to.
#include "CorvaneCore/Launching/LauncherTestSupport.h"

namespace corvane::test::launcher {
namespace {

// Checks how the launcher answers questions about sessions and processes, first from a fake store
// and then from the manager's table joined with a fake process table. Each test fills those
// tables, makes the launcher and runs its tasks to the end. The ownership tests get a function
// back from the launcher and put one process after another to it, expecting the id of the owning
// execution or nothing.
TEST_F(LauncherTest, LookupsReadAStoreErrorAsNotKnown) {
    makeLauncher();
    const SessionKey a = keyOf("claude:a");
    const SessionKey b = keyOf("codex:b");
    const SessionKey unknown = keyOf("claude:unknown");
    store->known.insert(a, stored("claude:a", work.path(), work.path()));
    store->known.insert(b, stored("codex:b", work.path(), work.path(), ProviderID::codex));

    EXPECT_EQ(runTask(launcher->thread(a)), QStringLiteral("a"));
    EXPECT_EQ(runTask(launcher->lastActivity(unknown)), std::nullopt);
    EXPECT_TRUE(runTask(launcher->threads({})).isEmpty());
    // An empty request is answered without going to the store.
    EXPECT_EQ(store->batchLookups, 0);

    // The unknown key is left out of the answer instead of appearing with an empty thread.
    const QHash<SessionKey, QString> expected{{a, QStringLiteral("a")}, {b, QStringLiteral("b")}};
    EXPECT_EQ(runTask(launcher->threads({a, unknown, b})), expected);
    // When the batch fails, each distinct key is asked once.
    store->failingBatch = true;
    // Clearing the record leaves just the questions of the fallback to compare.
    store->asked.clear();
    EXPECT_EQ(runTask(launcher->threads({a, unknown, b, a})), expected);
    EXPECT_EQ(store->asked, (QList<SessionKey>{a, unknown, b}));

    // The batch failure is still switched on, so for threads both the batch and the single
    // questions that replace it fail, and the answer is empty instead of an exception.
    store->failing = true;
    EXPECT_EQ(runTask(launcher->session(a)), std::nullopt);
    EXPECT_EQ(runTask(launcher->newestSegment(a)), std::nullopt);
    EXPECT_EQ(runTask(launcher->thread(a)), std::nullopt);
    EXPECT_TRUE(runTask(launcher->threads({a, b})).isEmpty());
}

// Plants executions straight in the manager's table, so ownership can be tested with made-up pids
// and no real processes.
class OwnershipTest : public LauncherTest {
protected:
    // A live execution of the manager's table at `process`.
    ExecutionID own(const ProcessRef& process, ExecutionRole role, ExecutionHost host = ExecutionHost::inProcess()) {
        // A default-constructed id is a fresh one; it serves as the table's key and is returned so
        // a test can name the expected owner.
        const ExecutionID id;
        ProcessEntry entry;
        entry.execution = Execution{.id = id, .pid = process, .host = std::move(host), .role = role};
        manager->entries().emplace(id, std::move(entry));
        return id;
    }

    // A chain of processes from `top` down, `length` long; answers the deepest pid.
    qint32 chainBelow(qint32 top, int length) {
        // The row for the top itself is not added; the caller does that. The pids run on from it,
        // so chainBelow(2000, 63) adds 2001 to 2063 and returns 2063.
        qint32 parent = top;
        for (int i = 1; i <= length; ++i) {
            table->add({.pid = top + i, .parent = parent});
            parent = top + i;
        }
        return parent;
    }
};

TEST_F(OwnershipTest, AProcessBelongsToTheNearestOwnAncestorWithinSixtyFourLookups) {
    const ExecutionID agent = own(ProcessRef::local(1000), ExecutionRole::agent);
    table->add({.pid = 1000, .parent = 1});
    const qint32 grandchild = chainBelow(1000, 2);
    const qint32 sixtyThird = chainBelow(2000, 63);
    // Hangs the long chain below the agent, which makes 1000 the parent of 2000.
    table->add({.pid = 2000, .parent = 1000});
    table->add({.pid = 4000, .parent = 1});

    makeLauncher();
    const auto owner = runTask(launcher->ownership());
    EXPECT_EQ(owner(ProcessRef::local(grandchild)), agent);
    EXPECT_EQ(owner(ProcessRef::local(1000)), agent);
    // From 2063 the agent is the 64th ancestor: 65 lookups, one too many.
    EXPECT_EQ(owner(ProcessRef::local(sixtyThird - 1)), agent);
    EXPECT_EQ(owner(ProcessRef::local(sixtyThird)), std::nullopt);
    EXPECT_EQ(owner(ProcessRef::local(4000)), std::nullopt);
    // Unlike 4000, which has a row but no ancestor of ours, this pid is not in the process table
    // at all.
    EXPECT_EQ(owner(ProcessRef::local(99999)), std::nullopt);
}

TEST_F(OwnershipTest, AnAgentWinsOverAConsoleAndEndedOrShellExecutionsOwnNothing) {
    const ExecutionID agent = own(ProcessRef::local(500), ExecutionRole::agent);
    // Shares pid 500 with the agent, so the owner has to be chosen by role.
    own(ProcessRef::local(500), ExecutionRole::console);
    const ExecutionID console = own(ProcessRef::local(600), ExecutionRole::console);
    own(ProcessRef::local(700), ExecutionRole::shell);
    const ExecutionID ended = own(ProcessRef::local(800), ExecutionRole::agent);
    // A recorded exit is what makes this execution an ended one.
    manager->entries()[ended].execution.exit = ExitStatus::exited(0);
    const ExecutionID remote = own(ProcessRef::remote(otherComputer, 42), ExecutionRole::agent);
    // Every parent is 1, so no ancestor can supply an owner and each answer depends on the
    // execution at that pid.
    for (const qint32 pid : {500, 600, 700, 800}) table->add({.pid = pid, .parent = 1});

    makeLauncher();
    const auto owner = runTask(launcher->ownership());
    EXPECT_EQ(owner(ProcessRef::local(500)), agent);
    EXPECT_EQ(owner(ProcessRef::local(600)), console);
    EXPECT_EQ(owner(ProcessRef::local(700)), std::nullopt);
    EXPECT_EQ(owner(ProcessRef::local(800)), std::nullopt);
    // Without a registered inspector for the other computer, only the process itself is looked up.
    EXPECT_EQ(owner(ProcessRef::remote(otherComputer, 42)), remote);
    EXPECT_EQ(owner(ProcessRef::remote(otherComputer, 43)), std::nullopt);
}

TEST_F(OwnershipTest, AViewOfThePersonsOwnPaneOwnsNothing) {
    struct Case {
        const char* name;
        ProcessRef process;
        ExecutionHost host;
        bool owned;
    };
    const QList<Case> cases{
        {"held in the own tmux", ProcessRef::local(510), ExecutionHost::tmux("/tmp/s", "corvane-a"), true},
        {"a view here", ProcessRef::local(520), ExecutionHost::foreignTmux("main:0.0"), false},
        {"a view there", ProcessRef::remote(otherComputer, 530),
         ExecutionHost::remoteForeignTmux(otherComputer, "main:0.0"), false},
    };
    QList<ExecutionID> ids;
    for (const Case& c : cases) {
        ids << own(c.process, ExecutionRole::agent, c.host);
        if (c.process.isLocal()) table->add({.pid = c.process.number(), .parent = 1});
    }
    // Walking up from 521 reaches the viewed pane at 520, which must not count as an owner for its
    // children either.
    table->add({.pid = 521, .parent = 520}); // a child of the person's program

    makeLauncher();
    const auto owner = runTask(launcher->ownership());
    // The ids were appended in the order of the cases, so one index serves both lists.
    for (qsizetype i = 0; i < cases.size(); ++i)
        EXPECT_EQ(owner(cases[i].process), cases[i].owned ? std::optional(ids[i]) : std::nullopt) << cases[i].name;
    EXPECT_EQ(owner(ProcessRef::local(521)), std::nullopt);
}

} // namespace
} // namespace corvane::test::launcher
