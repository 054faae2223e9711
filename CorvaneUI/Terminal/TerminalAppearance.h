#pragma once

#include <QColor>
#include <QFont>

namespace corvane {

// A terminal's background, foreground and font, which the views around it match.
struct TerminalAppearance {
    QColor background;
    QColor foreground;
    QFont font;

    // 0.2126 red + 0.7152 green + 0.0722 blue of the background (channels 0 … 1, no linearisation)
    // below 0.5; a colour that cannot be read as RGB counts as dark.
    bool isDark() const;
    // The foreground blended 0.45 of the way towards white on a dark background, towards black on a
    // light one.
    QColor emphasisedForeground() const;
};

} // namespace corvane
