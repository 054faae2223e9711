/*
 * Builds the key sequences from Qt's modifier and key codes; the functions keep no state. Adding
 * Alt to a session step gives the terminal tab step, and adding it to the new terminal's key gives
 * the one that shows or hides the terminal.
 */
#include "CorvaneUI/Menus/CommandKeys.h"

namespace corvane::CommandKeys {

QKeySequence newSession() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N);
}

QKeySequence switcher() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K);
}

QKeySequence openSession(int index) {
    // The index counts from 0: 0 gives Alt+1 and 8 gives Alt+9, as Qt's digit keys have
    // consecutive codes. Index 9 would run past Key_9 into the colon's code, so it gets an empty
    // sequence.
    if (index < 0 || index >= 9) return {};
    return QKeySequence(Qt::ALT | Qt::Key(Qt::Key_1 + index));
}

QKeySequence newTerminal() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T);
}

QKeySequence toggleTerminal() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_T);
}

QKeySequence nextTerminalTab() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_PageDown);
}

QKeySequence previousTerminalTab() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_PageUp);
}

QKeySequence biggerText() {
    // Key_Equal rather than Key_Plus: on a US keyboard that key types plus with Shift, so Ctrl
    // alone is enough.
    return QKeySequence(Qt::CTRL | Qt::Key_Equal);
}

QKeySequence smallerText() {
    return QKeySequence(Qt::CTRL | Qt::Key_Minus);
}

QKeySequence defaultTextSize() {
    return QKeySequence(Qt::CTRL | Qt::Key_0);
}

QKeySequence nextSession() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageDown);
}

QKeySequence previousSession() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_PageUp);
}

QKeySequence findNext() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G);
}

QKeySequence findPrevious() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H);
}

QKeySequence menuBar() {
    return QKeySequence(Qt::Key_F10);
}

QKeySequence quit() {
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q);
}

QString text(const QKeySequence& key) {
    return key.toString(QKeySequence::NativeText);
}

} // namespace corvane::CommandKeys
