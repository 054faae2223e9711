/*
 * Checks how a split pane divides its space and how its divider is dragged. The layout is tested
 * twice, first as plain arithmetic on rectangles and then with real widgets, where the trailing
 * length is fixed and the primary takes what is left. The handle is tested with mouse events sent
 * straight to its grip, and its callbacks read and write a local value, so the test sees which
 * numbers a drag reports.
 */
#include "CorvaneUI/FileViews/SplitHandle.h"
#include "CorvaneUI/FileViews/SplitLayout.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SplitLayout, FramesByCountAndAxis) {
    // The origin is not zero, so frames that forget to add it fail.
    const QRect bounds(10, 20, 1000, 400);
    // With three items across, the primary gets 1000 - 450 - 1 = 549, the divider sits at 10 + 549
    // = 559 and the trailing view at 560. A fourth item gets no frame. With a trailing length of
    // 1200 the primary would be -201 wide and is held at 0, while the trailing view keeps its 1200
    // and runs past the bounds.
    const struct {
        qsizetype count;
        bool across;
        int trailing;
        QList<QRect> frames;
    } cases[] = {
        {0, true, 450, {}},
        // One item takes everything; two give the second a one-pixel slot and no trailing view.
        {1, true, 450, {QRect(10, 20, 1000, 400)}},
        {2, true, 450, {QRect(10, 20, 999, 400), QRect(1009, 20, 1, 400)}},
        {3, true, 450, {QRect(10, 20, 549, 400), QRect(559, 20, 1, 400), QRect(560, 20, 450, 400)}},
        {4, true, 450, {QRect(10, 20, 549, 400), QRect(559, 20, 1, 400), QRect(560, 20, 450, 400)}},
        {3, false, 110, {QRect(10, 20, 1000, 289), QRect(10, 309, 1000, 1), QRect(10, 310, 1000, 110)}},
        // The primary never goes below nothing.
        {3, true, 1200, {QRect(10, 20, 0, 400), QRect(10, 20, 1, 400), QRect(11, 20, 1200, 400)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitLayout::frames(bounds, c.count, c.across, c.trailing), c.frames)
            << c.count << " " << c.across << " " << c.trailing;
    // A dimension left open becomes 10; a given one is used as it is.
    EXPECT_EQ(SplitLayout::sizeThatFits(std::nullopt, 300), QSize(10, 300));
    EXPECT_EQ(SplitLayout::sizeThatFits(700, std::nullopt), QSize(700, 10));
}

TEST(SplitLayout, PlacesItsWidgetsAndFollowsTheTrailingLength) {
    QWidget pane;
    auto* layout = new SplitLayout(true, 450, &pane);
    // These widgets become children of the pane but live on the stack. Being declared after it
    // they are destroyed first and leave it, so the pane never deletes them.
    QWidget primary;
    QWidget divider;
    QWidget trailing;
    QWidget fourth;
    for (QWidget* widget : {&primary, &divider, &trailing, &fourth})
        layout->addWidget(widget);
    pane.resize(1000, 300);
    pane.show();
    // Lays out now instead of at the next pass of the event loop, so the geometry can be read at
    // once.
    layout->activate();
    EXPECT_EQ(primary.geometry(), QRect(0, 0, 549, 300));
    EXPECT_EQ(divider.geometry(), QRect(549, 0, 1, 300));
    EXPECT_EQ(trailing.geometry(), QRect(550, 0, 450, 300));
    EXPECT_EQ(fourth.size(), QSize(0, 0));
    // Takes effect without another activate(): 1000 - 280 puts the trailing view at 720, and the
    // divider's pixel leaves 719 for the primary.
    layout->setTrailing(280);
    EXPECT_EQ(trailing.geometry(), QRect(720, 0, 280, 300));
    EXPECT_EQ(primary.width(), 719);
}

// Takes the global position and derives the local one, as for a real mouse, so positions stay
// right wherever the grip is. The event is delivered before this returns.
void send(QWidget* widget, QEvent::Type type, QPointF global, Qt::MouseButtons buttons = Qt::LeftButton) {
    const QPointF local = widget->mapFromGlobal(global);
    QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(SplitHandle, ADragIsMeasuredFromItsStartAndADoubleClickResets) {
    QWidget pane;
    pane.resize(600, 200);
    double value = 240;
    QList<double> dragged;
    int resets = 0;
    auto* handle = new SplitHandle(
        SplitHandle::Axis::horizontal, [&] { return value; },
        [&](double to) {
            dragged.append(to);
            // The shown value lags or rounds: the drag must not read it again.
            value = std::round(to) + 3;
        },
        [&] { ++resets; }, &pane);
    handle->setGeometry(300, 0, 1, 200);
    pane.show();
    QWidget* grip = handle->grip();
    ASSERT_TRUE(grip->isVisible());
    // The handle is one pixel wide at 300, and its grip starts 4 pixels before it to be easier to
    // catch. The geometry is in the pane's coordinates, not the handle's.
    EXPECT_EQ(grip->geometry(), QRect(296, 0, SplitHandle::gripWidth, 200));
    EXPECT_EQ(grip->cursor().shape(), Qt::SplitHCursor);

    const QPointF start = grip->mapToGlobal(QPointF(5, 50));
    send(grip, QEvent::MouseButtonPress, start);
    // A move that covers no distance reports nothing, so a plain click leaves the value alone.
    send(grip, QEvent::MouseMove, start);
    EXPECT_TRUE(dragged.isEmpty());
    // Measured from the press at 240: +30 gives 270, -12 gives 228, and back at the start gives
    // 240. The 7 pixels across the axis are ignored.
    send(grip, QEvent::MouseMove, start + QPointF(30, 7));
    send(grip, QEvent::MouseMove, start + QPointF(-12, 0));
    send(grip, QEvent::MouseMove, start);
    send(grip, QEvent::MouseButtonRelease, start, Qt::NoButton);
    EXPECT_EQ(dragged, (QList<double>{270, 228, 240}));
    EXPECT_FALSE(handle->startedAt());

    // The next drag starts from the value as it is then.
    send(grip, QEvent::MouseButtonPress, start);
    // The last drag reported 240 and the callback stored 240 + 3 = 243, so ten pixels more give
    // 253.
    send(grip, QEvent::MouseMove, start + QPointF(10, 0));
    EXPECT_EQ(dragged.last(), 253);
    send(grip, QEvent::MouseButtonRelease, start, Qt::NoButton);

    send(grip, QEvent::MouseButtonDblClick, start);
    EXPECT_EQ(resets, 1);

    SplitHandle below(
        SplitHandle::Axis::vertical, [] { return 0.5; }, [](double) {}, [] {}, &pane);
    below.setGeometry(0, 100, 600, 1);
    below.show();
    EXPECT_EQ(below.grip()->geometry(), QRect(0, 96, 600, SplitHandle::gripWidth));
    EXPECT_EQ(below.grip()->cursor().shape(), Qt::SplitVCursor);
    // The grip reaches beyond the handle's own rectangle, so it has to disappear along with the
    // handle.
    below.hide();
    EXPECT_FALSE(below.grip()->isVisible());
}

} // namespace
} // namespace corvane
