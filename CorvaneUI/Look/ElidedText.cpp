#include "CorvaneUI/Look/ElidedText.h"

#include <QPainter>

namespace corvane {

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

void ElidedText::setColor(const NamedColor& color) {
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
    painter.setPen(m_color ? m_color->resolved(palette()) : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(m_text, m_mode, width()));
}

} // namespace corvane
