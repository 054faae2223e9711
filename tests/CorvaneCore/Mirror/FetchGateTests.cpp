#include "CorvaneCore/Mirror/FetchGate.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace corvane {
namespace fetchgatetests {

using namespace std::chrono_literals;
using Clock = FetchGate::Clock;

struct Dropping final : CommandOutputSink {
    void take(QByteArrayView) override {}
};

TEST(FetchGateTests, theFirstLimitIsASecondOfTheMeasuredLinkWithinItsBounds) {
    const struct {
        std::optional<double> rate;
        qint64 first;
    } cases[] = {
        {std::nullopt, FetchGate::smallestWindow}, {0.0, FetchGate::smallestWindow},
        {10.0, FetchGate::smallestWindow},         {100'000.0, 100'000},
        {1e12, FetchGate::largestWindow},
    };
    for (const auto& row : cases)
        EXPECT_EQ(FetchGate::firstLimit(row.rate), row.first) << row.rate.value_or(-1);
}

// What arrived moves the limit on by what the link carried over the last second, in steps of a quarter of
// that at least; a stream held at its limit is let on once all of it arrived.
TEST(FetchGateTests, theLimitStaysASecondOfTheLinkAheadOfWhatArrived) {
    FetchGate held(100'000, 1s);
    const Clock::time_point start = Clock::now();
    held.received(10'000, start);
    EXPECT_EQ(held.limit(), 100'000) << "a step smaller than a quarter of the window waits";
    held.received(90'000, start + 10ms);
    EXPECT_EQ(held.limit(), 200'000) << "all of it arrived: the first window again beyond it";

    // 50 KB a second: the smallest window beyond what arrived.
    FetchGate gate(FetchGate::smallestWindow, 1s);
    qint64 arrived = 0;
    for (int tenth = 0; tenth <= 30; ++tenth) {
        gate.received(5'000, start + tenth * 100ms);
        arrived += 5'000;
        EXPECT_GT(gate.limit(), arrived) << tenth;
    }
    EXPECT_GT(gate.limit(), arrived + FetchGate::smallestWindow - 16 * 1024);
    EXPECT_LE(gate.limit(), arrived + FetchGate::smallestWindow);

    // Then 10 MB a second: about 10 MB beyond it.
    for (int tenth = 1; tenth <= 20; ++tenth) {
        gate.received(1'000'000, start + 3s + tenth * 100ms);
        arrived += 1'000'000;
    }
    EXPECT_GE(gate.limit() - arrived, 7'000'000);
    EXPECT_LE(gate.limit() - arrived, 11'000'000);
}

TEST(FetchGateTests, itsFeedWritesEachLimitOnALineUntilItIsStopped) {
    auto gate = std::make_shared<FetchGate>(65536, 1s);
    QByteArray written;
    std::mutex lock;
    bool fed = false;
    std::thread feeding([&] {
        fed = gate->feed([&](QByteArrayView bytes) {
            const std::lock_guard held(lock);
            written += bytes.toByteArray();
            return true;
        });
    });
    const auto sink = FetchGate::noting(gate, std::make_shared<Dropping>());
    sink->take(QByteArray(65536, 'x'));
    for (int i = 0; i < 500; ++i) {
        {
            const std::lock_guard held(lock);
            if (!written.isEmpty()) break;
        }
        std::this_thread::sleep_for(2ms);
    }
    gate->stop();
    feeding.join();
    EXPECT_TRUE(fed);
    EXPECT_EQ(written, "131072\n");

    // A command that takes no more input ends the feed, and the runner knows why.
    FetchGate ended(65536, 1s);
    ended.received(65536, Clock::now());
    EXPECT_TRUE(ended.feed([](QByteArrayView) { return false; }));
}

} // namespace fetchgatetests
} // namespace corvane
