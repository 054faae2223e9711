#pragma once

#include "CorvaneUI/Terminal/TerminalCell.h"
#include "CorvaneUI/Terminal/TerminalPalette.h"

#include <QFont>
#include <QRawFont>
#include <QSizeF>

#include <functional>
#include <limits>

class QPainter;

namespace corvane {

class TerminalSelection;

// The size of a cell and the fonts a terminal draws with.
struct TerminalMetrics {
    QSizeF cell{8, 16};
    QFont font;
    QFont boldFont;
    QFont italicFont;
    // The same fonts' glyphs, placed one a cell without shaping.
    QRawFont rawFont;
    QRawFont rawBoldFont;
    QRawFont rawItalicFont;
    qreal ascent = 12;
};

// Draws rows of cells: backgrounds, glyphs (each at its own cell, a wide one clipped to its two
// cells; faint ones in a colour half way to the background), single, double and curly underlines
// and strike-through, the selection and the caret. Runs of cells in one font and colour are
// drawn as one run of glyphs. It knows cells, metrics and palette,
// nothing of the widget.
class TerminalPainter {
public:
    struct Frame {
        // The cell at a screen row (the engine's numbering, negative in the scrollback) and column.
        std::function<TerminalCell(int row, int column)> cellAt;
        int firstRow = 0; // the row drawn at the top
        int rows = 0;
        int columns = 0;
        // Rows of the view (0 at the top) to draw, end excluded.
        int fromLine = 0;
        int toLine = 0;
        // Columns to draw, end excluded: a damaged area needs only its own and the neighbours that may
        // reach into it.
        int fromColumn = 0;
        int toColumn = std::numeric_limits<int>::max();
        const TerminalSelection* selection = nullptr;
        int caretRow = -1; // engine row; -1 with `caretVisible` false draws none
        int caretColumn = 0;
        bool caretVisible = false;
        bool focused = false;
    };

    static void paint(QPainter& painter, const Frame& frame, const TerminalMetrics& metrics,
                      const TerminalPalette& palette);
};

} // namespace corvane
