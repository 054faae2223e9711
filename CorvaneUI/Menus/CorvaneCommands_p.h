#pragma once

#include "CorvaneUI/Menus/CommandItem.h"
#include "CorvaneUI/Window/MenuState.h"

#include <QKeySequence>

namespace corvane::commandkeys {

// Window and session commands take Ctrl+Shift, so that every Ctrl+letter reaches a terminal's program.
inline QKeySequence ctrlShift(Qt::Key key) {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | key);
}
inline QKeySequence ctrlShiftAlt(Qt::Key key) {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | key);
}
inline QString native(const QKeySequence& key) {
    return key.toString(QKeySequence::NativeText);
}

// The menu with the keys that act where the keyboard is: while a terminal holds it, none that its program
// takes (a plain Ctrl key is a control character there), and first the terminal's own keys for an item it
// does itself. Elsewhere the menu as made.
CommandMenu keyedFor(const MenuState& state, CommandMenu menu);

} // namespace corvane::commandkeys
