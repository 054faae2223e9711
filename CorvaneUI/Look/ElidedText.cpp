#include "CorvaneUI/Look/ElidedText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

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
    const QSize hinted = sizeHint();
    m_text = text;
    setAccessibleName(m_text);
    // A text of the same width leaves the layout as it is; only this line is drawn again.
    if (sizeHint() != hinted) updateGeometry();
    update();
}

void ElidedText::setColor(const NamedColor& color) {
    m_color = color;
    update();
}

QSize ElidedText::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))), QFontMetrics(font()).height()};
}

QSize ElidedText::minimumSizeHint() const {
    return {0, QFontMetrics(font()).height()};
}

QString ElidedText::shownText() const {
    // Measured as the size hint measures it, so that a text given its own width is never cut; eliding
    // compares with the text engine's own sum, which can lie a fraction over it.
    const QFontMetricsF metrics(font());
    if (metrics.horizontalAdvance(m_text) <= width()) return m_text;
    return metrics.elidedText(m_text, m_mode, width());
}

void ElidedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(m_color ? m_color->resolved(palette()) : palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
}

} // namespace corvane
