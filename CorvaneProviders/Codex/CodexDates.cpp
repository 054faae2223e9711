// Reading the ISO 8601 timestamps of Codex's files.

#include "CorvaneProviders/Codex/CodexDates.h"

namespace corvane {

std::optional<Date> CodexDates::date(QStringView iso8601) {
    // Codex writes "2025-03-01T10:20:30.123Z"; the shared parser also takes a space or a lower-case
    // "t" between date and time, which Codex never writes.
    if (iso8601.size() < 20 || iso8601[10] != u'T') return std::nullopt;
    return Date::fromISO8601(iso8601);
}

} // namespace corvane
