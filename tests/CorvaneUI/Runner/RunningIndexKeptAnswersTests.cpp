// The answers the running index keeps for a redraw (a front's writer, a group's count) against the plain
// question asked row by row, and after the front, the entries or the list change.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace {

bool keptSameWriter(const SessionRunner& runner, const SessionSummary& a, const SessionSummary& b) {
    const std::optional<SessionKey> writer = runner.runningKey(a);
    return writer && runner.runningKey(b) == writer;
}

TEST(RunningIndexKeptAnswers, SharedWritersMatchTheRowByRowAnswerForEveryFrontAndRow) {
    RunnerWorld world;
    // launch:1 writes a's transcript and the conversation "conv"; claude:b runs under its own key and also
    // writes a's transcript (an older launch); codex:t holds the thread "thread".
    world.put(entry("launch:1", 200, {writes(claudeHere(), "a", "conv")}));
    world.put(entry("claude:b", 100, {writes(claudeHere(), "a")}));
    RunningSession thread = entry("codex:t", 50);
    thread.conversationID = QStringLiteral("thread");
    world.put(thread);
    const QList<SessionSummary> rows{
        listed("claude:a"),          listed("claude:a", "conv"), listed("claude:b"),
        listed("claude:b", "conv"),  listed("claude:c", "conv"), listed("claude:d", "thread"),
        listed("claude:e"),          listed("launch:1"),         listed("codex:t"),
        listed("claude:f", "other"),
    };
    // Each front in turn asked against every row, twice, as two redraws would.
    for (int pass = 0; pass < 2; ++pass)
        for (const SessionSummary& front : rows)
            for (const SessionSummary& row : rows)
                EXPECT_EQ(world.runner->index().sharesWriter(front, row), keptSameWriter(*world.runner, front, row))
                    << front.key().rawValue().toStdString() << " / " << row.key().rawValue().toStdString()
                    << " / " << row.conversationID().value_or("-").toStdString();
}

TEST(RunningIndexKeptAnswers, AChangeOfEntriesOrFrontIsSeenAtTheNextQuestion) {
    RunnerWorld world;
    world.put(entry("launch:1", 100, {writes(claudeHere(), "a", "conv")}));
    const SessionSummary front = listed("claude:a");
    EXPECT_TRUE(world.runner->index().sharesWriter(front, listed("claude:z", "conv")));
    EXPECT_FALSE(world.runner->index().sharesWriter(front, listed("claude:y", "elsewhere")));

    // Another launch takes the second conversation too: the kept front learns of it.
    world.put(entry("launch:2", 300, {writes(claudeHere(), "a", "elsewhere")}));
    EXPECT_TRUE(world.runner->index().sharesWriter(front, listed("claude:y", "elsewhere")));
    EXPECT_FALSE(world.runner->index().sharesWriter(front, listed("claude:z", "conv")))
        << "the front's writer is now the newer launch";

    // The same key with a conversation of its own is another front.
    EXPECT_FALSE(world.runner->index().sharesWriter(listed("claude:q"), listed("claude:z", "conv")));
    EXPECT_TRUE(world.runner->index().sharesWriter(listed("claude:q", "conv"), listed("claude:z", "conv")));

    // The writer ends: nothing is shared any more.
    RunningSession ended = entry("launch:2", 300, {writes(claudeHere(), "a", "elsewhere")});
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    EXPECT_FALSE(world.runner->index().sharesWriter(front, listed("claude:y", "elsewhere")));
    EXPECT_TRUE(world.runner->index().sharesWriter(front, listed("claude:z", "conv")));
}

TEST(RunningIndexKeptAnswers, AGroupsCountFollowsItsListAndTheEntries) {
    RunnerWorld world;
    QList<SessionSummary> group{listed("claude:a"), listed("claude:b", "conv"), listed("claude:c")};
    EXPECT_EQ(world.runner->index().runningCount(group), 0) << "nothing runs";
    EXPECT_EQ(world.runner->index().runningCount({}), 0);

    world.put(entry("launch:1", 100, {writes(claudeHere(), "a", "conv")}));
    EXPECT_EQ(world.runner->index().runningCount(group), 2);
    EXPECT_EQ(world.runner->index().runningCount(group), 2) << "asked again";

    // A list changed after it was counted is counted again, shared or not.
    const QList<SessionSummary> before = group;
    group.append(listed("launch:1"));
    EXPECT_EQ(world.runner->index().runningCount(group), 3);
    group.removeFirst();
    EXPECT_EQ(world.runner->index().runningCount(group), 2);
    group[0] = listed("claude:x");
    EXPECT_EQ(world.runner->index().runningCount(group), 1);
    EXPECT_EQ(world.runner->index().runningCount(before), 2);

    // A change of entries is counted afresh.
    world.put(entry("claude:c", 200));
    EXPECT_EQ(world.runner->index().runningCount(before), 3);
    RunningSession ended = entry("launch:1", 100, {writes(claudeHere(), "a", "conv")});
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    EXPECT_EQ(world.runner->index().runningCount(before), 1);
}

} // namespace
} // namespace corvane::test::runner
