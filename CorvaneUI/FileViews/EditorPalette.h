#pragma once

#include "CorvaneCore/ProjectFiles/MarkdownSpan.h"
#include "CorvaneModel/Themes/TerminalTheme.h"
#include "CorvaneModel/Themes/ThemeColor.h"

#include <QColor>
#include <QList>
#include <QTextCharFormat>

namespace corvane {

// The editor's colours, derived from the terminal theme it sits beside so that editor and terminal look
// alike: ANSI hues for the Markdown roles, every text colour pushed to a readable contrast. The preview
// and the compare view compare palettes to decide whether to repaint.
struct EditorPalette {
    ThemeColor background;
    ThemeColor foreground;
    ThemeColor caret;
    ThemeColor selection;
    bool isDark = false;
    ThemeColor muted;
    ThemeColor heading;
    ThemeColor headingMarker;
    ThemeColor strong;
    ThemeColor emphasis;
    ThemeColor code;
    ThemeColor listMarker;
    ThemeColor link;

    explicit EditorPalette(const TerminalTheme& theme);

    // ANSI hue 0-7 of the theme: the variant preferred for the background, unless it is greyish and the
    // other variant clearly coloured.
    static ThemeColor hue(int number, const TerminalTheme& theme);
    // The foreground and the line styles that colour a span of this kind; fonts never change.
    QTextCharFormat attributes(MarkdownSpan::Kind kind) const;

    // `background` moved `light` (on a light palette) or `dark` (on a dark one) towards `foreground`.
    ThemeColor blend(double light, double dark) const;

    bool operator==(const EditorPalette&) const = default;
};

// A palette colour as a platform colour: opaque sRGB.
inline QColor toQColor(const ThemeColor& color) {
    return QColor(color.red, color.green, color.blue);
}

} // namespace corvane
