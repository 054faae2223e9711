#pragma once

#include <QString>

namespace corvane {

// Text a person or another program named (a session, a folder, a computer, a project), set apart for the
// bidirectional algorithm between U+2068 and U+2069, so that a direction mark inside it (U+202E) cannot turn
// around what follows it in a label, menu item or tooltip.
inline QString isolated(const QString& named) {
    return QChar(0x2068) + named + QChar(0x2069);
}

} // namespace corvane
