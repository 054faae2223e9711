#include "CorvaneUI/FileViews/FittedImageCell.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

QSizeF naturalSize(const QImage& image) {
    return image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatio();
}

// The width of the text column around a position: the root frame's less its margins, a frame's or a
// table cell's less their padding and borders.
double columnWidth(QTextDocument* document, int position) {
    // Not through a cursor: placing one lays the line out, which asks for this size again.
    QTextFrame* frame = document->frameAt(position);
    auto* layout = document->documentLayout();
    const QTextFrameFormat format = frame->frameFormat();
    if (frame == document->rootFrame()) {
        const double width =
            document->textWidth() > 0 ? document->textWidth() : layout->documentSize().width();
        return width - format.leftMargin() - format.rightMargin() - 2 * format.padding();
    }
    double width = layout->frameBoundingRect(frame).width();
    if (auto* table = qobject_cast<QTextTable*>(frame)) {
        const QTextTableCell cell = table->cellAt(position);
        const QTextTableCellFormat cellFormat = cell.format().toTableCellFormat();
        return width / std::max(1, table->columns()) - cellFormat.leftPadding() - cellFormat.rightPadding() -
               cellFormat.leftBorder() - cellFormat.rightBorder();
    }
    return width - 2 * (format.padding() + format.border()) - format.leftMargin() - format.rightMargin();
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
