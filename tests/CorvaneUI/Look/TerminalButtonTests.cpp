/*
 * Checks a button drawn as a translucent capsule in one foreground colour. The first test asks the
 * style alone for its colours, with no widget involved. The other two build a button, size it from
 * its own hint, then click it or render it into an image. No window is shown, so the size is set
 * by hand before any position in the button means something.
 */
#include "CorvaneUI/Look/TerminalButton.h"

#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(TerminalButton, OpacitiesFollowProminenceStateAndPress) {
    struct Case {
        bool prominent, enabled, pressed;
        double text, fill, border;
    };
    // Pressing adds 0.12 to the fill and leaves text and border alone: 0.14 becomes 0.26, 0.07
    // becomes 0.19. Disabling halves the fill, and gives text 0.35 and border 0.12 at either
    // prominence.
    const Case cases[] = {
        {true, true, false, 1.0, 0.14, 0.3},    {false, true, false, 1.0, 0.07, 0.18},
        {true, true, true, 1.0, 0.26, 0.3},     {false, true, true, 1.0, 0.19, 0.18},
        {true, false, false, 0.35, 0.07, 0.12}, {false, false, false, 0.35, 0.035, 0.12},
    };
    for (const Case& c : cases) {
        const TerminalButtonStyle look{.foreground = QColor(200, 100, 50), .isProminent = c.prominent};
        const auto colors = look.colors(c.enabled, c.pressed);
        SCOPED_TRACE(testing::Message() << c.prominent << c.enabled << c.pressed);
        EXPECT_NEAR(colors.text.alphaF(), c.text, 0.01);
        EXPECT_NEAR(colors.fill.alphaF(), c.fill, 0.01);
        EXPECT_NEAR(colors.border.alphaF(), c.border, 0.01);
        // rgb() leaves the alpha out, so this compares the hue alone.
        EXPECT_EQ(colors.fill.rgb(), QColor(200, 100, 50).rgb());
    }
}

TEST(TerminalButton, KeepsItsSizeWhenDisabledAndTakesClicksInsideTheCapsuleOnly) {
    TerminalButton button(QStringLiteral("Resume"), {.foreground = Qt::white, .isProminent = true});
    const QSize enabledSize = button.sizeHint();
    button.setEnabled(false);
    EXPECT_EQ(button.sizeHint(), enabledSize);
    button.setEnabled(true);
    EXPECT_GT(enabledSize.width(), QFontMetrics(button.font()).horizontalAdvance(QStringLiteral("Resume")) + 20);

    button.resize(enabledSize);
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // This point is within the widget's rectangle but outside the rounded end, so a hit test by
    // rectangle would count the click.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.size(), 0);
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.rect().center());
    EXPECT_EQ(clicks.size(), 1);
}

TEST(TerminalButton, DrawsItsCapsuleInTheTerminalsForeground) {
    TerminalButton button(QStringLiteral("Resume"), {.foreground = QColor(255, 0, 0), .isProminent = true});
    button.resize(button.sizeHint());
    QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground among the flags, the widget's background stays out of the image
    // and cannot fill the corners.
    button.render(&image, {}, {}, QWidget::DrawChildren);
    // Outside the rounded ends nothing is drawn; inside, a faint red.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // Half the height is the radius of the rounded end, so four pixels further is past the curve:
    // at height 28 this reads (18, 14).
    const QColor inside = image.pixelColor(4 + image.height() / 2, image.height() / 2);
    EXPECT_GT(inside.alpha(), 0);
    EXPECT_EQ(inside.green(), 0);
}

} // namespace
} // namespace corvane
