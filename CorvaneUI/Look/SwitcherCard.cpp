#include "CorvaneUI/Look/SwitcherCard.h"

#include "CorvaneUI/Look/Divider.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

constexpr int shadowBlur = 20;

} // namespace

SwitcherCard::SwitcherCard(QWidget* parent)
    : QWidget(parent) {}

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

void SwitcherCard::paintShape(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(shape, palette().color(QPalette::Window));
    painter.setPen(QPen(Divider::color(palette()), 1));
    painter.drawPath(shape);
}

QPixmap SwitcherCard::renderBackground() const {
    // The card over its shadow, drawn once through the shadow effect of a scene, as the effect would draw
    // them on the card itself. The shadow shows only inside the card's rectangle, at its rounded corners.
    const qreal ratio = devicePixelRatioF();
    QPixmap shape(size() * ratio);
    shape.setDevicePixelRatio(ratio);
    shape.fill(Qt::transparent);
    {
        QPainter painter(&shape);
        paintShape(painter);
    }
    QGraphicsScene scene;
    QGraphicsPixmapItem* item = scene.addPixmap(shape);
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(QColor(0, 0, 0, int(std::lround(0.33 * 255))));
    shadow->setBlurRadius(shadowBlur);
    shadow->setOffset(0, 0);
    item->setGraphicsEffect(shadow);
    QPixmap drawn(size() * ratio);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    QPainter painter(&drawn);
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size())), QRectF(QPointF(0, 0), QSizeF(size())));
    return drawn;
}

void SwitcherCard::changeEvent(QEvent* event) {
    // The colours are those of the palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) m_background = {};
    QWidget::changeEvent(event);
}

void SwitcherCard::paintEvent(QPaintEvent*) {
    // A shadow effect on the card itself would draw the whole card and blur it again at every change inside
    // it, each blink of the field's cursor and each turn of the spinner: its background is drawn once for
    // each size instead.
    const qreal ratio = devicePixelRatioF();
    if (m_background.isNull() || m_background.size() != size() * ratio ||
        m_background.devicePixelRatio() != ratio)
        m_background = renderBackground();
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
}

} // namespace corvane
