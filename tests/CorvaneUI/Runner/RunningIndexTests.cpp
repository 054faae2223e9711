// Which held execution writes a listed session, as the lists ask it row by row.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace {

// Pins which execution the runner, or a RunningIndex built directly over a hash, names for a
// listed row. The table test asks runningKey and heldKey for the same row, since an ended entry
// may answer the second but not the first. The other tests cover equal launch times, when the
// index is discarded, repeated questions, and texts that nearly match. A put discards the index,
// so the next query takes in the new entry.
const MachineID& far() {
    return otherMachine();
}

ProviderInstance codexHere() {
    return ProviderInstance::local(ProviderID::codex);
}

// The entry stays in the hash with an exit status, which is why heldKey may still name it when
// runningKey no longer does.
RunningSession ended(RunningSession made) {
    made.execution.exit = ExitStatus::exited(1);
    return made;
}

// Sets the entry's own conversation, the thread that answers whatever the agent. A conversation
// given to writes() is different: it answers only rows of the same provider.
RunningSession withConversation(RunningSession made, const QString& conversation) {
    made.conversationID = conversation;
    return made;
}

// The expected keys are raw texts, and nullopt means that no entry may answer. The two differ only
// in the cases with an ended entry.
struct LookupCase {
    const char* name;
    QList<RunningSession> entries;
    SessionSummary row;
    std::optional<QString> running;
    std::optional<QString> held;
};

// Launch times decide only within one rank: claude:a at 100 beats claude:b at 300 because it is
// the row's own live key, while of two writers of one transcript, at 100 and 200, the later wins.
// Conversation and thread share a rank, so codex:c at 200 beats claude:b at 100.
TEST(RunningIndex, FindsTheWriterByTranscriptThenConversationThenThread) {
    const QList<LookupCase> cases{
        {"the row's own live key wins over another writer of its transcript",
         {entry("claude:a", 100), entry("claude:b", 300, {writes(claudeHere(), "a")})},
         listed("claude:a"),
         "claude:a",
         "claude:a"},
        {"the later launch writing the transcript",
         {entry("launch:1", 100, {writes(claudeHere(), "a")}),
          entry("launch:2", 200, {writes(claudeHere(), "a")})},
         listed("claude:a"),
         "launch:2",
         "launch:2"},
        {"an ended entry under the row's own key: no live writer, held by its own key",
         {ended(entry("claude:a", 100))},
         listed("claude:a"),
         std::nullopt,
         "claude:a"},
        {"a provisional row is found through its conversation, not its transcript",
         {entry("claude:b", 100, {writes(claudeHere(), "launch-row", "conv")})},
         listed("launch:3f1b2c3d-0000-4000-8000-000000000001", "conv"),
         "claude:b",
         "claude:b"},
        {"a row without a conversation is found only by its transcript",
         {withConversation(entry("claude:b", 100, {writes(claudeHere(), "other", "conv")}), "conv")},
         listed("claude:a"),
         std::nullopt,
         std::nullopt},
        {"the conversation of another agent does not answer",
         {entry("codex:b", 100, {writes(codexHere(), "x", "conv")})},
         listed("claude:a", "conv"),
         std::nullopt,
         std::nullopt},
        {"the thread answers whatever the agent",
         {withConversation(entry("codex:b", 100), "conv")},
         listed("claude:a", "conv"),
         "codex:b",
         "codex:b"},
        {"of conversation and thread the newer launch wins",
         {entry("claude:b", 100, {writes(claudeHere(), "x", "conv")}),
          withConversation(entry("codex:c", 200), "conv")},
         listed("claude:a", "conv"),
         "codex:c",
         "codex:c"},
        {"a thread on another computer does not answer for this one",
         {withConversation(entry("claude:b@" + far().rawValue(), 100), "conv")},
         listed("claude:a", "conv"),
         std::nullopt,
         std::nullopt},
        {"an ended writer is the held key, not the running one",
         {ended(entry("claude:b", 100, {writes(claudeHere(), "a")}))},
         listed("claude:a"),
         std::nullopt,
         "claude:b"},
    };
    for (const LookupCase& given : cases) {
        RunnerWorld world;
        for (const RunningSession& made : given.entries)
            world.put(made);
        const auto running = world.runner->runningKey(given.row);
        const auto held = world.runner->heldKey(given.row);
        EXPECT_EQ(running ? std::optional(running->rawValue()) : std::nullopt, given.running) << given.name;
        EXPECT_EQ(held ? std::optional(held->rawValue()) : std::nullopt, given.held) << given.name;
    }
}

// While the hash is walked, only a strictly later launch may replace the writer found so far;
// replacing on equal times would name the last of the three.
TEST(RunningIndex, EqualLaunchTimesGoToTheEntryEnumeratedFirst) {
    QHash<SessionKey, RunningSession> running;
    for (const QString& name :
         {QStringLiteral("launch:1"), QStringLiteral("launch:2"), QStringLiteral("launch:3")}) {
        const RunningSession made = entry(name, 100, {writes(claudeHere(), "a")});
        running.insert(made.session, made);
    }
    const RunningIndex index(running);
    // QHash's order can differ from run to run, so the expected key is read from the same hash
    // after the last insert; a fixed launch:1 would fail in some runs.
    const SessionKey first = running.cbegin().key();
    EXPECT_EQ(index.live.writer(listed("claude:a")), first);
}

TEST(RunningIndex, AnEmptyRunnerAnswersNothingAndAChangeIsSeenAtTheNextQuery) {
    RunnerWorld world;
    const RunningIndex& empty = world.runner->index();
    EXPECT_TRUE(empty.live.isEmpty() && empty.ended.isEmpty());
    EXPECT_FALSE(world.runner->runningKey(listed("claude:a")));
    // runningIndex() tells whether an index is held without building one: it has a value after the
    // queries above and none right after the put.
    ASSERT_TRUE(world.runner->runningIndex().has_value());

    world.put(entry("launch:1", 100, {writes(claudeHere(), "a")}));
    EXPECT_FALSE(world.runner->runningIndex().has_value()) << "a recording discards the index";
    EXPECT_EQ(world.runner->runningKey(listed("claude:a")), key("launch:1"));
    EXPECT_EQ(world.runner->writerKey(listed("claude:a")), key("launch:1"));
    EXPECT_FALSE(world.runner->writerKey(listed("claude:z", "conv")));
}

// An answer remembered by key alone would fail here: claude:a is asked with no conversation, with
// conv and with thread, and gets nothing, launch:1 and codex:t in turn.
TEST(RunningIndex, ARowAskedAgainWithAnotherConversationOrAgentIsAnsweredAfresh) {
    RunnerWorld world;
    world.put(entry("launch:1", 100, {writes(claudeHere(), "x", "conv")}));
    world.put(withConversation(entry("codex:t", 50), "thread"));
    // One key asked in turn as the index learns more of the row: each answer is the row's own.
    EXPECT_FALSE(world.runner->runningKey(listed("claude:a")));
    EXPECT_EQ(world.runner->runningKey(listed("claude:a", "conv")), key("launch:1"));
    EXPECT_EQ(world.runner->runningKey(listed("claude:a", "thread")), key("codex:t"));
    // Only the provider changes; key and conversation stay those of the row answered with
    // launch:1. Asking once more with the old provider shows that the refusal in between did not
    // stick.
    SessionSummary::Fields codex = listed("claude:a", "conv").fields();
    codex.provider = ProviderID::codex;
    EXPECT_FALSE(world.runner->runningKey(SessionSummary(codex))) << "another agent's conversation";
    EXPECT_EQ(world.runner->runningKey(listed("claude:a", "conv")), key("launch:1"));
    // The memory keeps copies of the texts: a shorter key, or one of the same length, is another row.
    world.put(entry("claude:ab", 10));
    EXPECT_EQ(world.runner->runningKey(listed("claude:ab")), key("claude:ab"));
    EXPECT_FALSE(world.runner->runningKey(listed("claude:a")));
    EXPECT_FALSE(world.runner->runningKey(listed("claude:ac")));
    EXPECT_EQ(world.runner->runningKey(listed("claude:ab")), key("claude:ab"));
}

TEST(RunningIndex, RowsThatLookLikeLiveOnesAtAGlanceAreToldApartByTheirWholeTexts) {
    // Near misses differ from a held text only where a glance does not look (its length, its ends, its
    // middle and its first quarter are the same), for a few entries and for enough to mark every place a
    // glance can.
    for (const int count : {3, 600}) {
        SCOPED_TRACE(count);
        QHash<SessionKey, RunningSession> running;
        for (int i = 0; i < count; ++i) {
            // Padding to four digits keeps the texts at one length: i = 7 gives claude:s-0007, 13
            // characters, and claude:t-0007 differs from it only at index 7, which is neither an
            // end, the middle (6) nor the first quarter (3).
            RunningSession made = entry(QStringLiteral("claude:s-%1").arg(i, 4, 10, QChar(u'0')), 100);
            made.conversationID = QStringLiteral("thread-%1").arg(i, 4, 10, QChar(u'0'));
            running.insert(made.session, made);
        }
        const RunningIndex index(running);
        for (int i = 0; i < count; ++i) {
            const QString n = QStringLiteral("%1").arg(i, 4, 10, QChar(u'0'));
            const SessionKey own = key(QStringLiteral("claude:s-") + n);
            const SessionSummary held = listed(QStringLiteral("claude:s-") + n);
            const QString other = QStringLiteral("claude:t-") + n;
            const SessionSummary nearKey = listed(other);
            const SessionSummary byThread = listed(other, QStringLiteral("thread-") + n);
            // The two thread texts differ only at index 1 of 11 characters, and the row's key is a
            // near miss too, so only comparing whole texts can refuse it.
            const SessionSummary nearThread = listed(other, QStringLiteral("txread-") + n);
            ASSERT_TRUE(index.find(held) && *index.find(held) == own) << n.toStdString();
            EXPECT_EQ(index.find(nearKey), nullptr) << n.toStdString();
            ASSERT_TRUE(index.find(byThread) && *index.find(byThread) == own) << n.toStdString();
            EXPECT_EQ(index.find(nearThread), nullptr) << n.toStdString();
            // Rows are counted, not executions: held and byThread lead to the same entry and still
            // make 2.
            EXPECT_EQ(index.runningCount({nearKey, held, nearThread, byThread}), 2) << n.toStdString();
        }
    }
}

} // namespace
} // namespace corvane::test::runner
