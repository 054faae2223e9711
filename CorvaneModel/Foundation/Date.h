#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QString>

#include <compare>
#include <optional>

namespace corvane {

// A point in time as seconds since 2001-01-01 00:00 UTC. Kept as a double, not QDateTime, because
// record arithmetic (cursor comparisons, ±2 s matches) needs sub-millisecond precision.
class Date {
public:
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double referenceOffset = 978307200.0;

    constexpr Date() = default;
    constexpr explicit Date(double secondsSinceReference)
        : m_seconds(secondsSinceReference) {}

    static Date now();
    static constexpr Date fromUnix(double secondsSince1970) {
        return Date(secondsSince1970 - referenceOffset);
    }
    static Date fromQDateTime(const QDateTime& dateTime);
    static constexpr Date distantPast() { return Date(-63114076800.0); }
    static constexpr Date distantFuture() { return Date(63113904000.0); }

    // Parses ISO 8601 / RFC 3339 timestamps as agents write them: "2025-01-31T12:34:56Z",
    // fractional seconds of any length, "+hh:mm", "+hhmm" or "Z"; the date-only form is refused.
    static std::optional<Date> fromISO8601(QStringView text);
    static std::optional<Date> fromISO8601(std::string_view utf8);

    constexpr double secondsSinceReference() const { return m_seconds; }
    constexpr double secondsSince1970() const { return m_seconds + referenceOffset; }
    QDateTime toQDateTime() const;
    // "2025-01-31T12:34:56.789Z", milliseconds, UTC.
    QString toISO8601() const;

    constexpr Date addingSeconds(double seconds) const { return Date(m_seconds + seconds); }
    constexpr double secondsSince(Date other) const { return m_seconds - other.m_seconds; }

    constexpr auto operator<=>(const Date&) const = default;
    constexpr bool operator==(const Date&) const = default;

private:
    double m_seconds = 0;
};

inline size_t qHash(Date date, size_t seed = 0) noexcept {
    return ::qHash(date.secondsSinceReference(), seed);
}

} // namespace corvane
