#pragma once

#include "CorvaneModel/Date.h"

#include <QString>

#include <optional>
#include <string>

namespace corvane::db {

// DATETIME columns hold UTC text "yyyy-MM-dd HH:mm:ss.SSS": it sorts as text and SQLite's julianday and
// strftime read it.
std::string sqlDateText(Date date);
std::optional<Date> dateFromSQLText(const std::string& text);

} // namespace corvane::db
