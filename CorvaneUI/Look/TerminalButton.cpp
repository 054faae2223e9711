/*
 * Draws a capsule-shaped text button whose text, fill and border are one foreground colour at
 * different opacities. The style turns the enabled and pressed states into those three colours,
 * and painting asks for them afresh each time, so no colour is kept from an earlier state.
 * Painting and click testing build their outline with the same helper.
 */
#include "CorvaneUI/Look/TerminalButton.h"

#include "CorvaneUI/Look/NamedColor.h"

#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 5;

// Half the height as the corner radius makes each short end of a wide box a half circle: a box 24
// high gets a radius of 12.
QPainterPath capsule(const QRectF& bounds) {
    QPainterPath path;
    const double radius = bounds.height() / 2;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

} // namespace

TerminalButtonStyle::Colors TerminalButtonStyle::colors(bool enabled, bool pressed) const {
    // A pressed prominent button fills at 0.14 + 0.12 = 0.26. Disabling halves the sum, so a plain
    // unpressed one drops from 0.07 to 0.035.
    double fill = (isProminent ? 0.14 : 0.07) + (pressed ? 0.12 : 0.0);
    if (!enabled) fill /= 2;
    const double border = !enabled ? 0.12 : isProminent ? 0.3 : 0.18;
    return {
        .text = withOpacity(foreground, enabled ? 1.0 : 0.35),
        .fill = withOpacity(foreground, fill),
        .border = withOpacity(foreground, border),
    };
}

TerminalButton::TerminalButton(const QString& text, TerminalButtonStyle look, QWidget* parent)
    : QAbstractButton(parent)
    , m_look(std::move(look)) {
    setText(text);
    setFont(labelFont(font()));
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TerminalButton::setLook(const TerminalButtonStyle& look) {
    if (look == m_look) return;
    m_look = look;
    update();
}

QFont TerminalButton::labelFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 12.0 / 13.0);
    return font;
}

QSize TerminalButton::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void TerminalButton::paintEvent(QPaintEvent*) {
    const auto colors = m_look.colors(isEnabled(), isDown());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is drawn inside the capsule's edge.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillPath(capsule(bounds), colors.fill);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(capsule(bounds));
    painter.setPen(colors.text);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// The corners of the widget outside the curve don't count as the button, so a press there is no
// click.
bool TerminalButton::hitButton(const QPoint& pos) const {
    return capsule(QRectF(rect())).contains(QPointF(pos));
}

} // namespace corvane
