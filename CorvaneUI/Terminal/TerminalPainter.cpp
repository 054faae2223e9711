/*
 * Paints a rectangle of terminal cells line by line. For each line, paint first copies the cells
 * and settles their final colours, then fills the backgrounds, then draws glyphs and line
 * decorations from the same two buffers. Plain characters gather in a GlyphRun until the face or
 * colour changes or a cell needs the slower text path; every pending run must be drawn before the
 * line ends. A focused caret is just a pair of cell colours, an unfocused one an outline drawn
 * last.
 */
#include "CorvaneUI/Terminal/TerminalPainter.h"

#include "CorvaneUI/Terminal/TerminalSelection.h"

#include <QGlyphRun>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

// Colours as they reach the painter, with reverse, faint, selection and caret already applied.
struct CellColors {
    QColor foreground;
    QColor background;
};

// Faint text: its colour half way to the background's, so it stays readable on any theme.
QColor halfway(const QColor& from, const QColor& to) {
    // The plain mean of each channel: 138 on a background of 0 gives 69.
    return QColor((from.red() + to.red()) / 2, (from.green() + to.green()) / 2,
                  (from.blue() + to.blue()) / 2);
}

// Lines of one pixel, filled so that none reaches into the next cell.
void drawUnderline(QPainter& painter, const QColor& color, quint8 style, qreal left, qreal span, qreal top,
                   qreal height, qreal ascent) {
    // With top 16, height 16 and ascent 12 the lowest row is 31 and a single underline lies at 29.
    // A font whose ascent nearly fills the cell would put it lower, so it is held at the last row.
    const qreal last = std::floor(top + height) - 1; // the cell's lowest pixel row
    const qreal y = std::min(std::floor(top + ascent + 1), last);
    switch (style) {
    case TerminalCell::doubleUnderline: {
        // The lower line is placed first and the upper one measured back from it, so the pair
        // keeps its blank row between even when the cell's bottom pushes it up. In the cell above
        // they lie at 29 and 31.
        const qreal lower = std::min(y + 2, last);
        const qreal upper = std::max(lower - 2, std::floor(top));
        painter.fillRect(QRectF(left, upper, span, 1), color);
        painter.fillRect(QRectF(left, lower, span, 1), color);
        break;
    }
    case TerminalCell::curlyUnderline: {
        // A wave two pixels high with a crest every four pixels.
        const qreal middle = std::max(std::min(y + 1, last - 1), std::floor(top) + 1);
        // Steps of two pixels alternate above and below the middle: x = 0 and 4 are crests, 2 and
        // 6 troughs.
        for (int x = 0; x < static_cast<int>(span); x += 2)
            painter.fillRect(QRectF(left + x, middle + (x % 4 < 2 ? -1 : 1), 2, 1), color);
        break;
    }
    default:
        painter.fillRect(QRectF(left, y, span, 1), color);
        break;
    }
}

// The order decides which wins. Faint comes after reverse, so it fades the colour really used for
// the text towards the one really behind it. Selection then replaces both colours, and the caret
// replaces the selection, so it stays visible inside selected text.
CellColors colorsOf(const TerminalCell& cell, bool selected, bool caret, const TerminalPalette& palette) {
    CellColors colors{palette.resolve(cell.foreground), palette.resolve(cell.background)};
    if (cell.reverse) std::swap(colors.foreground, colors.background);
    if (cell.faint) colors.foreground = halfway(colors.foreground, colors.background);
    if (selected) colors = {palette.selectedText, palette.selectionBackground};
    if (caret) colors = {palette.caretText, palette.caret};
    return colors;
}

enum class Face { regular, bold, italic };

// Bold wins over italic: a cell with both is drawn in the bold face.
Face faceOf(const TerminalCell& cell) {
    return cell.bold ? Face::bold : (cell.italic ? Face::italic : Face::regular);
}

const QRawFont& rawFontOf(const TerminalMetrics& metrics, Face face) {
    switch (face) {
    case Face::bold:
        return metrics.rawBoldFont;
    case Face::italic:
        return metrics.rawItalicFont;
    case Face::regular:
        break;
    }
    return metrics.rawFont;
}

// A cell whose one narrow character the terminal font has: drawn in a run of glyphs at its cell.
// Box drawing and later blocks go through the full text path, which may pick another font.
bool isPlain(const TerminalCell& cell, const QRawFont& font) {
    if (cell.width != 1 || cell.count != 1) return false;
    const char32_t character = cell.characters[0];
    // The limit also keeps every accepted character within one UTF-16 unit, which GlyphRun::add
    // relies on when it casts, and so one column matches one unit of text.
    if (character >= 0x2500) return false;
    return (character >= 0x20 && character < 0x7f) || font.supportsCharacter(character);
}

// Glyphs of one font and colour, each at its own cell.
class GlyphRun {
public:
    GlyphRun(QPainter& painter, qreal cellWidth)
        : m_painter(painter)
        , m_cellWidth(cellWidth) {}

    // False for an empty run whatever its last face and colour were, so after a draw the next
    // glyph has to go through start, which also clears the old columns.
    bool continues(Face face, const QColor& color) const {
        return !m_text.isEmpty() && face == m_face && color == m_color;
    }
    void start(Face face, const QColor& color) {
        m_face = face;
        m_color = color;
        m_text.clear();
        m_columns.clear();
    }
    void add(const TerminalCell& cell, int column) {
        m_text += QChar(static_cast<char16_t>(cell.characters[0]));
        m_columns.append(column);
    }
    void draw(const TerminalMetrics& metrics, qreal baseline) {
        if (m_text.isEmpty()) return;
        const QRawFont& font = rawFontOf(metrics, m_face);
        const QList<quint32> glyphs = font.glyphIndexesForString(m_text);
        QList<QPointF> positions;
        positions.reserve(glyphs.size());
        // Text and columns grow together, so glyph i belongs to column i. Columns 3 and 7 in cells
        // 8 wide land at x 24 and 56, whatever the font's own advances are; that is why a run may
        // span blank cells.
        for (qsizetype i = 0; i < glyphs.size() && i < m_columns.size(); ++i)
            positions.append(QPointF(m_columns[i] * m_cellWidth, baseline));
        QGlyphRun run;
        run.setRawFont(font);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        m_painter.setPen(m_color);
        m_painter.drawGlyphRun(QPointF(0, 0), run);
        m_text.clear();
    }

private:
    QPainter& m_painter;
    qreal m_cellWidth;
    Face m_face = Face::regular;
    QColor m_color;
    QString m_text;
    QList<int> m_columns;
};

} // namespace

void TerminalPainter::paint(QPainter& painter, const Frame& frame, const TerminalMetrics& metrics,
                            const TerminalPalette& palette) {
    const qreal width = metrics.cell.width();
    const qreal height = metrics.cell.height();
    // The bounds are clamped in this order so that the range is never negative: with 80 columns, a
    // request from 90 onwards becomes 80 to 80 and paints no cells, and the default open end
    // becomes 80. A negative column count is read as 0.
    const int firstColumn = std::clamp(frame.fromColumn, 0, std::max(frame.columns, 0));
    const int endColumn = std::clamp(frame.toColumn, firstColumn, std::max(frame.columns, 0));
    // The painted columns alone: a typed key's echo paints a few cells, and a whole line's worth is memory
    // that a lone frame finds cold.
    std::vector<TerminalCell> spanCells(static_cast<size_t>(endColumn - firstColumn));
    std::vector<CellColors> spanColors(spanCells.size());
    const auto cellOf = [&](int column) -> TerminalCell& {
        return spanCells[static_cast<size_t>(column - firstColumn)];
    };
    const auto colorsAt = [&](int column) -> CellColors& {
        return spanColors[static_cast<size_t>(column - firstColumn)];
    };
    for (int line = std::max(frame.fromLine, 0); line < std::min(frame.toLine, frame.rows); ++line) {
        const int row = frame.firstRow + line;
        const qreal top = line * height;
        // The whole line is settled before anything is drawn, because backgrounds must all lie
        // under the glyphs: filled cell by cell, they would cover a glyph that overhangs its
        // neighbour.
        for (int column = firstColumn; column < endColumn; ++column) {
            auto& cell = cellOf(column);
            cell = frame.cellAt(row, column);
            const bool selected = frame.selection && frame.selection->contains(row, column);
            const bool caret =
                frame.caretVisible && frame.focused && row == frame.caretRow && column == frame.caretColumn;
            colorsAt(column) = colorsOf(cell, selected, caret, palette);
        }
        // Backgrounds in runs of one colour.
        int runStart = firstColumn;
        // Runs one step past the last column so that the final run is filled too; the bound is
        // tested before the colour is read. With columns 0 to 4 and a new colour from 3, it fills
        // 0 to 3 on reaching 3, and 3 to 5 on reaching 5.
        for (int column = firstColumn + 1; column <= endColumn; ++column) {
            if (column < endColumn && colorsAt(column).background == colorsAt(runStart).background) continue;
            painter.fillRect(QRectF(runStart * width, top, (column - runStart) * width, height),
                             colorsAt(runStart).background);
            runStart = column;
        }
        // Glyphs, each placed at its own cell.
        GlyphRun run(painter, width);
        const qreal baseline = top + metrics.ascent;
        for (int column = firstColumn; column < endColumn; ++column) {
            const auto& cell = cellOf(column);
            const auto& color = colorsAt(column);
            const qreal left = column * width;
            const Face face = faceOf(cell);
            if (cell.isBlank()) {
                // Nothing to draw, and no reason to end a run.
            } else if (isPlain(cell, rawFontOf(metrics, face))) {
                if (!run.continues(face, color.foreground)) {
                    run.draw(metrics, baseline);
                    run.start(face, color.foreground);
                }
                run.add(cell, column);
            } else if (cell.count > 0 && cell.width > 0 && !cell.isBlank()) {
                // A wide glyph, or one from another font: kept inside its own cells.
                run.draw(metrics, baseline);
                const QFont& font = face == Face::bold
                                        ? metrics.boldFont
                                        : (face == Face::italic ? metrics.italicFont : metrics.font);
                // Font and pen are set after the pending run is drawn, since drawing it changes
                // the pen.
                painter.setFont(font);
                painter.setPen(color.foreground);
                const QRectF box(left, top, width * cell.width, height);
                painter.save();
                // Bounded by save and restore, or the clip would cut off all cells that follow.
                painter.setClipRect(box);
                painter.drawText(QPointF(left, baseline), cell.text());
                painter.restore();
            }
            if (cell.underline > 0 || cell.strike) {
                // A cell of width 0 still gets a line one cell long.
                const qreal span = width * std::max<int>(cell.width, 1);
                if (cell.underline > 0)
                    drawUnderline(painter, color.foreground, cell.underline, left, span, top, height,
                                  metrics.ascent);
                if (cell.strike)
                    painter.fillRect(QRectF(left, std::floor(top + height / 2), span, 1), color.foreground);
            }
        }
        // Draws what is still pending; nothing else would draw the line's last run.
        run.draw(metrics, baseline);
        if (frame.caretVisible && !frame.focused && row == frame.caretRow) {
            painter.setPen(palette.caret);
            painter.setBrush(Qt::NoBrush);
            // The half pixel centres the one-pixel pen on whole pixels and the reduced size keeps
            // the outline inside: at column 2 with cells 8 wide it covers pixels 16 to 23.
            painter.drawRect(QRectF(frame.caretColumn * width + 0.5, top + 0.5, width - 1, height - 1));
        }
    }
}

} // namespace corvane
