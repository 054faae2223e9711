#pragma once

#include "CorvaneUI/Terminal/TerminalCell.h"

#include <QColor>

#include <array>

namespace corvane {

// The colours a terminal is drawn in: the theme's (installed by the registry) and the fixed
// 256-colour cube and grey ramp above the 16 ANSI entries.
struct TerminalPalette {
    QColor foreground{0x8A, 0x8A, 0x8A};
    QColor background{0, 0, 0};
    QColor caret{0x8A, 0x8A, 0x8A};
    QColor caretText{0, 0, 0};
    QColor selectionBackground{0x40, 0x40, 0x40};
    QColor selectedText{0xFF, 0xFF, 0xFF};
    std::array<QColor, 16> ansi{};

    TerminalPalette();

    // The colour of entry `index` of the 256-colour palette.
    QColor indexed(int index) const;
    QColor resolve(const TerminalColor& color) const;
};

} // namespace corvane
