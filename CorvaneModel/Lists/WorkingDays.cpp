#include "CorvaneModel/Lists/WorkingDays.h"

#include <QSet>

#include <algorithm>

namespace corvane {

WorkingDays::WorkingDays(const QList<Date>& promptTimes, const Calendar& calendar) {
    QList<Date> times = promptTimes;
    std::sort(times.begin(), times.end(), std::greater<>());
    QSet<Date> seen;
    for (Date time : times) {
        // Newest first: a time at or after the last day's start lies between it and a later time of
        // that day, so it is on that day and needs no look at the calendar.
        if (!m_starts.isEmpty() && time >= m_starts.last()) continue;
        const Date start = calendar.startOfDay(time);
        if (seen.contains(start)) continue;
        seen.insert(start);
        m_starts.append(start);
    }
}

std::optional<Date> WorkingDays::startOfNewest(qsizetype n) const {
    if (n < 1 || n > m_starts.size()) return std::nullopt;
    return m_starts[n - 1];
}

} // namespace corvane
