/*
 * Moves a terminal into a box and sets the window's handlers and flags on it; release undoes those
 * settings when another terminal takes the box or the box is dismantled.
 */
#include "CorvaneUI/Terminal/TerminalContainerView.h"

#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalPaddingBox.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvane {

TerminalPaddingBox* TerminalContainerView::makeBox(QWidget* parent) {
    return new TerminalPaddingBox(parent);
}

void TerminalContainerView::update(TerminalPaddingBox& box) const {
    if (!terminal) return;
    if (terminal->parentWidget() != &box) {
        // The old terminal is released while the box still holds it; after install it could no
        // longer be reached through the box.
        if (box.holdsTerminal()) release(*box.terminal());
        box.install(terminal);
    }
    terminal->openLink = onOpenLink;
    terminal->refuseDrop = onRefusedDrop;
    if (terminal->machine != machine) terminal->machine = machine;
    if (terminal->refusesKeys() != refusesKeys) terminal->setRefusesKeys(refusesKeys);
    if (terminal->refusesInput() != refusesInput) terminal->setRefusesInput(refusesInput);
    if (focuses) {
        // Focus waits for the next event loop turn and moves only if the terminal then sits inside
        // a window. The application is the context and the pointer is weak, so onFocused still
        // runs when the terminal has gone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target = QPointer<CorvaneTerminalView>(terminal), done = onFocused] {
                if (target && target->window() != target && !target->hasFocus()) target->setFocus(Qt::OtherFocusReason);
                if (done) done();
            },
            Qt::QueuedConnection);
    }
}

void TerminalContainerView::dismantle(TerminalPaddingBox& box) {
    if (box.holdsTerminal()) release(*box.terminal());
}

void TerminalContainerView::release(CorvaneTerminalView& terminal) {
    terminal.openLink = nullptr;
    terminal.refuseDrop = nullptr;
    terminal.machine.reset();
    terminal.setRefusesInput(false);
    terminal.setRefusesKeys(false);
}

} // namespace corvane
