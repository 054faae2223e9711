/*
 * Checks how an editor palette is derived from a terminal theme and how it turns into text formats
 * for Markdown spans. A helper builds small themes from chosen colours, so each rule, such as a
 * fallback, a contrast limit or the choice of a hue, can be tested by itself. The last two tests
 * use built-in themes, to compare whole palettes and to go through the span kinds.
 */
#include "CorvaneUI/FileViews/EditorPalette.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using E = MarkdownSpan::Element;

// Without `ansi` the theme gets sixteen made-up colours that all differ.
TerminalTheme theme(ThemeColor background, ThemeColor foreground,
                    std::optional<ThemeColor> cursor = std::nullopt, QList<ThemeColor> ansi = {}) {
    // Each channel stays within a byte: at i = 15 the colour is (225, 50, 105).
    if (ansi.isEmpty())
        for (int i = 0; i < 16; ++i)
            ansi.append(ThemeColor(quint8(i * 15), quint8(200 - i * 10), quint8(i * 7)));
    return TerminalTheme(ThemeID::builtIn(QStringLiteral("t")), QStringLiteral("T"), background, foreground,
                         cursor, std::nullopt, ansi);
}

TEST(EditorPalette, CaretFallsBackToTheForeground) {
    EXPECT_EQ(EditorPalette(theme(ThemeColor::white, ThemeColor::black)).caret, ThemeColor::black);
    EXPECT_EQ(EditorPalette(theme(ThemeColor::white, ThemeColor::black, ThemeColor(1, 2, 3))).caret,
              ThemeColor(1, 2, 3));
}

TEST(EditorPalette, MutedIsTheMostFadedBlendThatStillReads) {
    // Black on white reads even at 40 % of the way to the background.
    EXPECT_EQ(EditorPalette(theme(ThemeColor::white, ThemeColor::black)).muted, ThemeColor(102, 102, 102));
    // Grey on grey never reaches 4.5: the foreground is raised until it does.
    const ThemeColor grey(128, 128, 128);
    const EditorPalette low(theme(grey, ThemeColor(150, 150, 150)));
    // The expected colour is computed by the same function, so rounding does not matter; the next
    // line checks the limit itself.
    EXPECT_EQ(low.muted, ThemeColor(150, 150, 150).withContrast(4.5, grey));
    EXPECT_GE(low.muted.contrastRatio(grey), 4.5);
    EXPECT_FALSE(EditorPalette(theme(ThemeColor::white, ThemeColor::black)).isDark);
    // The middle grey (128, 128, 128) as a background already counts as dark.
    EXPECT_TRUE(low.isDark);
}

TEST(EditorPalette, GreyNormalBlueGivesWayToASaturatedBrightBlue) {
    // The bright variant of a colour lies eight places after the normal one, so 4 and 12 are the
    // pair. The rest are green, which makes a wrong index visible.
    QList<ThemeColor> ansi(16, ThemeColor(0, 120, 0));
    ansi[4] = ThemeColor(128, 128, 128);
    ansi[12] = ThemeColor(0, 0, 255);
    const EditorPalette palette(theme(ThemeColor::white, ThemeColor::black, std::nullopt, ansi));
    EXPECT_EQ(palette.heading, ThemeColor(0, 0, 255));
    EXPECT_EQ(palette.link, ThemeColor(0, 0, 255));
    EXPECT_GE(palette.headingMarker.contrastRatio(ThemeColor::white), 3.0);
    EXPECT_NE(palette.headingMarker, palette.heading) << "faded while it still reads at 3";
    // On a white background the normal variant is preferred when it has colour of its own.
    ansi[4] = ThemeColor(0, 0, 200);
    EXPECT_EQ(EditorPalette::hue(4, theme(ThemeColor::white, ThemeColor::black, std::nullopt, ansi)),
              ThemeColor(0, 0, 200));
    // On black the order turns round: the bright variant wins although the normal one now has
    // colour too.
    EXPECT_EQ(EditorPalette::hue(4, theme(ThemeColor::black, ThemeColor::white, std::nullopt, ansi)),
              ThemeColor(0, 0, 255));
}

TEST(EditorPalette, ThemesDifferingOnlyInNameGiveEqualPalettes) {
    TerminalTheme a = TerminalTheme::corvaneDark();
    TerminalTheme b = a;
    b.setName(QStringLiteral("Other"));
    b.setId(ThemeID::builtIn(QStringLiteral("other")));
    EXPECT_EQ(EditorPalette(a), EditorPalette(b));
    // The counter-check: one changed colour is enough to make the palettes differ.
    b.setForeground(ThemeColor(1, 1, 1));
    EXPECT_NE(EditorPalette(a), EditorPalette(b));
}

TEST(EditorPalette, EverySpanKindHasItsColourAndLineStyle) {
    const EditorPalette p(TerminalTheme::corvaneLight());
    // `none` means that the format has no underline property, `noUnder` that it has one set to
    // NoUnderline. Only a property that is set overrides another format when Qt merges the two, so
    // a link destination can switch off an underline.
    enum Line { none, strike, under, noUnder };
    const struct {
        MarkdownSpan::Kind kind;
        // Compared with the palette's own fields, so the rows check which colour a kind takes, not
        // its value.
        ThemeColor colour;
        Line line;
    } cases[] = {
        {{E::heading, 1}, p.heading, none},
        {{E::heading, 6}, p.heading, none},
        {E::headingMarker, p.headingMarker, none},
        {E::emphasis, p.emphasis, none},
        {E::strong, p.strong, none},
        {E::strikethrough, p.muted, strike},
        {E::inlineCode, p.code, none},
        {E::codeBlock, p.code, none},
        {E::codeFence, p.muted, none},
        {E::link, p.link, under},
        {E::linkDestination, p.muted, noUnder},
        {E::image, p.link, under},
        {E::blockQuote, p.muted, none},
        {E::listMarker, p.listMarker, none},
        {E::thematicBreak, p.muted, none},
        {E::html, p.muted, none},
        {E::tableDelimiter, p.muted, none},
    };
    for (const auto& c : cases) {
        const QTextCharFormat format = p.attributes(c.kind);
        // Names the element by its number when a check below fails, as the rows have no text of
        // their own.
        SCOPED_TRACE(int(c.kind.element));
        EXPECT_EQ(format.foreground().color(), toQColor(c.colour));
        EXPECT_EQ(format.hasProperty(QTextFormat::FontStrikeOut), c.line == strike);
        EXPECT_EQ(format.hasProperty(QTextFormat::TextUnderlineStyle), c.line == under || c.line == noUnder);
        if (c.line == under) {
            EXPECT_EQ(format.underlineStyle(), QTextCharFormat::SingleUnderline);
        }
        if (c.line == noUnder) {
            EXPECT_EQ(format.underlineStyle(), QTextCharFormat::NoUnderline);
        }
        EXPECT_FALSE(format.hasProperty(QTextFormat::FontWeight)) << "colour only, never the font";
    }
}

} // namespace
} // namespace corvane
