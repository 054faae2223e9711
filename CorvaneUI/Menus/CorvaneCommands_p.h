#pragma once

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

} // namespace corvane::commandkeys
