// A wakeable pause on a virtual clock: time moves only when a test advances it, so "returned at once"
// means returned without the clock moving at all.

#include "CorvaneUI/Visibility/WakeableSleep.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "support/Coroutines.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// One sleep followed from the outside: whether it has returned, and how.
struct SleepWatch {
    bool done = false;
    bool cancelledError = false;
};

QCoro::Task<void> follow(WakeableSleep& pause, std::chrono::nanoseconds duration, CancellationToken token,
                         std::shared_ptr<SleepWatch> watch) {
    try {
        auto sleeping = pause.sleep(duration, std::move(token));
        co_await std::move(sleeping);
    } catch (const CancellationError&) {
        watch->cancelledError = true;
    }
    watch->done = true;
}

class WakeableSleepTest : public ::testing::Test {
protected:
    // A sleep still under way ends when its pause goes, so no coroutine outlives the test.
    void TearDown() override {
        pause.reset();
        settle();
    }

    std::shared_ptr<SleepWatch> start(std::chrono::nanoseconds duration, CancellationToken token = {}) {
        auto watch = std::make_shared<SleepWatch>();
        m_followers.push_back(follow(*pause, duration, std::move(token), watch));
        settle();
        return watch;
    }
    // Lets every posted resumption run without moving the clock.
    static void settle() {
        for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<WakeableSleep> pause = std::make_unique<WakeableSleep>(clock);

private:
    std::vector<QCoro::Task<void>> m_followers;
};

} // namespace

TEST_F(WakeableSleepTest, SleepsItsWholeDurationWhenNothingWakesIt) {
    const auto sleep = start(10s);
    clock->advance(9s);
    settle();
    EXPECT_FALSE(sleep->done);
    clock->advance(1s);
    settle();
    EXPECT_TRUE(sleep->done);
    EXPECT_FALSE(sleep->cancelledError);
}

TEST_F(WakeableSleepTest, WakeBeforeSleepingEndsTheNextSleepOnlyAndRepeatedWakesCountAsOne) {
    for (const int wakes : {1, 2, 3}) {
        SCOPED_TRACE(wakes);
        for (int i = 0; i < wakes; ++i) pause->wake();
        const auto first = start(10s);
        EXPECT_TRUE(first->done);
        EXPECT_EQ(clock->sleeperCount(), 0);

        const auto second = start(10s);
        EXPECT_FALSE(second->done);
        clock->advance(10s);
        settle();
        EXPECT_TRUE(second->done);
    }
}

TEST_F(WakeableSleepTest, WakeDuringSleepEndsItEarlyAndIsNotKeptForTheNext) {
    const auto first = start(60s);
    ASSERT_FALSE(first->done);
    pause->wake();
    settle();
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(first->cancelledError);
    EXPECT_EQ(clock->sleeperCount(), 0);

    const auto second = start(60s);
    EXPECT_FALSE(second->done);
    clock->advance(60s);
    settle();
    EXPECT_TRUE(second->done);
}

TEST_F(WakeableSleepTest, CancellingTheWaiterCancelsTheSleep) {
    CancellationSource waiter;
    const auto sleep = start(60s, waiter.token());
    ASSERT_EQ(clock->sleeperCount(), 1);
    waiter.cancel();
    settle();
    EXPECT_TRUE(sleep->done);
    EXPECT_EQ(clock->sleeperCount(), 0);

    // The cancelled sleep left no wake behind.
    const auto next = start(60s);
    EXPECT_FALSE(next->done);
}

TEST_F(WakeableSleepTest, DestroyedWhileSleepingTheWaiterLearnsItWasCancelled) {
    const auto sleep = start(60s);
    ASSERT_FALSE(sleep->done);
    pause.reset();
    settle();
    EXPECT_TRUE(sleep->done);
    EXPECT_TRUE(sleep->cancelledError);
    EXPECT_EQ(clock->sleeperCount(), 0);
    clock->advance(60s);
    settle();
}
