/*
 * Checks which subscribers an event hub delivers to, and how a throttle thins activity, without
 * starting any process. Events are posted straight into a hub and read back through its streams,
 * mostly with a helper that collects a bounded number in order. Activity goes just to streams that
 * subscribed with true, and the hub's count of those must follow every end, move and destruction
 * of a stream. The throttle runs on a virtual clock, so its timing needs no real waiting.
 */
#include "CorvaneCore/Processes/ActivityThrottle.h"
#include "CorvaneCore/Processes/EventHub.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"

#include "support/Coroutines.h"
#include "support/DestroyableFrame.h"

#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runTask;
using corvane::test::runUntil;

namespace {

// Sets the role alone, since that decides which event, if any, the hub makes of a start or an end.
Execution execution(ExecutionRole role) {
    Execution result;
    result.role = role;
    return result;
}

// Every event buffered now, without waiting for more.
std::vector<ProcessEvent> drain(EventHub::Stream& stream, size_t count) {
    std::vector<ProcessEvent> events;
    for (size_t i = 0; i < count; ++i) {
        auto next = [&]() -> QCoro::Task<std::optional<ProcessEvent>> { co_return co_await stream.next(); };
        auto event = runTask(next(), 5s);
        // An empty result stops the loop early, so callers assert the size before they index.
        if (!event) break;
        events.push_back(*event);
    }
    return events;
}

} // namespace

TEST(EventHub, ActivityReachesOnlyThoseWhoAskedForIt) {
    auto hub = std::make_shared<EventHub>();
    auto plain = hub->subscribe(false);
    auto watching = hub->subscribe(true);
    EXPECT_EQ(hub->activitySubscribers(), 1);

    const ExecutionID id;
    hub->post({ProcessEvent::Activity{id, Date(1)}});
    hub->postEnded(execution(ExecutionRole::agent));

    const auto seenByWatcher = drain(watching, 2);
    ASSERT_EQ(seenByWatcher.size(), 2u);
    EXPECT_TRUE(seenByWatcher[0].isActivity());
    EXPECT_NE(seenByWatcher[1].as<ProcessEvent::Exited>(), nullptr);
    // One event is enough to prove the filter: had the activity been buffered here too, it would
    // come first and the Exited check would fail.
    const auto seenByPlain = drain(plain, 1);
    ASSERT_EQ(seenByPlain.size(), 1u);
    EXPECT_NE(seenByPlain[0].as<ProcessEvent::Exited>(), nullptr);
}

TEST(EventHub, EndsArriveByRoleAndOnlyAgentsStart) {
    auto hub = std::make_shared<EventHub>();
    auto stream = hub->subscribe(false);
    for (const auto role : {ExecutionRole::shell, ExecutionRole::console, ExecutionRole::agent}) {
        hub->postStarted(execution(role));
        hub->postEnded(execution(role));
    }
    // Six posts give four events, because the shell's and the console's starts produce none.
    const auto events = drain(stream, 4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_NE(events[0].as<ProcessEvent::ShellEnded>(), nullptr);
    EXPECT_NE(events[1].as<ProcessEvent::ConsoleEnded>(), nullptr);
    EXPECT_NE(events[2].as<ProcessEvent::Started>(), nullptr);
    EXPECT_NE(events[3].as<ProcessEvent::Exited>(), nullptr);
}

TEST(EventHub, EndingStreamsKeepsTheActivityCountTrue) {
    auto hub = std::make_shared<EventHub>();
    auto first = hub->subscribe(true);
    auto second = hub->subscribe(true);
    auto plain = hub->subscribe(false);
    EXPECT_EQ(hub->activitySubscribers(), 2);

    first.end();
    // Ending twice must lower the count once: 2 becomes 1, not 0.
    first.end();
    EXPECT_EQ(hub->activitySubscribers(), 1);
    plain.end();
    EXPECT_EQ(hub->activitySubscribers(), 1);
    {
        // A moved-from stream and its new owner end one subscription between them.
        auto moved = std::move(second);
        EventHub::Stream replaced = hub->subscribe(false);
        // The assignment lands on a stream that already has a plain subscription; the count stays
        // 1 because the watching one only changes owner.
        replaced = std::move(moved);
        EXPECT_EQ(hub->activitySubscribers(), 1);
    }
    EXPECT_EQ(hub->activitySubscribers(), 0);

    // A stream that outlives its hub ends quietly.
    auto orphan = hub->subscribe(true);
    hub.reset();
    orphan.end();
}

TEST(EventHub, WakesAReaderFromAnotherThreadAndDropsOneThatWent) {
    auto hub = std::make_shared<EventHub>();
    auto stream = hub->subscribe(true);
    std::optional<ProcessEvent> received;
    auto reader = [&]() -> QCoro::Task<void> { received = co_await stream.next(); };
    // A QCoro task starts at once, so the reader is already waiting in next() when the other
    // thread posts.
    auto task = reader();
    std::thread poster([&] { hub->post({ProcessEvent::Activity{ExecutionID(), Date(2)}}); });
    poster.join();
    ASSERT_TRUE(runUntil([&] { return received.has_value(); }));
    EXPECT_TRUE(received->isActivity());

    // A reader whose frame goes while it waits is never resumed.
    auto second = hub->subscribe(false);
    bool resumed = false;
    auto waiting = [&]() -> test::DestroyableFrame {
        co_await second.next();
        resumed = true;
    }();
    waiting.destroy();
    hub->postEnded(execution(ExecutionRole::shell));
    // The condition is never true, so this runs the full 50ms and gives a mistaken resume time to
    // show.
    runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(resumed);
}

TEST(ActivityThrottle, LetsOneMomentThroughPerQuarterSecond) {
    auto clock = std::make_shared<VirtualClock>(Date(100));
    ActivityThrottle throttle(clock);
    std::vector<double> passed;
    for (const double at : {0.0, 0.1, 0.25, 0.3, 0.49, 0.5}) {
        clock->setNow(Date(100 + at));
        if (const auto moment = throttle.moment()) passed.push_back(moment->secondsSince(Date(100)));
    }
    // 0.1 comes too soon after 0.0, and 0.3 and 0.49 too soon after 0.25. Exact comparison works
    // because quarters have no rounding error in a double.
    EXPECT_EQ(passed, (std::vector<double>{0.0, 0.25, 0.5}));

    // Set back: nothing until the clock passes the last moment by the interval again.
    clock->setNow(Date(90));
    EXPECT_FALSE(throttle.moment());
    // The last moment let through was 100.5, so 100.7 is 0.2 later and still held back, while
    // 100.75 is exactly the interval and passes.
    clock->setNow(Date(100.7));
    EXPECT_FALSE(throttle.moment());
    clock->setNow(Date(100.75));
    EXPECT_TRUE(throttle.moment());
}
