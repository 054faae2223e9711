/*
 * Draws a rule by filling the whole widget with the palette's Mid colour, looked up at each paint
 * so that a new palette shows at the next one.
 */
#include "CorvaneUI/Look/Divider.h"

#include <QPainter>

namespace corvane {

Divider::Divider(QWidget* parent, Qt::Orientation orientation)
    : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    if (orientation == Qt::Horizontal) {
        // The fixed side keeps the thickness; Expanding lets the layout stretch the other.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

QColor Divider::color(const QPalette& palette) {
    return palette.color(QPalette::Mid);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color(palette()));
}

} // namespace corvane
