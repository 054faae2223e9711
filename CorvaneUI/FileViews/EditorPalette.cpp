/*
 * Derives the editor's colours from a terminal theme and turns them into character formats for
 * Markdown spans. The constructor takes the background first, because the text colours it derives
 * are measured against it, and settles the heading before the marker and link colours that come
 * from it. attributes() then only reads the finished fields.
 */
#include "CorvaneUI/FileViews/EditorPalette.h"

#include <algorithm>

namespace corvane {

namespace {

// The WCAG contrast ratio, from 1 for equal luminance to 21 for black on white; the order of the
// arguments does not matter.
double contrast(const ThemeColor& a, const ThemeColor& b) {
    const double x = a.relativeLuminance();
    const double y = b.relativeLuminance();
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The most faded of `from`'s blends towards `background` (steps/20 down to 0) that still reaches `minimum`.
ThemeColor faded(const ThemeColor& from, const ThemeColor& background, int steps, double minimum) {
    // With 8 steps the blends tried are 0.40, 0.35 and so on down to 0, which is the colour
    // itself. If even that falls short of the minimum, the colour is adjusted by withContrast()
    // instead.
    for (int k = steps; k >= 0; --k) {
        const ThemeColor candidate = from.blended(k / 20.0, background);
        if (contrast(candidate, background) >= minimum) return candidate;
    }
    return from.withContrast(minimum, background);
}

} // namespace

EditorPalette::EditorPalette(const TerminalTheme& theme)
    : background(theme.background())
    , foreground(theme.foreground())
    , caret(theme.cursor().value_or(theme.foreground()))
    , selection(theme.selection()) {
    const ThemeColor& b = background;
    isDark = b.relativeLuminance() < 0.5;
    muted = faded(foreground, b, 8, 4.5);
    heading = hue(4, theme).withContrast(4.5, b);
    // Markers may fade further than muted text, up to 0.45 instead of 0.40, and need a ratio of
    // only 3 instead of 4.5.
    headingMarker = faded(heading, b, 9, 3.0);
    strong = hue(3, theme).withContrast(4.5, b);
    emphasis = hue(6, theme).withContrast(4.5, b);
    code = hue(5, theme).withContrast(4.5, b);
    listMarker = hue(2, theme).withContrast(4.5, b);
    link = heading;
}

ThemeColor EditorPalette::hue(int number, const TerminalTheme& theme) {
    const QList<ThemeColor>& ansi = theme.ansi();
    // value() gives a default colour when the theme lists fewer colours, where indexing would be
    // out of range.
    const ThemeColor normal = ansi.value(number);
    const ThemeColor bright = ansi.value(number + 8);
    const bool dark = theme.background().relativeLuminance() < 0.5;
    const ThemeColor& preferred = dark ? bright : normal;
    const ThemeColor& alternative = dark ? normal : bright;
    // The alternative wins only when its chroma is more than 2.5 times the preferred one's:
    // against 10, a chroma of 30 wins (12 > 10) but 20 does not (8 < 10).
    return 0.4 * alternative.chroma() > preferred.chroma() ? alternative : preferred;
}

QTextCharFormat EditorPalette::attributes(MarkdownSpan::Kind kind) const {
    using E = MarkdownSpan::Element;
    // Only the properties set below are present, so merging this format leaves the font's family
    // and size alone.
    QTextCharFormat format;
    auto colour = [&](const ThemeColor& c) { format.setForeground(toQColor(c)); };
    switch (kind.element) {
    case E::heading:
        colour(heading);
        break;
    case E::headingMarker:
        colour(headingMarker);
        break;
    case E::emphasis:
        colour(emphasis);
        break;
    case E::strong:
        colour(strong);
        break;
    case E::strikethrough:
        colour(muted);
        format.setFontStrikeOut(true);
        break;
    case E::inlineCode:
    case E::codeBlock:
        colour(code);
        break;
    case E::codeFence:
        colour(muted);
        break;
    case E::link:
    case E::image:
        colour(link);
        format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        break;
    case E::linkDestination:
        colour(muted);
        // Set explicitly rather than left out, so that merging this over an underlined format
        // removes the line.
        format.setUnderlineStyle(QTextCharFormat::NoUnderline);
        break;
    case E::blockQuote:
    case E::thematicBreak:
    case E::html:
    case E::tableDelimiter:
        colour(muted);
        break;
    case E::listMarker:
        colour(listMarker);
        break;
    }
    return format;
}

ThemeColor EditorPalette::blend(double light, double dark) const {
    return background.blended(isDark ? dark : light, foreground);
}

} // namespace corvane
