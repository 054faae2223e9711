#pragma once

namespace corvane::LogRules {

// What a person who starts the program from a terminal sees there: warnings and errors. Info and debug lines
// come back through QT_LOGGING_RULES (or a QT_LOGGING_CONF file), which Qt applies over these rules, e.g.
// QT_LOGGING_RULES='app.corvane.Corvane.*.info=true'.
inline constexpr auto quiet = "*.debug=false\n*.info=false";
void applyDefault();

} // namespace corvane::LogRules
