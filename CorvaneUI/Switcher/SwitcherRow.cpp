#include "CorvaneUI/Switcher/SwitcherRow.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

SwitcherRow::SwitcherRow(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SwitcherRow::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void SwitcherRow::paintEvent(QPaintEvent*) {
    if (!m_selected) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, palette().color(QPalette::Highlight));
}

void SwitcherRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    Q_EMIT clicked(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
}

ElidedText::ElidedText(QString text, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_mode(mode) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_text);
}

void ElidedText::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

void ElidedText::setColor(const QColor& color) {
    m_color = color;
    update();
}

QSize ElidedText::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

QSize ElidedText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color.value_or(palette().color(QPalette::WindowText)));
    const QFontMetrics metrics(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(m_text, m_mode, width()));
}

QFont captionFont(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 10.0 / 13.0);
    return font;
}

} // namespace corvane
