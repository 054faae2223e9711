#include "CorvaneUI/Look/Spinner.h"

#include "CorvaneUI/Look/NamedColor.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {
// About a turn a second.
constexpr int stepMilliseconds = 1000 / Spinner::spokes;
} // namespace

Spinner::Spinner(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize Spinner::sizeHint() const {
    return {m_side, m_side};
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = NamedColor::secondary().resolved(palette());
    const QPointF centre = QRectF(rect()).center();
    const double outer = std::min(width(), height()) / 2.0 - 0.5;
    const double inner = outer * 0.45;
    const double thickness = std::max(1.2, outer * 0.28);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at `m_step` darkest, the ones behind it fading.
        const int behind = (m_step - i + spokes) % spokes;
        QColor colour = ink;
        colour.setAlphaF(ink.alphaF() * (1.0 - 0.8 * behind / double(spokes - 1)));
        painter.setPen(QPen(colour, thickness, Qt::SolidLine, Qt::RoundCap));
        const double angle = 2 * std::numbers::pi * i / spokes - std::numbers::pi / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * (inner + thickness / 2),
                         centre + direction * (outer - thickness / 2));
    }
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start(stepMilliseconds, this);
}

void Spinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

void Spinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer.timerId()) return QWidget::timerEvent(event);
    m_step = (m_step + 1) % spokes;
    update();
}

} // namespace corvane
