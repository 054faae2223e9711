// Which segment the console resumes, asked of a real index: a conversation continued over three
// executions leaves three segments on one thread, and the runner's lookups go through the launcher to it.
#include "RunnerTestSupport.h"

#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"

namespace corvane::test::runner {
namespace resume_thread_tests {

using ResumeOutcome = SessionRunner::ResumeOutcome;

const QString conversation = QStringLiteral("7f3d9c2e-5a1b-4e8f-b0c4-1d2e3f4a5b6c");
// The thread's segments, oldest first, a minute apart.
const QStringList segmentIDs{QStringLiteral("0b7e4a52-2222-4c3b-9d8e-0000000000a1"),
                             QStringLiteral("0b7e4a52-2222-4c3b-9d8e-0000000000a2"),
                             QStringLiteral("0b7e4a52-2222-4c3b-9d8e-0000000000a3")};
// A session the index has never seen.
const QString unindexed = QStringLiteral("0b7e4a52-2222-4c3b-9d8e-0000000000ff");

SessionKey segmentKey(int index) {
    return SessionKey::session(claudeHere(), ProviderSessionID(segmentIDs.value(index, unindexed)));
}

class RunnerResumeThread : public ::testing::Test {
protected:
    RunnerResumeThread() {
        openIndex();
        world.launcher.resume =
            [this](SessionSummary summary, std::optional<QString>,
                   SessionLauncher::RemoteControlPolicy) -> QCoro::Task<SessionLauncher::Launch> {
            resumed.append(summary.key());
            co_return SessionLauncher::Launch{execution(900), summary.key()};
        };
        wire();
    }

    ~RunnerResumeThread() override {
        world.runner.reset();
        launcher.reset();
    }

    void wire() {
        world.runner->setAvailability(
            {{claudeHere(), ProviderAvailability::installed("/bin/claude", QStringLiteral("2.0"),
                                                            ProviderCapabilities::resume)}});
        world.runner->setOutsideCalls(SessionRunner::outsideCalls(*launcher));
    }

    // A new, empty index, and a launcher that looks sessions up in it.
    void openIndex() {
        if (world.runner) world.runner->setOutsideCalls({});
        launcher.reset();
        store = std::make_shared<SQLiteSessionStore>(
            runTask(CorvaneDatabase::open(folder.filePath(QStringLiteral("index-%1.sqlite").arg(++indexes)))),
            world.clock);
        const auto inspector = std::make_shared<SystemProcessInspector>();
        const auto files = std::make_shared<SystemFileSystem>();
        launcher = std::make_unique<SessionLauncher>(SessionLauncher::Services{
            .registry = SessionLauncher::localRegistry({}, files, inspector),
            .processes = world.processes.get(),
            .requestPass = [](const SessionKey&) {},
            .store = store,
            .fileSystem = files,
            .clock = world.clock,
            .inspector = inspector,
            .commandRunner = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200))});
    }

    void freshRunner() {
        world.runner.reset();
        world.makeRunner();
        wire();
        resumed.clear();
    }

    // The three segments of the conversation; `deleted` lists those whose transcripts are gone.
    void index(const QList<int>& deleted = {}, bool withConversation = true) {
        DiscoveryBatch batch;
        for (int i = 0; i < segmentIDs.size(); ++i) {
            const SessionKey key = segmentKey(i);
            DiscoveredSession segment{key, ProviderID::claudeCode, ProviderSessionID(segmentIDs[i])};
            segment.lastActivityAt = Date(500 + 60 * i);
            segment.createdAt = Date(480 + 60 * i);
            segment.origin = SessionOrigin::interactive;
            segment.workingDirectory = QStringLiteral("/work/app");
            segment.transcriptPath =
                QStringLiteral("/transcripts/") + segmentIDs[i] + QStringLiteral(".jsonl");
            if (withConversation) segment.conversationID = conversation;
            batch.sessions.append(segment);
        }
        runTask(store->apply(std::move(batch), claudeHere(), {}, std::nullopt));
        QList<SessionKey> gone;
        for (int i : deleted)
            gone.append(segmentKey(i));
        if (!gone.isEmpty()) runTask(store->markTranscriptsDeleted(gone));
    }

    SessionSummary listedSegment(int index) {
        const std::optional<SessionSummary> found = runTask(store->session(segmentKey(index)));
        EXPECT_TRUE(found) << index;
        return found.value_or(listed(segmentKey(index).rawValue()));
    }

    // An ended execution held under `under` that wrote the given segments.
    void holdEnded(const SessionKey& under, const QList<int>& wrote) {
        RunningSession made = entry(under.rawValue(), 10);
        for (int i : wrote)
            made.writing.insert(writes(claudeHere(), segmentIDs.value(i, unindexed), conversation));
        made.execution.exit = ExitStatus::exited(0);
        world.put(made);
    }

    QTemporaryDir folder;
    RunnerWorld world;
    std::shared_ptr<SQLiteSessionStore> store;
    std::unique_ptr<SessionLauncher> launcher;
    int indexes = 0;
    QList<SessionKey> resumed;
};

TEST_F(RunnerResumeThread, ChoosesTheSegmentFromTheHeldExecutionThenTheThreadsNewest) {
    struct Case {
        const char* name;
        int listed;
        QList<int> deleted;
        std::optional<SessionKey> heldUnder; // an ended execution held under this key
        QList<int> wrote;                    // 3 stands for a session the index does not know
        int expected;
    };
    const SessionKey oldest = segmentKey(0);
    const SessionKey launched = SessionKey::launch(ExecutionID());
    const QList<Case> cases{
        {"nothing held: the thread's newest", 0, {}, std::nullopt, {}, 2},
        {"the held execution wrote the middle segment", 0, {}, oldest, {1}, 1},
        {"held under its launch key, found by the conversation", 0, {}, launched, {1}, 1},
        {"the middle one is deleted: the thread's newest", 0, {1}, oldest, {1}, 2},
        {"the two newer ones deleted: the listed one", 0, {1, 2}, oldest, {1}, 0},
        {"it wrote two sessions: the thread decides", 0, {}, oldest, {1, 2}, 2},
        {"it wrote the listed one", 0, {}, oldest, {0}, 0},
        {"it wrote one the index does not know", 0, {}, oldest, {3}, 2},
        {"the newest listed: itself", 2, {}, std::nullopt, {}, 2},
        {"a deleted newest listed: the newest that can resume", 2, {2}, std::nullopt, {}, 1},
    };
    for (const auto& c : cases) {
        openIndex();
        freshRunner();
        index(c.deleted);
        if (c.heldUnder) holdEnded(*c.heldUnder, c.wrote);
        const SessionSummary target = runTask(world.runner->resumeTarget(listedSegment(c.listed)));
        EXPECT_EQ(target.key(), segmentKey(c.expected)) << c.name;
    }
}

TEST_F(RunnerResumeThread, TheConsolesResumeLaunchesTheChosenSegmentAndForgetsWhatItReplaced) {
    struct Case {
        const char* name;
        QList<int> deleted;
        std::optional<SessionKey> heldUnder;
        QList<int> wrote;
        bool heldLive = false;
        ResumeOutcome expected;
        QList<SessionKey> resumes;
        bool heldStays;
    };
    const SessionKey launchKey = SessionKey::launch(ExecutionID());
    const auto launched = [](int i) { return ResumeOutcome{ResumeOutcome::Launched{segmentKey(i)}}; };
    const QList<Case> cases{
        {"nothing held: the newest resumes",
         {},
         std::nullopt,
         {},
         false,
         launched(2),
         {segmentKey(2)},
         false},
        {"the held, ended execution wrote the middle one: it resumes, the old entry goes",
         {},
         segmentKey(0),
         {1},
         false,
         launched(1),
         {segmentKey(1)},
         false},
        {"the same under a launch key", {}, launchKey, {1}, false, launched(1), {segmentKey(1)}, false},
        {"the new key is the held one: the entry is replaced, not forgotten",
         {1, 2},
         segmentKey(0),
         {0},
         false,
         launched(0),
         {segmentKey(0)},
         true},
        {"a live execution here writes the newest: nothing launches",
         {},
         segmentKey(2),
         {2},
         true,
         ResumeOutcome{ResumeOutcome::AlreadyRunning{segmentKey(2)}},
         {},
         true},
        {"every segment deleted: blocked",
         {0, 1, 2},
         std::nullopt,
         {},
         false,
         ResumeOutcome{ResumeOutcome::Blocked{QStringLiteral("Transcript deleted · can't resume")}},
         {},
         false},
    };
    for (const auto& c : cases) {
        openIndex();
        freshRunner();
        index(c.deleted);
        if (c.heldUnder) {
            holdEnded(*c.heldUnder, c.wrote);
            if (c.heldLive) {
                RunningSession live = *world.runner->running(*c.heldUnder);
                live.execution.exit.reset();
                world.put(live);
            }
        }
        const ResumeOutcome outcome = runTask(world.runner->resumeIfClear(listedSegment(0)));
        EXPECT_EQ(outcome, c.expected) << c.name << ": " << ::testing::PrintToString(outcome);
        EXPECT_EQ(resumed, c.resumes) << c.name;
        if (c.heldUnder) {
            EXPECT_EQ(world.runner->running(*c.heldUnder).has_value(), c.heldStays) << c.name;
        }
    }
}

} // namespace resume_thread_tests
} // namespace corvane::test::runner
