/*
 * Draws a coloured dot, filled or hollow, centred in its box. A setter stores the look and asks
 * for layout and repaint; the static painter does the drawing, so other code can draw the same dot
 * without a widget.
 */
#include "CorvaneUI/SessionRows/StateDot.h"

#include <QPaintEvent>

namespace corvane {

StateDot::StateDot(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void StateDot::set(const QColor& color, bool isRing, double diameter) {
    if (color == m_color && isRing == m_isRing && diameter == m_diameter) return;
    m_color = color;
    m_isRing = isRing;
    m_diameter = diameter;
    updateGeometry();
    update();
}

QSize StateDot::sizeHint() const {
    const int side = int(std::ceil(m_diameter));
    return {side, side};
}

double StateDot::ringWidth(double diameter) {
    return diameter < 7 ? 1.25 : 1.5;
}

void StateDot::paint(QPainter& painter, const QRectF& box, const QColor& color, bool isRing, double diameter) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(box.center().x() - diameter / 2, box.center().y() - diameter / 2, diameter, diameter);
    if (isRing) {
        const double line = ringWidth(diameter);
        painter.setPen(QPen(color, line));
        painter.setBrush(Qt::NoBrush);
        // The pen straddles the ellipse's edge, so the path moves in by half a line: at diameter 7
        // the line is 1.5, the path 5.5 wide, and the outer edge still 7.
        painter.drawEllipse(disc.adjusted(line / 2, line / 2, -line / 2, -line / 2));
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(disc);
    }
    painter.restore();
}

void StateDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_color, m_isRing, m_diameter);
}

} // namespace corvane
