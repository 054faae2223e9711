#include "CorvaneCore/Database/SQLDate.h"

#include <QDateTime>

#include <cstdint>

namespace corvane::db {

std::string sqlDateText(Date date) {
    return date.toQDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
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
