/*
 * Splits a display area into touching cells for up to the given number of windows and builds the
 * title of the matching command. The layout first finds how many cells of the minimum size the
 * area can hold, then picks rows and columns for that many, and last derives each cell from
 * rounded edges. Windows beyond that capacity are only counted, so callers must compare the number
 * of cells with what they asked for.
 */
#include "CorvaneUI/Window/WindowGrid.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {
// Halves away from zero, as the grid's edges are defined.
double roundHalfAway(double value) {
    return std::round(value);
}

// Rounds the quotient up for a non-negative `a` and a positive `b`: 5 windows in 2 rows need (5 +
// 2 - 1) / 2 = 3 columns.
int ceilDiv(int a, int b) {
    return (a + b - 1) / b;
}
} // namespace

int WindowGrid::preferredRows(int count) {
    if (count < 4) return 1;
    if (count > 8) return 3;
    return 2;
}

WindowGrid WindowGrid::layout(int count, const QRectF& area, const QSizeF& minimum) {
    if (count <= 0 || area.width() < 1 || area.height() < 1) return empty();
    // At least one column and one row are granted even when the area is smaller than the minimum.
    // With a minimum of 480 x 452, an area of 1000 x 800 holds 2 columns and 1 row, so 5 windows
    // give 2 cells and a `leftOver` of 3.
    const int mostColumns = std::max(1, int(std::floor(area.width() / std::max(1.0, minimum.width()))));
    const int mostRows = std::max(1, int(std::floor(area.height() / std::max(1.0, minimum.height()))));
    const int shown = int(std::min<qint64>(count, qint64(mostColumns) * mostRows));

    int rows = std::min(preferredRows(shown), mostRows);
    int columns = ceilDiv(shown, rows);
    // Adds rows until the columns fit. Three windows start as one row of 3; where only 2 columns
    // fit, a second row makes it 2 columns. It ends with a fit because `shown` never exceeds
    // `mostColumns * mostRows`.
    while (columns > mostColumns && rows < mostRows) {
        ++rows;
        columns = ceilDiv(shown, rows);
    }
    const int rowsUsed = ceilDiv(shown, columns);

    WindowGrid grid{.columns = columns, .rows = rowsUsed, .cells = {}, .leftOver = count - shown};
    grid.cells.reserve(shown);
    const double width = area.width(), height = area.height();
    for (int row = 0; row < rowsUsed; ++row) {
        // The last row takes the remainder, so 5 cells in 3 columns give rows of 3 and 2.
        const int inRow = row == rowsUsed - 1 ? shown - columns * (rowsUsed - 1) : columns;
        const double top = area.top() + roundHalfAway(height * row / rowsUsed);
        const double bottom = area.top() + roundHalfAway(height * (row + 1) / rowsUsed);
        for (int cell = 0; cell < inRow; ++cell) {
            // Both edges are computed from the row's start instead of adding up rounded widths, so
            // one cell's right edge is the next one's left. A width of 1000 in 3 cells has edges
            // at 0, 333, 667 and 1000.
            const double left = area.left() + roundHalfAway(width * cell / inRow);
            const double right = area.left() + roundHalfAway(width * (cell + 1) / inRow);
            grid.cells.append(QRectF(left, top, right - left, bottom - top));
        }
    }
    return grid;
}

QString gridTitle(int count) {
    if (count < 2) return QStringLiteral("Open in Grid");
    return QStringLiteral("Open %1 Sessions in Grid").arg(count);
}

} // namespace corvane
