#pragma once

#include "CorvaneModel/Foundation/WallClock.h"

#include <coroutine>
#include <map>
#include <memory>

namespace corvane {

// A clock for tests whose time moves only when the test says so. `advance` resumes, in deadline order,
// every sleep whose deadline it reaches, each seeing the clock at its own deadline, so that timers run
// in virtual time exactly as they would in real time.
class VirtualClock final : public WallClock {
public:
    explicit VirtualClock(Date start = Date(0));
    ~VirtualClock() override;

    Date now() const override { return m_now; }
    MonotonicInstant monotonicNow() const override { return m_monotonic; }
    QCoro::Task<bool> sleepUntil(MonotonicInstant deadline, CancellationToken token) override;
    using WallClock::sleepUntil;

    // Moves both clocks forward, resuming the sleeps that come due on the way.
    void advance(std::chrono::nanoseconds by);
    // Steps the wall clock alone, as a clock change would; sleeps are unaffected.
    void setNow(Date date) { m_now = date; }

    // How many sleeps are waiting.
    int sleeperCount() const { return static_cast<int>(m_sleepers.size()); }

    struct Sleeper;

private:
    Date m_now;
    MonotonicInstant m_monotonic;
    std::multimap<MonotonicInstant, std::shared_ptr<Sleeper>> m_sleepers;
};

} // namespace corvane
