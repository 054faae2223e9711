/*
 * Draws one file result as an icon, a name, a dot for unsaved edits and a folder, in a row of
 * fixed height. The delegate takes a whole FileResultRow out of the model and hands it the
 * painter; the row splits its path, turns matched character positions into bold ranges, and passes
 * each piece to drawLine, which cuts text that does not fit. Matches are counted in user-perceived
 * characters but Qt's layouts in UTF-16 units, so the conversion between them goes through
 * characterStarts. Nothing is kept from one paint to the next.
 */
#include "CorvaneUI/FileViews/FileResultRow.h"

#include "CorvaneUI/Files/FileCells.h"
#include "CorvaneUI/Look/NamedColor.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

namespace corvane {

namespace {

// The UTF-16 start of each user-perceived character, and the text's length last.
QList<qsizetype> characterStarts(const QString& text) {
    // The closing length lets a caller read character k as the span from starts[k] to starts[k +
    // 1]. An "e" with a combining accent followed by "x" is three units and gives 0, 2, 3; an
    // empty text gives the single entry 0.
    QList<qsizetype> starts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary())
        starts.append(at);
    starts.append(text.size());
    return starts;
}

// One line of text with its bold ranges, cut at its end or its head where it does not fit.
void drawLine(QPainter& painter, const QRect& box, QString text, QList<QTextLayout::FormatRange> ranges,
              const QFont& font, const QColor& colour, Qt::TextElideMode mode) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) > box.width()) {
        const QString elided = metrics.elidedText(text, mode, box.width());
        const QString ellipsis = QStringLiteral("\u2026");
        // Keep the ranges of what stays: the start for an end cut, the tail for a head cut.
        const qsizetype kept = std::max<qsizetype>(0, elided.size() - ellipsis.size());
        QList<QTextLayout::FormatRange> moved;
        for (QTextLayout::FormatRange range : std::as_const(ranges)) {
            // A head cut moves the ranges left by the units lost, less the ellipsis put in front.
            // When "abcdefgh" keeps its last three letters, the shift is 8 - 3 - 1 = 4, so a range
            // over "defg" (start 3, length 4) becomes -1 to 3 and is clipped to 1 to 3, which is
            // "fg".
            if (mode == Qt::ElideLeft) range.start -= text.size() - kept - ellipsis.size();
            const int end = range.start + range.length;
            const int low = mode == Qt::ElideLeft ? int(ellipsis.size()) : 0;
            const int high = mode == Qt::ElideLeft ? int(elided.size()) : int(kept);
            range.start = std::max(range.start, low);
            range.length = std::min(end, high) - range.start;
            if (range.length > 0) moved.append(range);
        }
        text = elided;
        ranges = moved;
    }
    QTextLayout layout(text, font);
    layout.setFormats(ranges);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(box.width());
    layout.endLayout();
    painter.setPen(colour);
    layout.draw(&painter, QPointF(box.left(), box.top() + (box.height() - metrics.height()) / 2.0));
}

} // namespace

QString FileResultRow::name() const {
    const qsizetype slash = result.path.lastIndexOf(u'/');
    return slash < 0 ? result.path : result.path.mid(slash + 1);
}

QString FileResultRow::folder() const {
    const qsizetype slash = result.path.lastIndexOf(u'/');
    return slash < 0 ? QString() : result.path.left(slash);
}

int FileResultRow::characters(const QString& text) {
    // One less than the entries, as the last one is the end and starts no character.
    return static_cast<int>(characterStarts(text).size()) - 1;
}

QList<QTextLayout::FormatRange> FileResultRow::highlighted(const QString& text, int offset,
                                                           const QFont& bold) const {
    QList<QTextLayout::FormatRange> ranges;
    // The name is passed with the count of characters before it: in "src/main.cpp" that is 12 - 8
    // = 4, so matches 4 and 5 fall on "ma" and, being adjacent, join into one range of start 0 and
    // length 2.
    const QList<qsizetype> starts = characterStarts(text);
    QTextCharFormat format;
    format.setFont(bold);
    for (int k = 0; k + 1 < starts.size(); ++k) {
        if (!result.matched.contains(offset + k)) continue;
        const int start = int(starts.at(k));
        const int length = int(starts.at(k + 1) - starts.at(k));
        if (!ranges.isEmpty() && ranges.last().start + ranges.last().length == start)
            ranges.last().length += length;
        else
            ranges.append({start, length, format});
    }
    return ranges;
}

void FileResultRow::paint(QPainter& painter, const QRect& box, const QPalette& palette,
                          const QFont& font) const {
    // The view's painter serves other rows too, so the hint, pen and brush changed here are put
    // back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (isSelected) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(box), 5, 5);
        painter.fillPath(shape, palette.color(QPalette::Highlight));
    }
    const QColor text = palette.color(isSelected ? QPalette::HighlightedText : QPalette::Text);
    const QColor secondary = isSelected ? text : NamedColor::secondary().resolved(palette);
    QFont bold = font;
    bold.setBold(true);
    const QRect inner = box.adjusted(8, 5, -8, -5);
    int x = inner.left();
    FileIcons::icon(false, QFileInfo(result.path).suffix())
        .paint(&painter, QRect(x, inner.center().y() - 7, 16, 16));
    x += 16 + 8;

    const QString name = this->name();
    const QString folder = this->folder();
    const QFontMetrics metrics(font);
    const QFontMetrics boldMetrics(bold);
    const int dot = isUnsaved ? 6 + 8 : 0;
    // The name keeps its width first; the folder takes what is left.
    const int nameWidth = std::min(inner.right() - x - dot, boldMetrics.horizontalAdvance(name) + 1);
    drawLine(painter, QRect(x, inner.top(), std::max(0, nameWidth), inner.height()), name,
             highlighted(name, characters(result.path) - characters(name), bold), font, text, Qt::ElideRight);
    x += nameWidth + 8;
    if (isUnsaved) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(secondary);
        painter.drawEllipse(QRectF(x, inner.center().y() - 2.5, 6, 6));
        x += 6 + 8;
    }
    if (!folder.isEmpty() && x < inner.right())
        drawLine(painter, QRect(x, inner.top(), inner.right() - x, inner.height()), folder,
                 highlighted(folder, 0, bold), font, secondary, Qt::ElideLeft);
    painter.restore();
}

void FileResultRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // Selection is read from the row's own flag, not from option.state, so the model must supply
    // an updated row when the selection moves.
    const auto row = index.data(Qt::UserRole).value<FileResultRow>();
    // One point between rows.
    row.paint(*painter, option.rect.adjusted(0, 0, 0, -1), option.palette, option.font);
}

QSize FileResultRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The extra 1 is the gap that paint trims off again: 27 asked for, 26 drawn.
    return {option.rect.width(), FileResultRow::height + 1};
}

} // namespace corvane
