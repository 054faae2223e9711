#include "CorvaneCore/Database/SQLDate.h"

#include <QDateTime>

#include <cmath>
#include <cstdint>

namespace corvane::db {

// Written by hand for the years 1 to 9999: an index pass writes thousands of dates, and QDateTime's
// formatting goes through the locale's calendar for each.
std::string sqlDateText(Date date) {
    const double seconds = date.secondsSince1970();
    // The bounds of the years 1 and 9999, with room to spare for the rounding below.
    if (!std::isfinite(seconds) || seconds < -62135596800.0 || seconds > 253402300799.0)
        return date.toQDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    // Rounded to the millisecond as the date's QDateTime is.
    const std::int64_t milliseconds = std::llround(seconds * 1000.0);
    std::int64_t days = milliseconds / 86'400'000;
    std::int64_t ofDay = milliseconds % 86'400'000;
    if (ofDay < 0) {
        ofDay += 86'400'000;
        --days;
    }
    // The proleptic Gregorian date of a day count since 1970-01-01.
    const std::int64_t shifted = days + 719468;
    const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const std::int64_t dayOfEra = shifted - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = int(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const int year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    if (year < 1 || year > 9999)
        return date.toQDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    char text[24];
    const auto put = [&text](int at, std::int64_t value, int digits) {
        for (int i = at + digits - 1; i >= at; --i) {
            text[i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = ' ';
    put(11, ofDay / 3'600'000, 2);
    text[13] = ':';
    put(14, ofDay / 60'000 % 60, 2);
    text[16] = ':';
    put(17, ofDay / 1000 % 60, 2);
    text[19] = '.';
    put(20, ofDay % 1000, 3);
    return std::string(text, 23);
}

// Read by hand, as UTC: going through local time would stat the zone file on every row and lose the
// hour a local clock skips in spring.
std::optional<Date> dateFromSQLText(std::string_view text) {
    const auto length = text.size();
    if (length != 19 && length != 23) return std::nullopt;
    const auto number = [&](size_t from, int digits, int& value) {
        value = 0;
        for (size_t i = from; i < from + size_t(digits); ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (!number(0, 4, year) || text[4] != '-' || !number(5, 2, month) || text[7] != '-' ||
        !number(8, 2, day) || text[10] != ' ' || !number(11, 2, hour) || text[13] != ':' ||
        !number(14, 2, minute) || text[16] != ':' || !number(17, 2, second))
        return std::nullopt;
    if (length == 23 && (text[19] != '.' || !number(20, 3, millisecond))) return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 ||
        day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Days since 1970-01-01 of a proleptic Gregorian date.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const std::int64_t days = std::int64_t(era) * 146097 + dayOfEra - 719468;
    const std::int64_t milliseconds =
        (days * 86400 + hour * 3600 + minute * 60 + second) * 1000 + millisecond;
    return Date::fromUnix(static_cast<double>(milliseconds) / 1000.0);
}

} // namespace corvane::db
