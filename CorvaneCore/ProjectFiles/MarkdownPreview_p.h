#pragma once

#include <QString>

namespace corvane::detail {

// Without spaces, tabs and the other Unicode space separators at both ends (line breaks stay).
QString trimmedHorizontally(const QString& text);

} // namespace corvane::detail
