// The legibility readings of a theme and the colour a theme keeps from a picked one.
#include "CorvaneUI/Settings/ContrastReport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

// The limits are 7, 4.5 and 3, each belonging to the better side. They are compared with the exact
// ratio and not with the text shown: 6.99 is displayed as "7.0:1" but stays at AA, and 4.46 is
// displayed as "4.5:1" but counts as hard to read.
TEST(ContrastReading, VerdictSymbolAndColourFollowTheUnroundedRatio) {
    struct Case {
        double ratio;
        // Null where the text of the ratio is left unchecked, which is the case for NaN.
        const char* shown;
        const char* symbol;
        NamedColor color;
        const char* verdict;
    };
    // NaN compares false with every limit, and the reading expected for it is the lowest one,
    // never a good one.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {21, "21.0:1", "checkmark.circle.fill", NamedColor::green(), "Comfortable at any size (AAA)."},
        {7, "7.0:1", "checkmark.circle.fill", NamedColor::green(), "Comfortable at any size (AAA)."},
        {6.99, "7.0:1", "checkmark.circle", NamedColor::green(), "Readable (AA)."},
        {4.5, "4.5:1", "checkmark.circle", NamedColor::green(), "Readable (AA)."},
        {4.46, "4.5:1", "exclamationmark.triangle.fill", NamedColor::orange(), "Hard to read for small text."},
        {3, "3.0:1", "exclamationmark.triangle.fill", NamedColor::orange(), "Hard to read for small text."},
        {2.99, "3.0:1", "exclamationmark.triangle.fill", NamedColor::red(), "Too low to read comfortably."},
        {1, "1.0:1", "exclamationmark.triangle.fill", NamedColor::red(), "Too low to read comfortably."},
        {nan, nullptr, "exclamationmark.triangle.fill", NamedColor::red(), "Too low to read comfortably."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        const ContrastReading reading{QStringLiteral("Text"), c.ratio};
        if (c.shown) {
            EXPECT_EQ(reading.ratioText(), QString::fromLatin1(c.shown));
        }
        EXPECT_EQ(reading.symbol(), QString::fromLatin1(c.symbol));
        EXPECT_EQ(reading.color(), c.color);
        EXPECT_EQ(reading.verdict(), QString::fromLatin1(c.verdict));
    }
}

TEST(ContrastReading, ReadsTextHintsAndFaintOfATheme) {
    // All sixteen entries are white except number 8, so a reading that differs through the palette
    // can only owe it to that entry.
    QList<ThemeColor> ansi(16, ThemeColor::white);
    ansi[8] = ThemeColor(0x80, 0x80, 0x80);
    const TerminalTheme blackOnWhite(ThemeID{QStringLiteral("custom.a")}, QStringLiteral("A"), ThemeColor::white,
                                     ThemeColor::black, std::nullopt, std::nullopt, ansi);
    const auto readings = ContrastReading::of(blackOnWhite);
    // The checks below index the list, so a wrong size has to stop the test here.
    ASSERT_EQ(readings.size(), 3);
    EXPECT_EQ(readings[0].label, "Text");
    EXPECT_EQ(readings[1].label, "Hints");
    EXPECT_EQ(readings[2].label, "Faint");
    // Black and white give 21, the highest contrast ratio there is.
    EXPECT_EQ(readings[0].ratioText(), "21.0:1");
    // Compared with the theme's own figures, so the test does not repeat how they are worked out.
    EXPECT_DOUBLE_EQ(readings[1].ratio, blackOnWhite.hintContrast());
    EXPECT_DOUBLE_EQ(readings[2].ratio, blackOnWhite.dimmedContrast());

    // Text the colour of its background: the dimmed text is that colour too, whatever the hints give.
    const ThemeColor grey(0x33, 0x66, 0x99);
    const TerminalTheme flat(ThemeID{QStringLiteral("custom.b")}, QStringLiteral("B"), grey, grey, std::nullopt,
                             std::nullopt, ansi);
    const auto flatReadings = ContrastReading::of(flat);
    EXPECT_EQ(flatReadings[0].ratioText(), "1.0:1");
    EXPECT_EQ(flatReadings[2].ratioText(), "1.0:1");
    // Hints do not take the text colour, so they stay distinct even where text and background are
    // equal.
    EXPECT_NE(flatReadings[1].ratioText(), "1.0:1");
}

// Each channel is clamped to 0 to 1, scaled by 255 and rounded: 1.2 becomes 255, -0.1 becomes 0,
// 0.5 gives 127.5 and so 128, and 0.25 gives 63.75 and so 64.
TEST(PickedThemeColor, ClampsScalesAndRoundsHalvesUp) {
    struct Case {
        QColor picked;
        std::optional<ThemeColor> kept;
    };
    // Colours picked as HSV or CMYK are kept as their RGB values, and the alpha of a translucent
    // one is dropped. An invalid QColor keeps nothing, which differs from black.
    const Case cases[] = {
        {QColor::fromRgbF(1.2f, -0.1f, 0.5f), ThemeColor(255, 0, 128)},
        {QColor::fromRgbF(0.0f, 1.0f, 0.25f), ThemeColor(0, 255, 64)},
        {QColor(0x10, 0x20, 0x30), ThemeColor(0x10, 0x20, 0x30)},
        {QColor::fromHsv(0, 255, 255), ThemeColor(255, 0, 0)},
        {QColor::fromCmykF(0, 0, 0, 1), ThemeColor(0, 0, 0)},
        {QColor(0x10, 0x20, 0x30, 0x40), ThemeColor(0x10, 0x20, 0x30)},
        {QColor(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked.name(QColor::HexArgb).toStdString());
        EXPECT_EQ(pickedThemeColor(c.picked), c.kept);
    }
}

} // namespace
} // namespace corvane
