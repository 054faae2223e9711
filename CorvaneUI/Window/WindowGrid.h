#pragma once

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace corvane {

// Cells for laying windows out on one display: row by row from the top, each row from left to right, in
// Qt's y-down screen coordinates. Cells of a row share its width exactly and neighbours touch; a last row
// with fewer cells has wider ones.
struct WindowGrid {
    int columns = 0;      // cells in a full row
    int rows = 0;         // rows used
    QList<QRectF> cells;
    int leftOver = 0;     // windows asked for that got no cell

    static WindowGrid empty() { return {}; }
    static int preferredRows(int count);
    static WindowGrid layout(int count, const QRectF& area, const QSizeF& minimum);

    bool operator==(const WindowGrid&) const = default;
};

// Titles of the arrangement commands.
QString gridTitle(int count);
inline const QString arrangeTitle = QStringLiteral("Arrange in Grid");
inline const QString closeOthersTitle = QStringLiteral("Close Other Windows");

} // namespace corvane
