#pragma once

// A tmux pane's visible screen as `tmux capture-pane -p -e -N` gives it, and the drawing of a terminal held
// against it cell for cell: how a walk sees that the terminal view shows what the program in the pane wrote,
// not only that tmux holds it. Walk::terminalShowsPane is the usual door.

#include "CorvaneUI/Terminal/TerminalCell.h"
#include "CorvaneUI/Terminal/TerminalPalette.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::test {

using ScreenCells = QList<QList<TerminalCell>>;

// `lines` rows of `columns` cells read from the capture: each character with its colours and attributes, a
// wide character's cell followed by one of width 0 that it covers. Cells past a line's last written one are
// blank in the default colours, as the capture leaves them out (so a line erased in a colour reads as
// default: compare such screens another way).
ScreenCells paneCells(const QString& captured, int columns, int lines);

// A terminal as a grab shows it.
struct DrawnTerminal {
    QImage grab;
    // The top left corner of the first cell, and a cell's size, in the grab's pixels.
    QPointF origin;
    QSizeF cell;
    TerminalPalette palette;
    // The caret's cell, left out of the comparison: the caret is drawn over it.
    std::optional<QPoint> caret;
};

// The cells whose drawing differs from `cells`, each described with its place and what was wrong; empty when
// every cell is alike. A cell is alike when its ground is its background colour (the foreground when
// reversed), when it holds no ink if it is blank, and when it holds ink of its own colour if it holds a
// character, an underline or a strike (a glyph's darkest pixel, its edges eased by antialiasing).
QStringList drawnDifferences(const DrawnTerminal& drawn, const ScreenCells& cells);

// The cells as text, a line a row, for a failure message.
QString screenText(const ScreenCells& cells);

} // namespace corvane::test
