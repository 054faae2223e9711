#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::db {

// DATETIME columns hold UTC text "yyyy-MM-dd HH:mm:ss.SSS": it sorts as text and SQLite's julianday and
// strftime read it.
std::string sqlDateText(Date date);
// Also the same text without milliseconds (SQLite's own CURRENT_TIMESTAMP); nothing for any other text.
std::optional<Date> dateFromSQLText(std::string_view text);

} // namespace corvane::db
