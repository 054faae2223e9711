#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"

#include <QList>

#include <optional>

namespace corvane {

// The days on which the person typed prompts at all, newest first: the list tiers count these
// rather than calendar days, so a break does not age every session.
class WorkingDays {
public:
    WorkingDays() = default;
    // The calendar's start of each prompt's day, newest first, each day once; the input may be unsorted.
    WorkingDays(const QList<Date>& promptTimes, const Calendar& calendar);

    const QList<Date>& starts() const { return m_starts; }
    // The start of the n-th newest working day (1 is the newest); none below 1 or past the oldest.
    std::optional<Date> startOfNewest(qsizetype n) const;

    bool operator==(const WorkingDays&) const = default;

private:
    QList<Date> m_starts;
};

inline size_t qHash(const WorkingDays& days, size_t seed = 0) noexcept {
    return qHashRange(days.starts().begin(), days.starts().end(), seed);
}

} // namespace corvane
