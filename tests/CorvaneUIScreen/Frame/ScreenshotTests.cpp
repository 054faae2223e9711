/*
 * Checks the screenshot helpers against a window whose pixels are known: grabs come through the X
 * server and are compared with colours and boxes that `Quadrants` computes for itself. The widget
 * counts in logical pixels and the grab in device pixels, so positions are multiplied by the
 * device pixel ratio first. One test recolours a rectangle to measure a change, and the last one
 * writes a kept image, reads it back and removes it.
 */
#include "support/screen/Screenshots.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Four rectangles of known colours on a white ground.
class Quadrants : public QWidget {
public:
    Quadrants() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedSize(400, 300);
    }
    QColor colors[4] = {QColor(200, 30, 30), QColor(30, 160, 40), QColor(20, 40, 210), QColor(230, 200, 20)};
    // Hides QWidget::rect(), which is why the ground is filled through the qualified name. Index 3
    // is column 1, row 1: QRect(220, 160, 140, 100).
    QRect rect(int i) const { return QRect(40 + (i % 2) * 180, 30 + (i / 2) * 130, 140, 100); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QWidget::rect(), Qt::white);
        for (int i = 0; i < 4; ++i) p.fillRect(rect(i), colors[i]);
    }
};

TEST(ScreenshotFrame, RunsOnTheXcbPlatform) {
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

TEST(ScreenshotFrame, GrabThroughTheServerFindsColoursAndTheDrawnBox) {
    Quadrants window;
    window.show();
    const QImage grab = test::grabWindow(&window);
    ASSERT_FALSE(grab.isNull()) << "the window was never exposed";
    const qreal ratio = window.devicePixelRatioF();
    for (int i = 0; i < 4; ++i) {
        const QPoint centre = (window.rect(i).center() * ratio);
        EXPECT_TRUE(test::sameColor(test::colorAt(grab, centre), window.colors[i]))
            << "rectangle " << i << " " << test::keepImages("GrabColours", {{"grab", grab}}).toStdString();
    }
    const QRect box = test::drawnBox(grab, Qt::white);
    // From rectangle 0 to rectangle 3 this is (40, 30), 320 by 230 before scaling; the white
    // margin must stay out of the found box.
    const QRect painted = window.rect(0).united(window.rect(3));
    EXPECT_EQ(box, QRect(painted.topLeft() * ratio, painted.size() * ratio))
        << test::keepImages("GrabBox", {{"grab", grab}}).toStdString();
}

TEST(ScreenshotFrame, UnchangedGrabsAreEqualAndAChangeCountsItsShare) {
    Quadrants window;
    window.show();
    const QImage before = test::grabWindow(&window);
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(test::changedShare(before, test::grabWindow(&window)), 0.0);

    window.colors[2] = QColor(250, 250, 250).darker(300);
    window.update();
    QImage after;
    for (int attempt = 0; attempt < 50 && test::changedShare(before, after) == 1.0; ++attempt)
        after = test::grabWindow(&window);
    // update() only queues the paint, so a grab may still show the old colour and give 0.0;
    // grabbing goes on until something differs.
    for (int attempt = 0; attempt < 50 && test::changedShare(before, after) == 0.0; ++attempt)
        after = test::grabWindow(&window);
    // 140 * 100 of 400 * 300 pixels, about 0.1167. The device pixel ratio scales both areas alike
    // and cancels out.
    const double expected = double(window.rect(2).width() * window.rect(2).height()) /
                            (window.width() * window.height());
    EXPECT_NEAR(test::changedShare(before, after), expected, 1e-9)
        << test::keepImages("GrabShare", {{"before", before}, {"after", after}}).toStdString();
}

TEST(ScreenshotFrame, AFailingCheckKeepsItsImages) {
    QImage red(10, 10, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString message = test::keepImages("KeptOnFailure", {{"only", red}});
    // Takes the text from the first slash to the end as the path, so the message must end with the
    // path and have no slash before it.
    const QString path = message.mid(message.indexOf(QLatin1Char('/')));
    ASSERT_TRUE(QFile::exists(path)) << message.toStdString();
    EXPECT_EQ(QImage(path).pixelColor(5, 5), QColor(Qt::red));
    QFile::remove(path);
}

} // namespace
} // namespace corvane
