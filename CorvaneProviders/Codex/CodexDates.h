#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QStringView>

#include <optional>

namespace corvane::CodexDates {

// A timestamp of Codex's files: date and time joined by "T", with or without fractional seconds, and
// a zone designator ("Z" or a numeric offset). None for any other text, a bare date included.
std::optional<Date> date(QStringView iso8601);

} // namespace corvane::CodexDates
