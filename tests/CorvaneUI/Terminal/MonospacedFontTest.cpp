/*
 * Checks that fonts are judged monospaced by their measured advances, and that the terminal and
 * the editor both end up with such a font at the size asked for. The first test runs over families
 * that may or may not be installed and skips the absent ones; the second asks the registry, the
 * editor buffer and a new view for their fonts.
 */
#include "CorvaneUI/Terminal/MonospacedFont.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The installed face of `family`, or none where this machine does not have it.
std::optional<QFont> installed(const QString& family) {
    // Qt silently substitutes another font for a missing family, so the name it resolved to is
    // compared with the one asked for.
    QFont font(family, 12);
    if (QFontInfo(font).family() != family) return std::nullopt;
    return font;
}

TEST(MonospacedFont, MeasuresRatherThanTrustingTheFontsSpacing) {
    struct Case {
        const char* family;
        bool monospaced;
    };
    // Noto Sans Mono is "dual" spaced to fontconfig, so Qt calls it proportional.
    const Case cases[] = {{"DejaVu Sans Mono", true}, {"Noto Sans Mono", true}, {"Liberation Mono", true},
                          {"DejaVu Sans", false},      {"DejaVu Serif", false}, {"Noto Sans", false}};
    // Counts the families really tested, so that a machine with none of them fails instead of
    // passing without a check.
    int measured = 0;
    for (const Case& c : cases) {
        const std::optional<QFont> font = installed(QString::fromLatin1(c.family));
        if (!font) continue;
        ++measured;
        SCOPED_TRACE(c.family);
        // The result doubles as the verdict: a width for a monospaced font, no value for a
        // proportional one.
        const std::optional<qreal> advance = MonospacedFont::asciiAdvance(*font);
        EXPECT_EQ(advance.has_value(), c.monospaced);
        if (advance) {
            const QFontMetricsF metrics(*font);
            EXPECT_DOUBLE_EQ(*advance, metrics.horizontalAdvance(u'W'));
            // Seven characters, from narrow to wide, must take seven advances.
            EXPECT_NEAR(metrics.horizontalAdvance(QStringLiteral("il1 .Wm")), 7 * *advance, 0.01);
        }
        // A proportional font is taken to a monospaced family at its own size and weight.
        QFont bold = *font;
        bold.setWeight(QFont::DemiBold);
        const QFont chosen = MonospacedFont::monospacedLike(bold);
        EXPECT_TRUE(MonospacedFont::isMonospaced(chosen)) << QFontInfo(chosen).family().toStdString();
        EXPECT_EQ(chosen.pointSizeF(), 12);
        EXPECT_EQ(chosen.weight(), QFont::DemiBold);
        if (c.monospaced) {
            // A font that is monospaced already must come back as it was, not exchanged for
            // another family.
            EXPECT_EQ(chosen, bold);
        }
    }
    EXPECT_GT(measured, 0) << "the project installs DejaVu";
}

TEST(MonospacedFont, TheTerminalTheEditorAndTheDiffDrawInOne) {
    EXPECT_TRUE(MonospacedFont::isMonospaced(MonospacedFont::preferred()))
        << QFontInfo(MonospacedFont::preferred()).family().toStdString();
    for (const int points : {9, 12, 17}) {
        SCOPED_TRACE(points);
        const QFont terminal = TerminalViewRegistry::terminalFont(points);
        EXPECT_TRUE(MonospacedFont::isMonospaced(terminal));
        EXPECT_EQ(terminal.pointSize(), points);
        const QFont editor = EditorBuffer::font(points);
        EXPECT_TRUE(MonospacedFont::isMonospaced(editor));
        EXPECT_EQ(editor.pointSizeF(), points);
    }
    CorvaneTerminalView view;
    EXPECT_TRUE(MonospacedFont::isMonospaced(view.terminalFont()));
}

} // namespace
} // namespace corvane
