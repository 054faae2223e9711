#pragma once

#include <QStringList>

class QWidget;

namespace corvane::test {

// The text `widget` and its shown children paint, piece by piece in the order drawn, caught as the widget
// renders itself onto a device that draws nothing: what the screen shows in words, whatever font the machine
// has. Text painted from a cached image, or glyph by glyph without its characters, is not caught.
QStringList paintedTexts(QWidget* widget);

} // namespace corvane::test
