#include "CorvaneModel/Foundation/Calendar.h"

#include <chrono>
#include <cmath>

namespace corvane {

Calendar::Calendar(QCalendar system, QTimeZone timeZone)
    : m_system(std::move(system))
    , m_timeZone(std::move(timeZone)) {}

Calendar::Calendar(QTimeZone timeZone)
    : Calendar(QCalendar(), std::move(timeZone)) {}

Calendar Calendar::current() {
    // Finding the system's zone reads the zone file's link each time, which cost a third of filling a
    // session row: the zone found is kept for a second, per thread, so that a change of it shows within one.
    struct Kept {
        QTimeZone zone;
        std::chrono::steady_clock::time_point found;
        bool isKept = false;
    };
    thread_local Kept kept;
    const auto now = std::chrono::steady_clock::now();
    if (!kept.isKept || now - kept.found >= std::chrono::seconds(1)) {
        kept.zone = QTimeZone::systemTimeZone();
        kept.found = now;
        kept.isKept = true;
    }
    return Calendar(kept.zone);
}

QDateTime Calendar::local(Date date) const {
    // Rounding down keeps a moment just before midnight in its own day.
    const double ms = std::floor(date.secondsSince1970() * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), m_timeZone);
}

Date Calendar::startOfDay(Date date) const {
    const QDateTime start = local(date).date().startOfDay(m_timeZone);
    if (!start.isValid()) return date;
    return Date::fromQDateTime(start);
}

Calendar::DayComponents Calendar::components(Date date) const {
    const QDateTime moment = local(date);
    if (!moment.isValid()) return {};
    const QCalendar::YearMonthDay parts = m_system.partsFromDate(moment.date());
    const auto known = [](int value) { return value == QCalendar::Unspecified ? 0 : value; };
    if (!parts.isValid()) return {};
    return {known(parts.year), known(parts.month), known(parts.day)};
}

std::optional<Date> Calendar::addingDays(Date date, int days) const {
    const QDateTime moment = local(date);
    if (!moment.isValid()) return std::nullopt;
    const QDateTime moved = moment.addDays(days);
    if (!moved.isValid()) return std::nullopt;
    // Keep the sub-millisecond part that QDateTime cannot hold.
    const double fraction =
        date.secondsSince1970() - static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0;
    return Date::fromQDateTime(moved).addingSeconds(fraction);
}

bool Calendar::operator==(const Calendar& other) const {
    return m_system.name() == other.m_system.name() && m_timeZone == other.m_timeZone;
}

} // namespace corvane
