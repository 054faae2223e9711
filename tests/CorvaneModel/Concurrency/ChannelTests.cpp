/*
 * Checks an in-process channel whose senders queue values that a coroutine takes one at a time
 * with next(). A consumer takes queued values at once and suspends when there are none; a later
 * send or finish wakes it through the event loop, so the tests spin the loop before they look at
 * results. An empty optional from next() ends the consumer's loop, and `ended` records that. The
 * tests also cover either side going away first: senders, channel or consumer.
 */
#include "CorvaneModel/Concurrency/Channel.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>

#include "support/DestroyableFrame.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

using namespace corvane;

namespace {

// Runs the event loop until `done` holds (at most five seconds).
template <class Done>
void spinUntil(Done done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the loop runs, so one that already holds costs nothing. On
    // timeout the function returns without reporting it, so callers check the outcome again
    // afterwards.
    while (!done() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A single pass over the events already posted, for showing that something does not happen, where
// there is no condition to wait for.
void spinPending() {
    QCoreApplication::processEvents();
}

// All three parameters are references used after suspension, so the caller must keep them alive
// until the coroutine ends. It starts running when called and returns to the caller at the first
// wait.
template <class T>
QCoro::Task<void> collect(Channel<T>& channel, std::vector<T>& out, bool& ended) {
    while (std::optional<T> value = co_await channel.next())
        out.push_back(std::move(*value));
    ended = true;
}

// The same loop in a frame that a test can destroy while it is suspended, to play a consumer that
// is dropped midway.
test::DestroyableFrame collectInFrame(Channel<int>& channel, std::vector<int>& out) {
    while (auto value = co_await channel.next())
        out.push_back(*value);
}

} // namespace

TEST(Channel, DeliversInOrderThenEndsOnceFinishedAndDrained) {
    Channel<int> channel;
    ChannelSender<int> sender = channel.sender();
    EXPECT_TRUE(sender.send(1));
    EXPECT_TRUE(sender.send(2));

    std::vector<int> got;
    bool ended = false;
    auto task = collect(channel, got, ended);
    EXPECT_EQ(got, (std::vector<int>{1, 2})); // queued values need no suspension

    // The consumer is now suspended on an empty channel. 3 and 4 are queued before finish(), so
    // they are still delivered; 5 comes after it and is refused.
    EXPECT_TRUE(sender.send(3));
    sender.send(4);
    sender.finish();
    EXPECT_FALSE(sender.send(5));
    spinUntil([&] { return ended; });
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(ended);
}

TEST(Channel, ResumesTheConsumerFromTheEventLoopNotInsideSend) {
    Channel<int> channel;
    auto sender = channel.sender();
    std::vector<int> got;
    bool ended = false;
    auto task = collect(channel, got, ended);

    sender.send(1);
    sender.send(2);
    // Two sends have happened but the loop has not run, so the consumer must not have been resumed
    // within either call.
    EXPECT_TRUE(got.empty());
    spinUntil([&] { return got.size() == 2; });
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    sender.finish();
    spinUntil([&] { return ended; });
    EXPECT_TRUE(ended);
}

TEST(Channel, NewestOnlyKeepsTheLatestValueNotYetTaken) {
    Channel<int> channel(ChannelBuffering::newestOnly);
    auto sender = channel.sender();
    sender.send(1);
    sender.send(2);
    std::vector<int> got;
    bool ended = false;
    auto task = collect(channel, got, ended);
    // 2 replaced 1 while no one was reading, so the consumer's first next() yields 2.
    EXPECT_EQ(got, (std::vector<int>{2}));
    sender.send(3);
    sender.send(4);
    sender.finish();
    spinUntil([&] { return ended; });
    // 3 was replaced by 4 before the loop could resume the consumer, and finish() did not discard
    // the 4 still waiting.
    EXPECT_EQ(got, (std::vector<int>{2, 4}));
}

TEST(Channel, FinishesWhenTheLastSenderGoes) {
    Channel<std::unique_ptr<int>> channel;
    std::vector<std::unique_ptr<int>> got;
    bool ended = false;
    {
        auto sender = channel.sender();
        auto copy = sender;
        sender.send(std::make_unique<int>(7));
        // The task handle goes at the end of this scope while its coroutine is still suspended.
        // The coroutine runs on, which is why `got` and `ended` are declared outside.
        auto task = collect(channel, got, ended);
        { ChannelSender<std::unique_ptr<int>> dropped = copy; }
        // One copy has gone but `sender` and `copy` remain, so the channel must stay open. It ends
        // only when both leave the scope.
        spinPending();
        EXPECT_FALSE(ended);
    }
    spinUntil([&] { return ended; });
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0], 7);
    EXPECT_TRUE(ended);
}

TEST(Channel, ProducerLearnsThatTheConsumerIsGone) {
    ChannelSender<int> sender;
    EXPECT_FALSE(sender.send(1)); // belongs to no channel
    bool told = false;
    std::optional<CancellationRegistration> registration;
    {
        Channel<int> channel;
        sender = channel.sender();
        registration = sender.consumerGone().onCancel([&] { told = true; });
        EXPECT_TRUE(sender.send(1));
        EXPECT_FALSE(sender.isConsumerGone());
    }
    EXPECT_TRUE(told);
    EXPECT_TRUE(sender.isConsumerGone());
    EXPECT_TRUE(sender.consumerGone().isCancelled());
    EXPECT_FALSE(sender.send(2));
}

TEST(Channel, ConsumerSuspendedWhenItsChannelGoesGetsNothing) {
    auto channel = std::make_unique<Channel<int>>();
    auto sender = channel->sender();
    std::vector<int> got;
    bool ended = false;
    auto task = collect(*channel, got, ended);
    // The coroutine holds a reference to this channel. It does not touch it again, because the
    // empty result ends its loop before another next().
    channel.reset();
    spinUntil([&] { return ended; });
    EXPECT_TRUE(ended);
    EXPECT_TRUE(got.empty());
}

TEST(Channel, DestroyedConsumerIsNeverResumed) {
    Channel<int> channel;
    auto sender = channel.sender();
    std::vector<int> got;
    auto frame = collectInFrame(channel, got);
    EXPECT_TRUE(sender.send(1)); // posts a wake-up
    // The wake-up is already posted, so it must find that its consumer is gone rather than resume
    // a destroyed frame. The value was not yet taken and stays queued for the next consumer.
    frame.destroy();
    spinPending();
    EXPECT_TRUE(got.empty());

    // The channel still serves a new consumer.
    bool ended = false;
    auto task = collect(channel, got, ended);
    sender.finish();
    spinUntil([&] { return ended; });
    EXPECT_EQ(got, (std::vector<int>{1}));
}

TEST(Channel, AWakeUpLeftByADroppedConsumerDoesNotEndTheNextOne) {
    Channel<int> channel;
    auto sender = channel.sender();
    std::vector<int> got;
    auto dropped = collectInFrame(channel, got);
    sender.send(1); // posts a wake-up for the consumer about to go
    dropped.destroy();

    // The next consumer takes the queued value at once, then waits; the old wake-up finds it waiting.
    bool ended = false;
    auto task = collect(channel, got, ended);
    EXPECT_EQ(got, (std::vector<int>{1}));
    // Delivers the old wake-up while the queue is empty. If it resumed the new consumer, next()
    // would have nothing to return and the loop would end early.
    spinPending();
    EXPECT_FALSE(ended) << "nothing finished the channel";
    sender.send(2);
    sender.finish();
    spinUntil([&] { return ended; });
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

TEST(Channel, CancellationCanEndTheConsumer) {
    Channel<int> channel;
    CancellationSource owner;
    auto sender = channel.sender();
    // The lambda keeps its own copy of the sender. When the owner cancels, finish() closes the
    // channel, yet the 1 sent before it is still delivered.
    auto stop = owner.token().onCancel([sender] { sender.finish(); });
    std::vector<int> got;
    bool ended = false;
    auto task = collect(channel, got, ended);
    sender.send(1);
    owner.cancel();
    spinUntil([&] { return ended; });
    EXPECT_EQ(got, (std::vector<int>{1}));
}
