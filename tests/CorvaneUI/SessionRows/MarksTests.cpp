/*
 * Checks the small painted marks of a session row by asking their static functions for colours,
 * shapes and rectangles, without showing a widget. The live dot is turned into a short string and
 * compared with a table for both appearances. The highlight bar is checked for contrast and
 * placement, and the provider marks for pixel alignment, centring and contrast.
 */
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Look/ProviderMark.h"
#include "CorvaneUI/SessionRows/InFrontHighlight.h"
#include "CorvaneUI/SessionRows/LiveDot.h"
#include "CorvaneUI/SessionRows/StateDot.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Puts a look into words for the tables below: a symbol's name wins over ring or disc, and opacity
// is added only when below 1, as in "disc secondary @0.25". The colour's number indexes the names,
// so their order has to follow the colour enum.
QString described(const LiveDot::Look& look) {
    static const char* names[] = {"secondary", "red", "green", "orange", "teal"};
    QString text =
        look.symbol ? *look.symbol : (look.isRing ? QStringLiteral("ring") : QStringLiteral("disc"));
    text += u' ' + QString::fromLatin1(names[int(look.color.name)]);
    if (look.opacity < 1) text += QStringLiteral(" @%1").arg(look.opacity);
    return text;
}

TEST(LiveDots, ShowWhetherASessionRunsAndWhatItReports) {
    const ReportedActivity waiting{.state = SessionState::waitingForInput()};
    const ReportedActivity asking{.state = SessionState::running(),
                                  .attention = AttentionReason::permissionRequested()};
    const struct {
        const char* name;
        LiveDot::State state;
        QString dot;
        QString symbol;
    } cases[] = {
        {"not running, state known", {}, "disc secondary @0.25", "circle secondary @0.25"},
        {"state unknown", {.isUnknown = true}, "ring secondary", "circle secondary"},
        {"running, state unknown, whatever was reported",
         {.isRunning = true, .activity = asking, .isUnknown = true},
         "ring secondary",
         "circle secondary"},
        {"running, nothing reported", {.isRunning = true}, "disc green", "play.circle.fill green"},
        {"waiting, turn unread",
         {.isRunning = true, .activity = waiting, .hasUnreadTurn = true},
         "disc orange",
         "ellipsis.circle.fill orange"},
        {"waiting, turn read",
         {.isRunning = true, .activity = waiting},
         "ring orange",
         "ellipsis.circle orange"},
        {"with an attention reason",
         {.isRunning = true, .activity = asking},
         "disc orange",
         "exclamationmark.circle.fill orange"},
    };
    // Each state is looked up twice, since the appearance that must work without colour swaps ring
    // and disc for named symbols. The third case carries a permission request and still expects
    // the plain unknown look: not knowing outranks all that was reported.
    for (const auto& testCase : cases) {
        EXPECT_EQ(described(LiveDot::look(testCase.state, Appearance{})), testCase.dot) << testCase.name;
        EXPECT_EQ(described(LiveDot::look(testCase.state, Appearance{.differentiateWithoutColor = true})),
                  testCase.symbol)
            << testCase.name;
    }
    EXPECT_EQ(StateDot::ringWidth(6), 1.25);
    EXPECT_EQ(StateDot::ringWidth(7), 1.5);
}

TEST(FrontHighlights, RaiseTheAccentToAContrastOfThreeAgainstTheGrey) {
    const ThemeColor darkGrey(0x32, 0x32, 0x32);
    const ThemeColor lightGrey(0xE8, 0xE8, 0xE8);
    // The first two accents lie close to the dark and the light grey, so returning them as they
    // are would fail; the other two are strong colours.
    for (const ThemeColor accent : {ThemeColor(0x40, 0x40, 0x40), ThemeColor(0xD0, 0xD0, 0xD0),
                                    ThemeColor(0x0A, 0x84, 0xFF), ThemeColor(0xFF, 0xD6, 0x0A)}) {
        EXPECT_GE(InFrontHighlight::barColor(accent, true).contrastRatio(darkGrey), 3)
            << accent.hex().toStdString();
        EXPECT_GE(InFrontHighlight::barColor(accent, false).contrastRatio(lightGrey), 3)
            << accent.hex().toStdString();
    }
    // Already far enough from the grey: unchanged.
    EXPECT_EQ(InFrontHighlight::barColor(ThemeColor::white, true), ThemeColor::white);
    EXPECT_EQ(InFrontHighlight::barColor(ThemeColor::black, false), ThemeColor::black);

    // In a row 30 high the bottom bar is 2 thick and ends 1 above the edge: 27 + 2 = 29. An inset
    // of 6 is taken off both ends, 200 - 12 = 188.
    const QRectF row(0, 0, 200, 30);
    EXPECT_EQ(InFrontHighlight::barRect(row, InFrontHighlight::Edge::bottom, 0, Qt::LeftToRight),
              QRectF(0, 27, 200, 2));
    EXPECT_EQ(InFrontHighlight::barRect(row, InFrontHighlight::Edge::bottom, 6, Qt::LeftToRight),
              QRectF(6, 27, 188, 2));
    EXPECT_EQ(InFrontHighlight::barRect(row, InFrontHighlight::Edge::leading, 6, Qt::LeftToRight),
              QRectF(2, 5, 3, 20));
    // Mirrored, the bar keeps its gap of 2 from the other side: 200 - 2 - 3 = 195.
    EXPECT_EQ(InFrontHighlight::barRect(row, InFrontHighlight::Edge::leading, 6, Qt::RightToLeft),
              QRectF(195, 5, 3, 20));
}

TEST(ProviderMarks, SnapTheFiguresCellsToDevicePixels) {
    const struct {
        double size;
        double scale;
        double cell;
        QRectF grid;
    } cases[] = {
        {10, 2, 0.5, QRectF(2, 3, 5.5, 4)},
        {12, 2, 1, QRectF(0.5, 2, 11, 8)},
        {4, 1, 1, QRectF(-4, -2, 11, 8)},
        {12, 0.5, 1, QRectF(0, 2, 11, 8)},
    };
    // The figure is 11 by 8 cells. At size 10 and scale 2 a cell could be 10 / 11 * 2, about 1.8
    // device pixels; it gets 1, which is 0.5 units. The grid is then 5.5 wide and would centre at
    // 2.25, but starts at 2, on a device pixel. At size 4 a cell stays 1 and the grid overhangs
    // the box. A scale of 0.5 gives the same cell as a scale of 1 would.
    for (const auto& testCase : cases) {
        const ClawdShape shape{testCase.scale};
        const QRectF box(0, 0, testCase.size, testCase.size);
        EXPECT_EQ(shape.cellSize(box), testCase.cell) << testCase.size << " at " << testCase.scale;
        EXPECT_EQ(shape.gridRect(box), testCase.grid) << testCase.size << " at " << testCase.scale;
        // Equal bounds mean that the figure touches all four sides of its grid.
        EXPECT_EQ(shape.path(box).boundingRect(), testCase.grid) << testCase.size << " at " << testCase.scale;
    }
    for (const QString& row : ClawdShape::rows())
        EXPECT_EQ(row.size(), 11);
    EXPECT_EQ(ClawdShape::rows().size(), 8);

    // The outline takes its unit from the shorter side and stays centred.
    const QRectF wide(10, 20, 48, 24);
    // The shorter side is 24, so the outline may be no wider than that although the box is 48
    // wide, and its centre has to stay at (34, 32).
    const QRectF drawn = OpenAIBlossom::path(wide).boundingRect();
    EXPECT_NEAR(drawn.center().x(), wide.center().x(), 0.01);
    EXPECT_NEAR(drawn.center().y(), wide.center().y(), 0.01);
    EXPECT_LE(drawn.width(), 24.01);
    EXPECT_GT(drawn.height(), 20);
    // The colour is rebuilt from its channels because the contrast is computed by ThemeColor; the
    // grey is the dark one of the highlight test.
    EXPECT_GE(ThemeColor(ProviderMark::claudeColor(true).red(), ProviderMark::claudeColor(true).green(),
                         ProviderMark::claudeColor(true).blue())
                  .contrastRatio(ThemeColor(0x32, 0x32, 0x32)),
              3);
}

} // namespace
