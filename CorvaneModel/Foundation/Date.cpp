/*
 * Converts between timestamps, QDateTime and the seconds that a Date holds. Both fromISO8601()
 * overloads run the same parser, which walks the text once with a Cursor, checks each field, turns
 * the civil date into a day count and subtracts the zone offset. Results pass through fromUnix(),
 * which moves them to the 2001 reference. Output goes the other way through toQDateTime(), which
 * rounds to milliseconds.
 */
#include "CorvaneModel/Foundation/Date.h"

#include <chrono>
#include <cmath>

namespace corvane {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
constexpr long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    // Rounds down for negative years too: -1 gives era -1, where plain division would give 0 and
    // leave yoe negative.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 March gives 0 and 1 April gives 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01, era 4 and doe 135080 give 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool isLeap(long long y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(long long y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

template <class Char>
class Cursor {
public:
    Cursor(const Char* begin, const Char* end)
        : p(begin)
        , e(end) {}
    // Needs exactly `count` digits. A failure may leave the cursor part of the way through, so
    // callers give up instead of trying another form.
    bool digits(int count, int& out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            if (p == e || *p < '0' || *p > '9') return false;
            out = out * 10 + (*p++ - '0');
        }
        return true;
    }
    // Moves only on a match, which lets callers chain alternatives with ||.
    bool take(char c) {
        if (p != e && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    bool atEnd() const { return p == e; }
    Char peek() const { return p == e ? Char(0) : *p; }
    void advance() { ++p; }

private:
    const Char* p;
    const Char* e;
};

template <class Char>
std::optional<Date> parseISO(const Char* begin, const Char* end) {
    Cursor<Char> c(begin, end);
    int year, month, day, hour, minute, second;
    if (!c.digits(4, year) || !c.take('-') || !c.digits(2, month) || !c.take('-') || !c.digits(2, day))
        return std::nullopt;
    if (!(c.take('T') || c.take('t') || c.take(' '))) return std::nullopt;
    if (!c.digits(2, hour) || !c.take(':') || !c.digits(2, minute) || !c.take(':') || !c.digits(2, second))
        return std::nullopt;
    // The month is tested first because daysInMonth() uses it as an array index. Second 60 admits
    // a leap second and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > daysInMonth(year, month) ||
        hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    double fraction = 0;
    if (c.take('.') || c.take(',')) {
        double scale = 0.1;
        bool any = false;
        while (c.peek() >= '0' && c.peek() <= '9') {
            // ".25" adds 2 * 0.1 and 5 * 0.01.
            fraction += (c.peek() - '0') * scale;
            scale /= 10;
            any = true;
            c.advance();
        }
        if (!any) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (c.take('Z') || c.take('z')) {
    } else if (c.peek() == '+' || c.peek() == '-') {
        const int sign = c.peek() == '-' ? -1 : 1;
        c.advance();
        int oh, om = 0;
        if (!c.digits(2, oh)) return std::nullopt;
        if (c.take(':')) {
            if (!c.digits(2, om)) return std::nullopt;
        } else if (!c.atEnd() && !c.digits(2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59) return std::nullopt;
        // The offset is later subtracted to reach UTC: 12:00:00+02:00 gives 7200 and so 10:00:00
        // UTC. A bare "+02" leaves the minutes at 0.
        offsetSeconds = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (!c.atEnd()) return std::nullopt;
    const long long days = daysFromCivil(year, month, day);
    const double unix =
        static_cast<double>(days) * 86400.0 + hour * 3600 + minute * 60 + second - offsetSeconds;
    return Date::fromUnix(unix + fraction);
}

} // namespace

Date Date::now() {
    using namespace std::chrono;
    const auto ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return fromUnix(static_cast<double>(ns) / 1e9);
}

Date Date::fromQDateTime(const QDateTime& dateTime) {
    return fromUnix(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

std::optional<Date> Date::fromISO8601(QStringView text) {
    return parseISO(text.utf16(), text.utf16() + text.size());
}

std::optional<Date> Date::fromISO8601(std::string_view utf8) {
    return parseISO(utf8.data(), utf8.data() + utf8.size());
}

QDateTime Date::toQDateTime() const {
    // Rounding matters because a double may hold .789 as slightly less, which truncation would
    // turn into .788.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(secondsSince1970() * 1000.0)),
                                          Qt::UTC);
}

QString Date::toISO8601() const {
    return toQDateTime().toString(Qt::ISODateWithMs);
}

} // namespace corvane
