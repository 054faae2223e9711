#include "CorvaneUI/FileViews/FittedImageCell.h"

#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

QSizeF naturalSize(const QImage& image) {
    return image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatio();
}

// The width of the text column around a position: the page's less the margins, paddings and borders of
// every frame around it, a table's shared among its columns. Read from the formats alone: asking the
// layout for a frame's rectangle while it lays that frame out (it asks for this size then) would lay it
// out again, without end.
double columnWidth(QTextDocument* document, int position) {
    QList<QTextFrame*> frames;
    for (QTextFrame* frame = document->frameAt(position); frame; frame = frame->parentFrame())
        frames.prepend(frame);
    double width = document->textWidth() > 0 ? document->textWidth() : document->pageSize().width();
    if (width <= 0) return std::numeric_limits<double>::infinity();
    for (QTextFrame* frame : frames) {
        const QTextFrameFormat format = frame->frameFormat();
        width -= format.leftMargin() + format.rightMargin() + 2 * (format.padding() + format.border());
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            const int columns = std::max(1, table->columns());
            width = (width - (columns + 1) * table->format().cellSpacing()) / columns;
            const QTextTableCellFormat cell = table->cellAt(position).format().toTableCellFormat();
            width -= cell.leftPadding() + cell.rightPadding() + cell.leftBorder() + cell.rightBorder();
        }
    }
    return width;
}

} // namespace

FittedImageCell& FittedImageCell::shared() {
    static FittedImageCell* cell = new FittedImageCell; // lives as long as the documents that use it
    return *cell;
}

QTextCharFormat FittedImageCell::format(const QImage& image) {
    QTextCharFormat format;
    format.setObjectType(objectType);
    format.setProperty(imageProperty, image);
    return format;
}

QSizeF FittedImageCell::fitted(QSizeF natural, double width) {
    if (natural.width() <= 0 || natural.height() <= 0) return {0, 0};
    const double available = std::max(16.0, width - 2 * padding);
    const double scale = std::min(available / natural.width(), 1.0);
    return {std::floor(natural.width() * scale), std::floor(natural.height() * scale)};
}

QSizeF FittedImageCell::intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) {
    const QImage image = format.property(imageProperty).value<QImage>();
    return fitted(naturalSize(image), columnWidth(document, position));
}

void FittedImageCell::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                 const QTextFormat& format) {
    const QImage image = format.property(imageProperty).value<QImage>();
    if (image.isNull()) return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->setOpacity(1);
    painter->drawImage(rect, image);
    painter->restore();
}

} // namespace corvane
