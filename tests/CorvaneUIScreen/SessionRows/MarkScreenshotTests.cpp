/*
 * Paints one provider mark and two state dots at fixed places in a small white window, grabs it
 * from the screen and checks the pixels. The boxes are in logical pixels and the grab in device
 * pixels, so the test multiplies by the window's pixel ratio before it looks anything up.
 */
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/SessionRows/StateDot.h"
#include "support/screen/Screenshots.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A white ground with one Claude Code mark of size 12 and two dots, a disc and a ring.
class MarksWindow : public QWidget {
public:
    MarksWindow() {
        // This promises Qt that paintEvent covers the whole widget, which its white fillRect does.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(120, 40);
    }
    static constexpr QRectF markBox{10, 10, 12, 12};
    static constexpr QRectF discBox{50, 10, 12, 12};
    static constexpr QRectF ringBox{80, 10, 12, 12};

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        ProviderMark::paint(painter, markBox, ProviderID::claudeCode, Qt::black, devicePixelRatioF());
        StateDot::paint(painter, discBox, QColor(0, 160, 0), false, 12);
        StateDot::paint(painter, ringBox, QColor(0, 160, 0), true, 12);
    }
};

TEST(MarkScreenshots, TheFigureFillsItsGridOnWholePixelsAndARingIsHollow) {
    MarksWindow window;
    window.show();
    const QImage grab = test::grabWindow(&window);
    ASSERT_FALSE(grab.isNull()) << "the window was never exposed";
    const qreal ratio = window.devicePixelRatioF();

    // The cut spans 0 to 40 logical pixels: all of the mark's box (10 to 22) and nothing of the
    // disc, which starts at 50.
    QImage markOnly = grab.copy(QRect(QPoint(0, 0), QSize(40, 40) * ratio));
    const QRectF grid = ClawdShape{ratio}.gridRect(MarksWindow::markBox);
    const QRect expected((grid.topLeft() * ratio).toPoint(), (grid.size() * ratio).toSize());
    EXPECT_EQ(test::drawnBox(markOnly, Qt::white), expected)
        << test::keepImages("ClawdGrid", {{"grab", grab}}).toStdString();

    const QColor green(0, 160, 0);
    EXPECT_TRUE(
        test::sameColor(test::colorAt(grab, (MarksWindow::discBox.center() * ratio).toPoint()), green, 8))
        << test::keepImages("Disc", {{"grab", grab}}).toStdString();
    // The ring's centre is (86, 16), or (172, 32) at a ratio of 2; white there shows it is hollow.
    EXPECT_TRUE(
        test::sameColor(test::colorAt(grab, (MarksWindow::ringBox.center() * ratio).toPoint()), Qt::white, 8))
        << test::keepImages("Ring", {{"grab", grab}}).toStdString();
}

} // namespace
} // namespace corvane
