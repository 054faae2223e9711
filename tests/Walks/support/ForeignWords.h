#pragma once

#include <QStringList>

class QWidget;

namespace corvane::test {

// Every text a person meets in `top`, or hears from it, that speaks of another system's keyboard or desktop:
// the command and option glyphs, a Command, Cmd or Option key by name, the Finder, this Mac. Read from the
// shown widgets (their words, tips and accessible names), every action of the window's menus and widgets
// (shown or not: a menu is there to be opened), every row of the item views' models, the accessible
// elements the views give a screen reader, and the text the window paints, caught as it is drawn.
QStringList foreignWords(QWidget* top);

// Whether a text holds one of those words.
bool isForeign(const QString& text);

} // namespace corvane::test
