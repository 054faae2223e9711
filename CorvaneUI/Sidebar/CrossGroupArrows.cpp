/*
 * Turns a plain Up or Down into a call of step, the last test in the chain because it alone
 * changes anything.
 */
#include "CorvaneUI/Sidebar/CrossGroupArrows.h"

#include <QAbstractItemView>
#include <QKeyEvent>

namespace corvane {

namespace {

// A text field, a terminal or another control with the keyboard keeps its arrow keys.
bool isInList(const QWidget* focus) {
    // Starts at the focused widget itself, so the view and its descendants both count; null focus
    // gives false.
    for (const QWidget* widget = focus; widget; widget = widget->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(widget)) return true;
    return false;
}

} // namespace

bool CrossGroupArrows::handle(const QKeyEvent& event, const QWidget* focus, const Inputs& inputs) {
    const int key = event.key();
    if (key != Qt::Key_Down && key != Qt::Key_Up) return false;
    // Arrow keys can carry the keypad flag, on macOS for instance, without a modifier being held.
    const Qt::KeyboardModifiers held = event.modifiers() & ~Qt::KeypadModifier;
    if (held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    // An unset isListExpanded refuses the key, while an unset isSwitcherVisible counts as hidden.
    if (!inputs.isListExpanded || !inputs.isListExpanded()) return false;
    if (inputs.isSwitcherVisible && inputs.isSwitcherVisible()) return false;
    if (!isInList(focus)) return false;
    return inputs.step && inputs.step(key == Qt::Key_Down ? 1 : -1).has_value();
}

} // namespace corvane
