#pragma once

#include <QString>
#include <QtGui/qwindowdefs.h>

#include <optional>

namespace corvane::test {

// The top-level window of that exact name on an X display (the one of DISPLAY when `display` is empty),
// read from the server's window tree: a window of any program, not only of this one. None when there is
// no such window, or more than one.
std::optional<WId> findTopLevelWindow(const QString& name, const QString& display = {});

} // namespace corvane::test
