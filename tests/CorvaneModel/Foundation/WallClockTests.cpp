/*
 * Checks that WallClock::sleep turns a duration into a deadline on the monotonic clock and hands
 * it, with the token, to sleepUntil. RecordingClock stores that call, so no test waits in real
 * time.
 */
#include "CorvaneModel/Foundation/WallClock.h"

#include "support/Coroutines.h"
#include "support/TestSupport.h"

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Records the deadline it is asked to sleep until and answers at once.
class RecordingClock final : public WallClock {
public:
    // The start is not zero, so a deadline computed without the current instant would show.
    MonotonicInstant instant = MonotonicInstant{} + 100s;
    std::optional<MonotonicInstant> requested;
    bool sawCancelledToken = false;

    Date now() const override { return Date(0); }
    MonotonicInstant monotonicNow() const override { return instant; }
    QCoro::Task<bool> sleepUntil(MonotonicInstant deadline, CancellationToken token) override {
        requested = deadline;
        sawCancelledToken = token.isCancelled();
        // True means the sleep ran its course, false that it was cancelled.
        co_return !token.isCancelled();
    }
    using WallClock::sleepUntil;
};

} // namespace

TEST(WallClock, SleepIsMeasuredFromTheMonotonicNow) {
    RecordingClock clock;
    EXPECT_TRUE(test::runTask(clock.sleep(1500ms)));
    // 100 s plus 1.5 s gives 101.5 s.
    EXPECT_EQ(clock.requested, MonotonicInstant{} + 101500ms);

    CancellationSource source;
    // Cancelling before the sleep starts makes the token's state certain when the clock reads it.
    source.cancel();
    EXPECT_FALSE(test::runTask(clock.sleep(1s, source.token())));
    EXPECT_TRUE(clock.sawCancelledToken);
}
