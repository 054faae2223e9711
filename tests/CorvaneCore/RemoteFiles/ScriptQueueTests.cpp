/*
 * Drives ScriptQueue and the batching half of RemoteProjectFileSystem through their answers. The
 * fixture tests put asks into a queue whose send is a RecordingSend, let a virtual clock pass the
 * gathering time, and then check which batches were sent and what came back to the callers. One
 * test repeats this on eight threads with a real clock. The ScriptBatch tests follow the text
 * instead: batch() joins several scripts with marks, real shells run the joined body, and parts()
 * cuts an output back into one optional result per mark.
 */
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Indexer/WaiterList.h"
#include "CorvaneCore/RemoteFiles/RemoteProjectFileSystem.h"
#include "CorvaneCore/RemoteFiles/ScriptQueue.h"
#include "support/Coroutines.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

using Queue = ScriptQueue<QString, QString>;

// A send that records each batch and answers every ask with its text upper-cased, after the gate opens when
// one is set.
struct RecordingSend {
    // Filled before the gate is waited on, so a batch that is still held already counts as sent.
    std::vector<QList<QString>> batches;
    WaiterList* gate = nullptr;
    // Batches past their start and not yet through the gate. A test can read it while the gate is
    // shut to see how many are held together.
    int running = 0;
    int mostRunning = 0;
    bool answersNothing = false;

    // The returned function points at this object, so the recorder must outlive the batches it
    // serves. An ask starting with '!' is answered with a denied error for that ask alone, so one
    // batch can mix results: "a" and "!b" give "A" and an error.
    Queue::Send send() {
        return [this](QList<QString> asks) -> QCoro::Task<Queue::Answers> {
            batches.push_back(asks);
            ++running;
            mostRunning = std::max(mostRunning, running);
            if (gate) {
                auto waiting = gate->wait();
                co_await waiting;
            }
            --running;
            Queue::Answers answers;
            // Leaves after the batch was recorded and the gate passed, so an empty answer still
            // counts as a finished run.
            if (answersNothing) co_return answers;
            for (const QString& ask : asks)
                if (ask.startsWith(u'!'))
                    answers.insert(ask, std::make_exception_ptr(ProjectFileError::denied(ask)));
                else
                    answers.insert(ask, ask.toUpper());
            co_return answers;
        };
    }
};

// What one caller got back. Either value or error is set, and resumed tells a caller that is still
// waiting (0) from one answered once (1).
struct QueueOutcome {
    std::optional<QString> value;
    std::optional<ProjectFileError> error;
    int resumed = 0;
};

// Turns the end of one ask into plain data the test can compare. The outcome is written through
// the pointer after a suspension, so it must stay at its address until the task is done.
QCoro::Task<void> collectAnswer(QCoro::Task<QString> asking, QueueOutcome* outcome) {
    try {
        outcome->value = co_await std::move(asking);
    } catch (const ProjectFileError& error) {
        outcome->error = error;
    }
    // Counted after both paths, so whoever sees resumed above zero can already read the value or
    // the error.
    ++outcome->resumed;
}

// Holds what a queue test needs around its queue. The tasks are declared after the clock, the
// serial queue and the recorder, so they are destroyed before the things they use.
class ScriptQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<SerialQueue> serial = std::make_shared<SerialQueue>(QStringLiteral("queue test"));
    RecordingSend recording;
    std::vector<QCoro::Task<void>> tasks;

    void ask(const Queue& queue, std::vector<QueueOutcome>& outcomes, const QStringList& asks) {
        // Sized before the first address is taken, since growing the vector later would move the
        // outcomes away from under the waiting tasks. A second round of asks therefore needs a
        // vector of its own.
        outcomes.resize(asks.size());
        for (qsizetype i = 0; i < asks.size(); ++i) tasks.push_back(collectAnswer(queue.ask(asks[i], recording.send()), &outcomes[i]));
    }
    // The drain waits on the clock: its gathering time passes.
    void gathered() {
        // Waiting for the sleeper comes first: time advanced before the drain sleeps would not
        // count towards its wait. The 5ms equals the gathering time the queues in these fixture
        // tests are built with.
        ASSERT_TRUE(runUntil([&] { return clock->sleeperCount() == 1; }));
        clock->advance(5ms);
    }
    static bool allResumed(const std::vector<QueueOutcome>& outcomes) {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const QueueOutcome& o) { return o.resumed > 0; });
    }
};

// Gives distinct asks in a known order, so a test can name the exact slice a batch should hold: a
// count of 3 gives p0, p1 and p2.
QStringList numberedAsks(int count, const QString& prefix = QStringLiteral("p")) {
    QStringList asks;
    for (int i = 0; i < count; ++i) asks.append(prefix + QString::number(i));
    return asks;
}

} // namespace

TEST_F(ScriptQueueTest, duplicatesShareOneAskAndEveryCallerGetsItsOwnResult) {
    const Queue queue(clock, serial, 5ms, 32, ProjectFileError::failed("unanswered"), false);
    std::vector<QueueOutcome> outcomes;
    // Four callers with three different asks. The second "a" joins the first, while "!b" fails
    // without touching its neighbours.
    ask(queue, outcomes, {"a", "!b", "a", "c"});
    gathered();
    ASSERT_TRUE(runUntil([&] { return allResumed(outcomes); }));
    ASSERT_EQ(recording.batches.size(), 1u);
    // The asks keep the order in which they first came, with the repeated "a" left out.
    EXPECT_EQ(recording.batches[0], QStringList({"a", "!b", "c"}));
    EXPECT_EQ(outcomes[0].value, "A");
    EXPECT_EQ(outcomes[2].value, "A");
    EXPECT_EQ(outcomes[1].error, ProjectFileError::denied("!b"));
    EXPECT_EQ(outcomes[3].value, "C");
    for (const QueueOutcome& outcome : outcomes) EXPECT_EQ(outcome.resumed, 1);
}

TEST_F(ScriptQueueTest, batchesOneAtATimeAndTakesLateAsksWithoutGatheringAgain) {
    WaiterList gate;
    recording.gate = &gate;
    const Queue queue(clock, serial, 5ms, 32, ProjectFileError::failed("unanswered"), false);
    std::vector<QueueOutcome> first;
    ask(queue, first, numberedAsks(40));
    gathered();
    ASSERT_TRUE(runUntil([&] { return recording.batches.size() == 1; }));
    // Of the 40 asks 32 fill the batch, which leaves p32 to p39 waiting behind the gate.
    EXPECT_EQ(recording.batches[0].size(), 32);

    // An ask while the script runs waits for it, then goes with the rest.
    std::vector<QueueOutcome> late;
    ask(queue, late, {"late"});
    // The condition is never true, so this just lets events run for 50ms. A second batch that
    // wrongly overlapped the first would show up in that time.
    runUntil([] { return false; }, 50ms);
    EXPECT_EQ(recording.batches.size(), 1u);
    gate.wakeAll();
    ASSERT_TRUE(runUntil([&] { return recording.batches.size() == 2; }));
    // The clock is not advanced again, so a drain that gathered a second time would sit here as a
    // sleeper and its batch would not go out.
    EXPECT_EQ(clock->sleeperCount(), 0);
    // The 8 asks left over go first and the late one follows, nine in all.
    EXPECT_EQ(recording.batches[1], numberedAsks(40).mid(32) + QStringList{"late"});
    // The second batch waits at the gate anew, so it needs a wake of its own.
    gate.wakeAll();
    ASSERT_TRUE(runUntil([&] { return allResumed(first) && allResumed(late); }));
    EXPECT_EQ(recording.mostRunning, 1);
    EXPECT_EQ(late[0].value, "LATE");
}

TEST_F(ScriptQueueTest, overlappingBatchesRunTogether) {
    WaiterList gate;
    recording.gate = &gate;
    // The last argument lets batches overlap. With a limit of 64, the 100 asks split into 64 and
    // 36, and the second goes out while the first is still held.
    const Queue queue(clock, serial, 5ms, 64, ProjectFileError::failed("unanswered"), true);
    std::vector<QueueOutcome> outcomes;
    ask(queue, outcomes, numberedAsks(100));
    gathered();
    ASSERT_TRUE(runUntil([&] { return recording.batches.size() == 2; }));
    EXPECT_EQ(recording.batches[0].size(), 64);
    EXPECT_EQ(recording.batches[1].size(), 36);
    // Both batches stand at the closed gate, which a queue sending one at a time could not reach.
    EXPECT_EQ(recording.running, 2);
    gate.wakeAll();
    ASSERT_TRUE(runUntil([&] { return allResumed(outcomes); }));
    EXPECT_EQ(outcomes[99].value, "P99");
}

TEST_F(ScriptQueueTest, anEmptyAnswerGivesEveryCallerTheUnansweredErrorAndABatchOfZeroTakesOne) {
    recording.answersNothing = true;
    // A batch size of 0 is raised to 1, as otherwise no batch could take an ask. The two different
    // asks then need two runs, and neither gets an answer, so both callers receive the error given
    // here.
    const Queue queue(clock, serial, 5ms, 0, ProjectFileError::failed("the stat stopped part way"), false);
    EXPECT_EQ(queue.batchSize(), 1);
    std::vector<QueueOutcome> outcomes;
    ask(queue, outcomes, {"x", "y"});
    gathered();
    ASSERT_TRUE(runUntil([&] { return allResumed(outcomes); }));
    EXPECT_EQ(recording.batches.size(), 2u);
    for (const QueueOutcome& outcome : outcomes) EXPECT_EQ(outcome.error, ProjectFileError::failed("the stat stopped part way"));
}

TEST(ScriptQueueThreads, everyCallerOfEightThreadsIsResumedOnceWithItsAnswer) {
    using IntQueue = ScriptQueue<int, int>;
    // The threads really wait, so this queue runs on the system clock. Shared ownership lets each
    // asking coroutine keep the queue alive for itself.
    const auto queue = std::make_shared<IntQueue>(std::make_shared<SystemWallClock>(),
                                                  std::make_shared<SerialQueue>(QStringLiteral("threads")), 1ms, 64,
                                                  ProjectFileError::failed("unanswered"), true);
    // 8 times 1250 makes 10000 callers over 3000 keys, so keys 0 to 999 are asked four times and
    // the others three times. Caller 0 on the first thread and caller 3000 on the third both ask
    // for key 0.
    constexpr int threads = 8;
    constexpr int perThread = 1250;
    // One counter per caller, sized up front because atomics cannot be moved when a vector grows.
    std::vector<std::atomic<int>> resumed(threads * perThread);
    std::vector<std::atomic<int>> wrong(threads * perThread);
    std::atomic<int> finished = 0;
    const IntQueue::Send send = [](QList<int> asks) -> QCoro::Task<IntQueue::Answers> {
        IntQueue::Answers answers;
        for (int ask : asks) answers.insert(ask, ask * 2);
        co_return answers;
    };
    std::vector<std::unique_ptr<QThread>> running;
    for (int t = 0; t < threads; ++t) {
        running.emplace_back(QThread::create([&, t] {
            std::vector<QCoro::Task<void>> asks;
            for (int i = 0; i < perThread; ++i) {
                const int caller = t * perThread + i;
                // Callers of different threads share asks.
                const int key = caller % 3000;
                // Everything the coroutine needs comes in as a parameter and is kept in its frame.
                // Captures would live in the lambda object, which is gone at the end of this
                // statement while the coroutine is still suspended.
                asks.push_back([](std::shared_ptr<IntQueue> queue, IntQueue::Send send, int key, std::atomic<int>* resumed,
                                  std::atomic<int>* wrong, std::atomic<int>* finished) -> QCoro::Task<void> {
                    const int answer = co_await queue->ask(key, send);
                    if (answer != key * 2) ++*wrong;
                    ++*resumed;
                    // Raised last, so once the total is reached the other two counters of each
                    // caller are final.
                    ++*finished;
                }(queue, send, key, &resumed[caller], &wrong[caller], &finished));
            }
            // Drains started here may still serve other threads' callers.
            QEventLoop loop;
            // Waits for the total of 10000 and not for this thread's own 1250. The short timer
            // leaves the event loop every 2ms, because the last caller may finish on another
            // thread without any event arriving here.
            while (finished.load() < threads * perThread) {
                QTimer::singleShot(2, &loop, &QEventLoop::quit);
                loop.exec();
            }
        }));
        running.back()->start();
    }
    // The threads use this function's locals by reference, so they are joined before the counters
    // are read and before those locals go away.
    for (auto& thread : running) ASSERT_TRUE(thread->wait(120000));
    for (int caller = 0; caller < threads * perThread; ++caller) {
        ASSERT_EQ(resumed[caller].load(), 1) << caller;
        ASSERT_EQ(wrong[caller].load(), 0) << caller;
    }
}

namespace {

// Makes a fresh token for each piece, as separate requests would have. The body should end in a
// line feed, because batch() puts its closing parenthesis straight after it.
RemoteProjectFileSystem::BatchPiece batchPiece(const QString& body, std::chrono::milliseconds timeout, qint64 limit) {
    return {RemoteScript{RemoteToken::make("CORVANE_"), body}, timeout, limit};
}

// Sets an error text and a time that are easy to recognise, so the tests can see them carried into
// the parts.
RemoteRunResult ranWith(QByteArray output, bool truncated = false) {
    RemoteRunResult result;
    result.output = std::move(output);
    result.errorText = "noise";
    result.isTruncated = truncated;
    result.elapsed = 3ms;
    return result;
}

} // namespace

TEST(ScriptBatch, joinsRequestsWithMarksTimeoutsAndLimits) {
    // A lone piece is passed through as it is: no marks, no subshell, and its own timeout and
    // limit.
    const auto single = RemoteProjectFileSystem::batch(QList{batchPiece("echo one\n", 20s, 100)});
    EXPECT_TRUE(single.marks.isEmpty());
    EXPECT_EQ(single.script.body, "echo one\n");
    EXPECT_EQ(single.timeout, 20s);
    EXPECT_EQ(single.outputLimit, 100);

    const auto joined = RemoteProjectFileSystem::batch(
        QList{batchPiece("echo one\n", 20s, 100), batchPiece("echo two\n", 30s, 200), batchPiece("exit 3\n", 20s, 300)});
    ASSERT_EQ(joined.marks.size(), 3);
    // More than the longest piece's 30s and far less than the 70s the three add up to.
    EXPECT_EQ(joined.timeout, 34s);
    const qint64 markLength = joined.marks[0].size();
    EXPECT_TRUE(joined.marks[0].startsWith("CORVANE_FOLDER_"));
    EXPECT_EQ(markLength, QString("CORVANE_FOLDER_").size() + 32 + 2);
    // The marks travel in the same output, so they get room on top of the pieces' own 600 bytes. A
    // mark has 15 + 32 + 2 = 49 characters, which gives 600 + 3 * 57 = 771.
    EXPECT_EQ(joined.outputLimit, 600 + 3 * (markLength + 8));
    EXPECT_TRUE(joined.script.startMark.startsWith("CORVANE_"));
    // Each piece reads from /dev/null, so a command in it that reads its input meets the end at
    // once and cannot take what belongs to the shell or to a later piece.
    EXPECT_EQ(joined.script.body, "printf '%s\\n' '" + joined.marks[0] + "'\n(\necho one\n) </dev/null\n"
                                  "printf '%s\\n' '" + joined.marks[1] + "'\n(\necho two\n) </dev/null\n"
                                  "printf '%s\\n' '" + joined.marks[2] + "'\n(\nexit 3\n) </dev/null\n");
    // Each piece runs alone: the exit of the last ends only its own subshell.
    QProcess sh;
    // The added echo runs only if the outer shell survives the "exit 3" of the last piece.
    sh.start("/bin/sh", {"-c", joined.script.body + "echo after\n"});
    ASSERT_TRUE(sh.waitForFinished());
    EXPECT_EQ(sh.readAllStandardOutput(), (joined.marks[0] + "\none\n" + joined.marks[1] + "\ntwo\n" + joined.marks[2]
                                           + "\nafter\n").toUtf8());
}

TEST(ScriptBatch, filePiecesShareOnePreambleAndStillSeeItsNames) {
    namespace Scripts = RemoteFileScripts;
    // Prints two names the preamble sets and a base64 of "a", which is YQ==, then overwrites
    // vq_tab. The second piece must still print a tab, which shows that the change stayed in the
    // first one's subshell.
    const QString piece = "printf '%s|%s|' \"$vq_tab\" \"$LC_ALL\"; printf 'a' | vq_b64; vq_tab=x\n";
    const auto joined = RemoteProjectFileSystem::batch(QList{batchPiece(Scripts::script(piece).body, 20s, 100),
                                                             batchPiece(Scripts::script(piece).body, 20s, 100)});
    ASSERT_EQ(joined.marks.size(), 2);
    // The shared preamble moves in front of the first mark, outside the subshells, so they all
    // inherit its names and its text is sent once.
    EXPECT_TRUE(joined.script.body.startsWith(Scripts::preamble + "printf '%s\\n' '" + joined.marks[0]));
    EXPECT_EQ(joined.script.body.count(Scripts::preamble), 1);
    // A piece with another beginning keeps its own text.
    const auto mixed = RemoteProjectFileSystem::batch(
        QList{batchPiece(Scripts::script(piece).body, 20s, 100), batchPiece("echo two\n", 20s, 100)});
    EXPECT_EQ(mixed.script.body.count(Scripts::preamble), 1);
    // With unlike pieces the preamble stays inside the parentheses of the piece that brought it.
    EXPECT_TRUE(mixed.script.body.startsWith("printf '%s\\n' '" + mixed.marks[0] + "'\n(\n" + Scripts::preamble));
    const std::pair<const char*, QStringList> shells[] = {
        {"dash", {"-c"}}, {"bash", {"--posix", "-c"}}, {"busybox", {"sh", "-c"}}};
    for (const auto& [shell, arguments] : shells) {
        QProcess sh;
        sh.start(shell, arguments + QStringList{joined.script.body});
        // Also false when the shell could not be started, so all three must be installed where the
        // test runs.
        ASSERT_TRUE(sh.waitForFinished()) << shell;
        // The pieces end without a line feed, so the second mark follows YQ== on the same line.
        EXPECT_EQ(sh.readAllStandardOutput(),
                  (joined.marks[0] + "\n\t|C|YQ==" + joined.marks[1] + "\n\t|C|YQ==").toUtf8()) << shell;
    }
}

TEST(ScriptBatch, cutsAnAnswerIntoParts) {
    const QStringList marks{"M_0", "M_1", "M_2", "M_3"};
    const QList<qint64> limits{100, 100, 100, 100};

    // Stopped after the second mark: the second part ends the output and carries its truncation.
    auto parts = RemoteProjectFileSystem::parts(ranWith("M_0\nfirst\nM_1\nsecond", true), marks, limits);
    ASSERT_EQ(parts.size(), 4);
    ASSERT_TRUE(parts[0] && parts[1]);
    EXPECT_EQ(parts[0]->output, "first\n");
    EXPECT_FALSE(parts[0]->isTruncated);
    EXPECT_EQ(parts[1]->output, "second");
    EXPECT_TRUE(parts[1]->isTruncated);
    // No value means the piece was never reached, which differs from a piece that ran and printed
    // nothing.
    EXPECT_FALSE(parts[2]);
    EXPECT_FALSE(parts[3]);
    EXPECT_EQ(parts[0]->errorText, "noise");
    EXPECT_EQ(parts[0]->elapsed, 3ms);
    EXPECT_EQ(parts[0]->exitStatus, 0);
    EXPECT_FALSE(parts[0]->outputSpan);

    // A part over its limit is cut and marked even when the whole answer was not.
    const QByteArray big(5000, 'x');
    // The 5000 bytes have no line feed before M_1, and the mark is still found in the middle of
    // the line. The part is then cut to its own limit of 4096.
    parts = RemoteProjectFileSystem::parts(ranWith("M_0\n" + big + "M_1\n"), {"M_0", "M_1"}, {4096, 4096});
    ASSERT_TRUE(parts[0] && parts[1]);
    EXPECT_EQ(parts[0]->output, big.left(4096));
    EXPECT_TRUE(parts[0]->isTruncated);
    // The mark was reached and nothing followed, so this is an empty result and not a missing one.
    EXPECT_EQ(parts[1]->output, "");
    EXPECT_FALSE(parts[1]->isTruncated);

    // A mark without its line feed is not found, nor is any after it.
    parts = RemoteProjectFileSystem::parts(ranWith("M_0\na\nM_1M_2\nc\n"), {"M_0", "M_1", "M_2"}, {9, 9, 9});
    ASSERT_TRUE(parts[0]);
    EXPECT_EQ(parts[0]->output, QByteArray("a\nM_1M_2\nc\n").left(9));
    EXPECT_FALSE(parts[1]);
    EXPECT_FALSE(parts[2]);
}
