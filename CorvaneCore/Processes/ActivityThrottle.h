#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

// Lets one output stream report activity at most once per interval. One per stream; may be asked from
// any thread (the stream's reading thread), so the clock it is given must answer `now()` there.
class ActivityThrottle {
public:
    static constexpr std::chrono::milliseconds defaultInterval{250};

    explicit ActivityThrottle(std::shared_ptr<WallClock> clock,
                              std::chrono::duration<double> interval = defaultInterval);

    // The moment to report, when the interval has passed since the last one let through (or none was);
    // else nothing. A clock set back lets nothing through until it passes the last moment again.
    std::optional<Date> moment();

private:
    std::shared_ptr<WallClock> m_clock;
    const double m_interval;
    std::mutex m_lock;
    std::optional<Date> m_lastReportedAt;
};

} // namespace corvane
