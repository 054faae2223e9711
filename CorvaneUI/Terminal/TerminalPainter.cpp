#include "CorvaneUI/Terminal/TerminalPainter.h"

#include "CorvaneUI/Terminal/TerminalSelection.h"

#include <QFontMetricsF>
#include <QPainter>

#include <vector>

namespace corvane {

namespace {

struct CellColors {
    QColor foreground;
    QColor background;
};

CellColors colorsOf(const TerminalCell& cell, bool selected, bool caret, const TerminalPalette& palette) {
    CellColors colors{palette.resolve(cell.foreground), palette.resolve(cell.background)};
    if (cell.reverse) std::swap(colors.foreground, colors.background);
    if (selected) colors = {palette.selectedText, palette.selectionBackground};
    if (caret) colors = {palette.caretText, palette.caret};
    return colors;
}

} // namespace

void TerminalPainter::paint(QPainter& painter, const Frame& frame, const TerminalMetrics& metrics,
                            const TerminalPalette& palette) {
    const qreal width = metrics.cell.width();
    const qreal height = metrics.cell.height();
    std::vector<TerminalCell> cells(static_cast<size_t>(std::max(frame.columns, 0)));
    std::vector<CellColors> colors(cells.size());
    const QFontMetricsF fontMetrics(metrics.font);
    for (int line = std::max(frame.fromLine, 0); line < std::min(frame.toLine, frame.rows); ++line) {
        const int row = frame.firstRow + line;
        const qreal top = line * height;
        for (int column = 0; column < frame.columns; ++column) {
            auto& cell = cells[static_cast<size_t>(column)];
            cell = frame.cellAt(row, column);
            const bool selected = frame.selection && frame.selection->contains(row, column);
            const bool caret = frame.caretVisible && frame.focused && row == frame.caretRow &&
                               column == frame.caretColumn;
            colors[static_cast<size_t>(column)] = colorsOf(cell, selected, caret, palette);
        }
        // Backgrounds in runs of one colour.
        int runStart = 0;
        for (int column = 1; column <= frame.columns; ++column) {
            if (column < frame.columns &&
                colors[static_cast<size_t>(column)].background == colors[static_cast<size_t>(runStart)].background)
                continue;
            painter.fillRect(QRectF(runStart * width, top, (column - runStart) * width, height),
                             colors[static_cast<size_t>(runStart)].background);
            runStart = column;
        }
        // Glyphs, each placed at its own cell.
        for (int column = 0; column < frame.columns; ++column) {
            const auto& cell = cells[static_cast<size_t>(column)];
            const auto& color = colors[static_cast<size_t>(column)];
            const qreal left = column * width;
            if (cell.count > 0 && cell.width > 0 && !cell.isBlank()) {
                const QFont& font = cell.bold ? metrics.boldFont : (cell.italic ? metrics.italicFont : metrics.font);
                painter.setFont(font);
                painter.setPen(color.foreground);
                const QString text = cell.text();
                const bool plain = cell.width == 1 && cell.count == 1 && cell.characters[0] < 0x2500 &&
                                   fontMetrics.inFontUcs4(cell.characters[0]);
                if (plain) {
                    painter.drawText(QPointF(left, top + metrics.ascent), text);
                } else {
                    // A wide glyph, or one from another font: kept inside its own cells.
                    const QRectF box(left, top, width * cell.width, height);
                    painter.save();
                    painter.setClipRect(box);
                    painter.drawText(QPointF(left, top + metrics.ascent), text);
                    painter.restore();
                }
            }
            if (cell.underline > 0 || cell.strike) {
                painter.setPen(color.foreground);
                const qreal span = width * std::max<int>(cell.width, 1);
                if (cell.underline > 0) {
                    const qreal y = top + metrics.ascent + 1.5;
                    painter.drawLine(QPointF(left, y), QPointF(left + span, y));
                }
                if (cell.strike) {
                    const qreal y = top + height / 2;
                    painter.drawLine(QPointF(left, y), QPointF(left + span, y));
                }
            }
        }
        if (frame.caretVisible && !frame.focused && row == frame.caretRow) {
            painter.setPen(palette.caret);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(frame.caretColumn * width + 0.5, top + 0.5, width - 1, height - 1));
        }
    }
}

} // namespace corvane
