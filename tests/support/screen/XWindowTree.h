#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QtGui/qwindowdefs.h>

#include <optional>

namespace corvane::test {

// The top-level window of that exact name on an X display (the one of DISPLAY when `display` is empty),
// read from the server's window tree: a window of any program, not only of this one. None when there is
// no such window, or more than one.
std::optional<WId> findTopLevelWindow(const QString& name, const QString& display = {});

// The mapped top-level window of DISPLAY's screen that covers `box` exactly (its place and size on the screen,
// as another program's accessibility tree gives its window's); the topmost when several do.
std::optional<WId> topLevelWindowAt(const QRect& box);

// The mapped top-level windows of DISPLAY's screen, bottom to top as the server stacks them.
QList<WId> stackedTopLevelWindows();
// The top-level window that holds the keyboard on DISPLAY (the one whose tree holds the focus); none when
// the root or nothing does.
std::optional<WId> focusedTopLevelWindow();

} // namespace corvane::test
