/*
 * Checks how terminal output passes from a reader to a coroutine consumer through a buffer with a
 * high and a low mark, and beside it how typed input waits for a terminal and how history calls
 * are routed. Tests append on their own thread or on a short-lived one, and consume by single
 * takes or through the stream, whose destruction abandons the buffer. A consumer woken from
 * another thread goes on only when the test's event loop runs, so each test chooses that moment
 * with `runTask` or `processEvents`.
 */
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/PseudoTerminalIO.h"
#include "CorvaneCore/Platform/TerminalSlot.h"

#include "support/Coroutines.h"
#include "support/DestroyableFrame.h"

#include <gtest/gtest.h>

#include <thread>

using namespace corvane;
using corvane::test::runTask;

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Makes a task of one take. QCoro tasks start at once, so the call alone already leaves a consumer
// waiting when the buffer is empty. The buffer is held by reference and must outlive the task.
QCoro::Task<std::optional<QByteArray>> next(OutputBuffer& buffer) {
    co_return co_await buffer.next();
}

// Ends only with the stream, so `finish` has to be called before this is awaited, or it would wait
// forever. The pointer is taken by value to keep the buffer alive in the coroutine's frame.
QCoro::Task<QList<QByteArray>> drain(std::shared_ptr<OutputBuffer> buffer) {
    QList<QByteArray> chunks;
    auto stream = OutputBuffer::stream(buffer);
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        chunks.append(*it);
    co_return chunks;
}

// A terminal view reading the output until its owner closes it.
test::DestroyableFrame showOutput(std::shared_ptr<OutputBuffer> buffer, QList<QByteArray>& shown) {
    // The stream lives in the coroutine's frame, so destroying the frame drops the stream too.
    // `shown` is a reference and has to outlive the view.
    auto stream = OutputBuffer::stream(std::move(buffer));
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        shown.append(*it);
}

} // namespace

TEST(OutputBuffer, PausesAtTheHighWaterMarkAndResumesAtTheLowOne) {
    OutputBuffer buffer(4 * MiB, 1 * MiB);
    int resumed = 0;
    QList<int> pauses;
    buffer.setResumeReading([&] { ++resumed; });
    buffer.setPausing([&](int generation) { pauses.append(generation); });

    // 64 KiB, so 64 chunks make exactly 4 MiB: the 63 below stay one chunk short of the mark.
    const QByteArray chunk(65536, 'x');
    for (int i = 0; i < 63; ++i)
        EXPECT_FALSE(buffer.append(chunk));
    EXPECT_TRUE(buffer.append(chunk)) << "the append reaching 4 MiB pauses";
    // A pause is a request, not a limit: this chunk is still queued as the 65th. True is returned
    // just by the append that begins the pause.
    EXPECT_FALSE(buffer.append(chunk)) << "already paused";
    EXPECT_EQ(pauses, QList<int>{1});
    EXPECT_TRUE(buffer.isReaderPaused());

    // 65 chunks queued; taking 49 leaves 16 (1 MiB), and only that take resumes the reader.
    for (int i = 0; i < 48; ++i)
        runTask(next(buffer));
    // 17 chunks are 1114112 bytes, still above the low mark of 1048576. Each take gave one chunk,
    // since two full ones would pass the merge limit.
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(buffer.queuedBytes(), 17 * 65536);
    runTask(next(buffer));
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(buffer.isReaderPaused());
    EXPECT_EQ(buffer.queuedBytes(), 1 * MiB);
}

TEST(OutputBuffer, MergesQueuedChunksUpTo64KiB) {
    auto buffer = std::make_shared<OutputBuffer>(4 * MiB, 1 * MiB);
    buffer->append(QByteArray(30000, 'a'));
    buffer->append(QByteArray(30000, 'b'));
    buffer->append(QByteArray(10000, 'c'));
    buffer->finish();
    // 30000 + 30000 fit under 65536, but 10000 more would make 70000, so the third chunk is left
    // whole for the next take instead of being split.
    const QList<QByteArray> chunks = runTask(drain(buffer));
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].size(), 60000);
    EXPECT_EQ(chunks[1], QByteArray(10000, 'c'));
}

TEST(OutputBuffer, HandsAChunkStraightToAWaitingConsumer) {
    OutputBuffer buffer(4 * MiB, 1 * MiB);
    // Finds the queue empty and suspends here, before the producer exists.
    auto waiting = next(buffer);
    // The producer runs on another thread, as a terminal's reader does.
    std::thread producer([&] { EXPECT_FALSE(buffer.append("hello")); });
    // Joining runs no event loop: the chunk has been handed over, yet the consumer goes on only
    // inside `runTask` below.
    producer.join();
    EXPECT_EQ(buffer.queuedBytes(), 0) << "nothing is queued";
    EXPECT_EQ(runTask(std::move(waiting)), QByteArray("hello"));
}

TEST(OutputBuffer, AppendHereRunsAWaitingConsumerBeforeItReturns) {
    auto buffer = std::make_shared<OutputBuffer>(4 * MiB, 1 * MiB);
    QList<QByteArray> shown;
    // The view must already be waiting, or the first `appendHere` would have nobody to run.
    auto view = showOutput(buffer, shown);
    EXPECT_FALSE(buffer->appendHere("one"));
    EXPECT_EQ(shown, QList<QByteArray>{"one"}) << "taken within the call";
    // A chunk from the reader's thread is on its way to the consumer: the next one waits behind it.
    std::thread([&] { buffer->append("two"); }).join();
    EXPECT_FALSE(buffer->appendHere("three"));
    EXPECT_EQ(shown.size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, (QList<QByteArray>{"one", "two", "three"}));
    // From another thread it falls back to the consumer's event loop.
    std::thread([&] { buffer->appendHere("four"); }).join();
    EXPECT_EQ(shown.size(), 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.last(), QByteArray("four"));
    // The buffer is never finished, so the view is still waiting for more and has to be ended by
    // hand.
    view.destroy();
}

TEST(OutputBuffer, FinishDeliversWhatIsQueuedThenTheEnd) {
    auto buffer = std::make_shared<OutputBuffer>(100, 10);
    buffer->append("one");
    buffer->insert("two");
    buffer->finish();
    // `insert` queues behind what was appended, and the two small pieces merge into one chunk.
    EXPECT_EQ(runTask(drain(buffer)), QList<QByteArray>{"onetwo"});
    // Asking again after the end gives the end again and does not wait.
    EXPECT_EQ(runTask(next(*buffer)), std::nullopt);
}

TEST(OutputBuffer, DroppingTheStreamAbandonsAndResumesAPausedReader) {
    auto buffer = std::make_shared<OutputBuffer>(10, 5);
    int resumed = 0;
    buffer->setResumeReading([&] { ++resumed; });
    // One chunk may pass the mark by itself: 20 bytes against a high mark of 10.
    EXPECT_TRUE(buffer->append(QByteArray(20, 'x')));
    {
        auto stream = OutputBuffer::stream(buffer);
        // A named lambda, because a coroutine lambda reads its captures from the lambda object,
        // which must outlive the task.
        auto first = [&]() -> QCoro::Task<QByteArray> { co_return *co_await stream.begin(); };
        EXPECT_EQ(runTask(first()).size(), 20);
        // The take left 0 bytes, below the low mark of 5.
        EXPECT_EQ(resumed, 1);
        // Pauses the reader again, so that the end of this scope drops the stream while a pause is
        // in force. With no consumer left, no take could ever lift it.
        EXPECT_TRUE(buffer->append(QByteArray(20, 'y')));
    }
    EXPECT_EQ(resumed, 2) << "abandoning resumes the paused reader";
    EXPECT_EQ(buffer->queuedBytes(), 0);
    // An abandoned buffer discards what comes and never asks for a pause, so the reader can go on
    // to its end.
    EXPECT_FALSE(buffer->append("later"));
    EXPECT_EQ(buffer->queuedBytes(), 0);
}

TEST(OutputBuffer, AViewClosedWhileAChunkIsOnItsWayIsNeverResumed) {
    auto buffer = std::make_shared<OutputBuffer>(4 * MiB, 1 * MiB);
    QList<QByteArray> shown;
    auto view = showOutput(buffer, shown);
    // The reader hands the chunk to the waiting view; the view closes before its event loop takes it.
    std::thread reader([&] { buffer->append("hello"); });
    reader.join();
    // The order matters: the wake-up is already posted to this thread when the frame goes, and the
    // loop below must not resume a frame that no longer exists.
    view.destroy();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(buffer->append("later"));
    EXPECT_EQ(buffer->queuedBytes(), 0) << "the closed view abandoned the buffer";
}

TEST(OutputBuffer, InsertNeverPauses) {
    OutputBuffer buffer(10, 5);
    // Ten times the high mark, and still no pause is asked for.
    buffer.insert(QByteArray(100, 'r'));
    EXPECT_FALSE(buffer.isReaderPaused());
    EXPECT_EQ(buffer.queuedBytes(), 100);
}

TEST(TerminalSlot, KeepsInputUntilATerminalFillsItAndDropsWhatDoesNotFit) {
    TerminalSlot slot(nullptr, 80, 24);
    slot.write(QByteArray(60000, 'a'));
    // 60000 + 6000 is 66000, past 65536. Nothing is cut to fit, so no input arrives with its tail
    // missing.
    slot.write(QByteArray(6000, 'b'));
    EXPECT_EQ(slot.pendingSize(), 60000) << "input that would pass 64 KiB is dropped whole";
    // 60000 + 5536 is exactly 65536: the limit itself still fits.
    slot.write(QByteArray(5536, 'c'));
    EXPECT_EQ(slot.pendingSize(), 65536);
}

// A guarded slot holds a focus report a moment and asks its guard again: a program that ended meanwhile gets
// neither the report nor what was typed behind it; one that runs gets both, in order.
TEST(TerminalSlot, AFocusReportWaitsForTheGuardsSecondAnswerWithWhatFollowsItBehind) {
    for (const bool endsMeanwhile : {false, true}) {
        SCOPED_TRACE(endsMeanwhile ? "the program ends meanwhile" : "the program runs on");
        // The last argument makes the terminal raw: "typed" has no newline, so a terminal that
        // collects lines would never pass it to cat.
        auto terminal = PseudoTerminal::create(QStringLiteral("/bin/cat"), {QStringLiteral("cat")}, {}, QStringLiteral("/"),
                                               80, 24, CellPixels::nominal(), false, true);
        QByteArray echoed;
        // The output callback runs on the terminal's thread, while `seen` reads on the test's.
        std::mutex lock;
        terminal->start(
            [&](const QByteArray& chunk) {
                std::lock_guard guard(lock);
                echoed += chunk;
                return false;
            },
            [] {}, [](PseudoTerminal::Ending) {});
        const auto slot = std::make_shared<TerminalSlot>(terminal, 80, 24);
        // The guard reads this variable each time it is asked. It changes only after both writes,
        // so the first answer is yes and just the second one differs.
        bool runs = true;
        slot->guard([&] { return runs; });
        // The report a terminal sends when it loses the focus.
        slot->write("\x1b[O");
        slot->write("typed");
        runs = !endsMeanwhile;
        const auto seen = [&] {
            std::lock_guard guard(lock);
            return echoed;
        };
        if (endsMeanwhile) {
            // The condition is never true: this only runs the event loop for four times the hold,
            // long enough for a report wrongly let through to show.
            corvane::test::runUntil([] { return false; }, std::chrono::milliseconds(TerminalSlot::focusHold * 4));
            EXPECT_TRUE(slot->isSealed());
            EXPECT_EQ(seen(), QByteArray());
        } else {
            // Waiting for the later piece is enough, since the report must come before it.
            EXPECT_TRUE(corvane::test::runUntil([&] { return seen().contains("typed"); }));
            EXPECT_EQ(seen(), QByteArrayLiteral("\x1b[Otyped"));
        }
        // cat would otherwise go on waiting for input.
        terminal->drop();
    }
}

TEST(PseudoTerminalIO, ADirectSessionHasNoHostedHistory) {
    PseudoTerminalIO io(std::make_shared<TerminalSlot>(nullptr, 80, 24),
                        std::make_shared<OutputBuffer>(10, 5));
    EXPECT_FALSE(io.historyIsHosted());
    // No value, rather than false: without a control nobody can tell.
    EXPECT_EQ(runTask(io.programTracksMouse()), std::nullopt);
    // Only has to finish: there is nothing to scroll.
    runTask(io.scrollHistory(-5));
}

TEST(PseudoTerminalIO, HostedHistoryGoesThroughTheControl) {
    QList<int> scrolled;
    int left = 0;
    // The functions go by position: scroll, leave, then the question whether the program tracks
    // the mouse.
    HistoryControl control{[&](int lines) -> QCoro::Task<void> {
                               scrolled.append(lines);
                               co_return;
                           },
                           [&]() -> QCoro::Task<void> {
                               ++left;
                               co_return;
                           },
                           []() -> QCoro::Task<std::optional<bool>> { co_return true; }};
    PseudoTerminalIO io(std::make_shared<TerminalSlot>(nullptr, 80, 24),
                        std::make_shared<OutputBuffer>(10, 5), control);
    EXPECT_TRUE(io.historyIsHosted());
    runTask(io.scrollHistory(-3));
    runTask(io.leaveHistory());
    EXPECT_EQ(scrolled, QList<int>{-3});
    EXPECT_EQ(left, 1);
    EXPECT_EQ(runTask(io.programTracksMouse()), std::optional<bool>(true));
}
