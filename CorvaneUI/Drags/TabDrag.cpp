/*
 * Builds the data and the picture for a dragged editor tab and runs the drag. The exec function
 * joins the two: the data is plain text or a URL depending on whether the tab names another
 * computer, and the label is drawn in the source widget's font, or the application's when there is
 * no source.
 */
#include "CorvaneUI/Drags/TabDrag.h"

#include <QApplication>
#include <QDrag>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace corvane {

QMimeData* TabDrag::mimeData(const Tab& tab) {
    auto* data = new QMimeData;
    if (tab.machine) {
        QString path = tab.path;
        // Trailing slashes go, but the root survives: "/src//" becomes "/src" and "/" stays as it
        // is.
        while (path.size() > 1 && path.endsWith(u'/'))
            path.chop(1);
        data->setText(path);
    } else {
        data->setUrls({tab.url});
    }
    return data;
}

QPixmap TabDrag::preview(const QString& name, const QFont& font, qreal devicePixelRatio) {
    const QFontMetrics metrics(font);
    const QString line = metrics.elidedText(QString(name).replace(u'\n', u' '), Qt::ElideMiddle, 400);
    const QSize size(metrics.horizontalAdvance(line) + 14, metrics.height() + 6);
    // The pixmap is sized in device pixels while the painting below works in logical units: a
    // label of 114 by 22 at a ratio of 2 needs 228 by 44 pixels.
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette palette = QApplication::palette();
    QPainterPath shape;
    // The inset of half a unit keeps the outline, which is centred on the path, from being cut off
    // at the pixmap's edge.
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    painter.fillPath(shape, palette.color(QPalette::Window));
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawPath(shape);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(QRect(7, 3, size.width() - 14, metrics.height()), Qt::AlignLeft | Qt::TextSingleLine,
                     line);
    return pixmap;
}

bool TabDrag::exec(QWidget* source, const Tab& tab, const QString& name) {
    auto* drag = new QDrag(source);
    // The drag takes ownership of the data here.
    drag->setMimeData(mimeData(tab));
    QFont font = source ? source->font() : QApplication::font();
    drag->setPixmap(preview(name, font, source ? source->devicePixelRatioF() : 1));
    return drag->exec(Qt::CopyAction) != Qt::IgnoreAction;
}

} // namespace corvane
