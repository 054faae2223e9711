/*
 * Checks how a number of windows is laid out in an area: rows go down from the top, the cells of a
 * row touch and fill its width, and windows without a place are counted as left over. The cases
 * are plain data, walked row by row against the flat list of cells from layout().
 */
#include "CorvaneUI/Window/WindowGrid.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// One expected row: y is in the area's own coordinates, so it is 25 where the area starts at 25,
// and the widths run from left to right.
struct Row {
    int cells;
    double y, height;
    QList<double> widths;
};

struct GridCase {
    const char* name;
    int count;
    QRectF area;
    int columns, rows, leftOver;
    QList<Row> expected;
};

TEST(WindowGrid, LaysRowsFromTheTopWithTouchingCells) {
    const QSizeF minimum(480, 452);
    // Sizes follow from edges rounded to whole numbers: 2560 / 3 puts them at 853 and 1707, hence
    // widths 853, 854, 853. A short last row stretches its cells, as in 1500 / 2 = 750. On the
    // laptop 1440 / 480 gives 3 columns and 875 has room for one row of 452, so 2 of 5 are left
    // over.
    const GridCase cases[] = {
        {"five on a laptop", 5, {0, 0, 1440, 875}, 3, 1, 2, {{3, 0, 875, {480, 480, 480}}}},
        {"seven on a wide display", 7, {0, 0, 2560, 1415}, 4, 2, 0,
         {{4, 0, 708, {640, 640, 640, 640}}, {3, 708, 707, {853, 854, 853}}}},
        {"eight on a tall display", 8, {0, 0, 1500, 1900}, 3, 3, 0,
         {{3, 0, 633, {500, 500, 500}}, {3, 633, 634, {500, 500, 500}}, {2, 1267, 633, {750, 750}}}},
        {"ten on a wide display", 10, {0, 0, 2560, 1415}, 4, 3, 0,
         {{4, 0, 472, {640, 640, 640, 640}}, {4, 472, 471, {640, 640, 640, 640}}, {2, 943, 472, {1280, 1280}}}},
        {"one below the menu bar", 1, {100, 25, 800, 600}, 1, 1, 0, {{1, 25, 600, {800}}}},
    };
    for (const auto& c : cases) {
        const WindowGrid grid = WindowGrid::layout(c.count, c.area, minimum);
        EXPECT_EQ(grid.columns, c.columns) << c.name;
        EXPECT_EQ(grid.rows, c.rows) << c.name;
        EXPECT_EQ(grid.leftOver, c.leftOver) << c.name;
        int index = 0;
        for (const Row& row : c.expected) {
            double left = c.area.left();
            for (double width : row.widths) {
                // Stops before reading past the end if the layout has too few cells; the check
                // after the loops catches too many.
                ASSERT_LT(index, grid.cells.size()) << c.name;
                const QRectF cell = grid.cells[index++];
                EXPECT_EQ(cell, QRectF(left, row.y, width, row.height)) << c.name << " cell " << index - 1;
                left += width;
            }
            EXPECT_EQ(left, c.area.right()) << c.name;
        }
        EXPECT_EQ(index, grid.cells.size()) << c.name;
    }
}

// A side under one unit, or a count of zero or less, gives the empty grid, with no windows
// reported as left over.
TEST(WindowGrid, NothingFitsInATooSmallAreaAndNothingIsLeftOver) {
    const QSizeF minimum(480, 452);
    for (const QRectF area : {QRectF(0, 0, 1440, 0.5), QRectF(0, 0, 0.5, 900), QRectF(0, 0, 0, 0)})
        EXPECT_EQ(WindowGrid::layout(5, area, minimum), WindowGrid::empty());
    EXPECT_EQ(WindowGrid::layout(0, QRectF(0, 0, 1440, 900), minimum), WindowGrid::empty());
    EXPECT_EQ(WindowGrid::layout(-2, QRectF(0, 0, 1440, 900), minimum), WindowGrid::empty());
    // An area below the minimum still takes one window.
    const WindowGrid one = WindowGrid::layout(3, QRectF(0, 0, 300, 200), minimum);
    EXPECT_EQ(one.cells, QList<QRectF>{QRectF(0, 0, 300, 200)});
    EXPECT_EQ(one.leftOver, 2);
}

// The pairs sit on the steps: 3 to 4 windows goes from one row to two, 8 to 9 from two to three,
// and 40 still gives three.
TEST(WindowGrid, PreferredRowsAndTitles) {
    const std::pair<int, int> rows[] = {{1, 1}, {3, 1}, {4, 2}, {8, 2}, {9, 3}, {40, 3}};
    for (auto [count, expected] : rows) EXPECT_EQ(WindowGrid::preferredRows(count), expected) << count;
    EXPECT_EQ(gridTitle(0), QStringLiteral("Open in Grid"));
    EXPECT_EQ(gridTitle(1), QStringLiteral("Open in Grid"));
    EXPECT_EQ(gridTitle(2), QStringLiteral("Open 2 Sessions in Grid"));
    EXPECT_EQ(arrangeTitle, QStringLiteral("Arrange in Grid"));
}

} // namespace
} // namespace corvane
