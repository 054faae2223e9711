/*
 * Beeps through the installed player, or through the system when none is set.
 */
#include "CorvaneUI/Terminal/TerminalBeep.h"

#include <QApplication>

namespace corvane::beep {

namespace {

std::function<void()>& player() {
    static std::function<void()> current;
    return current;
}

} // namespace

void play() {
    if (player()) {
        player()();
        return;
    }
    // The cast gives null without a widgets application, and play then does nothing.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

std::function<void()> setPlayer(std::function<void()> next) {
    return std::exchange(player(), std::move(next));
}

} // namespace corvane::beep
