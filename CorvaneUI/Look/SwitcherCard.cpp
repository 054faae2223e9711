#include "CorvaneUI/Look/SwitcherCard.h"

#include "CorvaneUI/Look/Divider.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

SwitcherCard::SwitcherCard(QWidget* parent)
    : QWidget(parent) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, int(std::lround(0.33 * 255))));
    shadow->setBlurRadius(20);
    shadow->setOffset(0, 0);
    setGraphicsEffect(shadow);
}

QVBoxLayout* SwitcherCard::holdIn(QWidget* panel, int maximumWidth) {
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setMaximumWidth(maximumWidth);
    panel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new SwitcherCard(panel);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

QFrame* SwitcherCard::divider(QWidget* card) {
    return new Divider(card);
}

void SwitcherCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(Divider::color(palette()), 1));
    painter.drawPath(shape);
}

} // namespace corvane
