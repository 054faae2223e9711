#pragma once

#include <QByteArray>

#include <optional>
#include <string>

namespace corvane::DisplayRules {

// The platform the program asks Qt for, from QT_QPA_PLATFORM and DISPLAY: a platform that is set is used as
// given; otherwise "xcb" when there is a display, and none without one.
std::optional<QByteArray> platform(const QByteArray& requested, const QByteArray& display);

// Why the program cannot start on `display` with `platform`; none when it can. Only the X platform needs a
// display, and that display's server must answer.
std::optional<std::string> refusal(const QByteArray& platform, const QByteArray& display);

// Applies both to this process before Qt starts: sets QT_QPA_PLATFORM, or writes the one line that says why
// there is no window and answers the exit status (2). Qt alone would abort in either case.
std::optional<int> apply();

// Lets go of the connection through which `apply()` found the display answering; called once the application
// has its own. Until then it is held, so that the server never finds itself without clients (and resets)
// between the two.
void releaseProbe();

} // namespace corvane::DisplayRules
