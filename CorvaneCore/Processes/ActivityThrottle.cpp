/*
 * Checks and records the last moment under one lock, so two simultaneous callers cannot both
 * report in one interval.
 */
#include "CorvaneCore/Processes/ActivityThrottle.h"

namespace corvane {

ActivityThrottle::ActivityThrottle(std::shared_ptr<WallClock> clock, std::chrono::duration<double> interval)
    : m_clock(std::move(clock))
    , m_interval(interval.count()) {}

std::optional<Date> ActivityThrottle::moment() {
    const Date now = m_clock->now();
    std::lock_guard guard(m_lock);
    // At 0.25 s, a call 0.2 s after the last report gets nothing and leaves that moment unchanged.
    if (m_lastReportedAt && now.secondsSince(*m_lastReportedAt) < m_interval) return std::nullopt;
    m_lastReportedAt = now;
    return now;
}

} // namespace corvane
