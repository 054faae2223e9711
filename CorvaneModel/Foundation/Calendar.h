#pragma once

// A calendar together with the time zone in which its days begin and end. Day-based rules (working
// days, usage days) take one from the caller, so they never read the computer's own settings.

#include "CorvaneModel/Foundation/Date.h"

#include <QCalendar>
#include <QTimeZone>

#include <optional>

namespace corvane {

class Calendar {
public:
    // Year, month and day of a date; a component the calendar cannot give is 0.
    struct DayComponents {
        int year = 0;
        int month = 0;
        int day = 0;
        bool operator==(const DayComponents&) const = default;
    };

    Calendar(QCalendar system, QTimeZone timeZone);
    // The Gregorian calendar in the given time zone.
    explicit Calendar(QTimeZone timeZone);
    // The Gregorian calendar in this computer's time zone.
    static Calendar current();

    const QCalendar& system() const { return m_system; }
    const QTimeZone& timeZone() const { return m_timeZone; }

    // The first moment of the day that holds `date`.
    Date startOfDay(Date date) const;
    DayComponents components(Date date) const;
    // The same wall-clock time `days` days later (earlier when negative); none outside the calendar's
    // range.
    std::optional<Date> addingDays(Date date, int days) const;

    bool operator==(const Calendar& other) const;

private:
    QDateTime local(Date date) const;

    QCalendar m_system;
    QTimeZone m_timeZone;
};

} // namespace corvane
