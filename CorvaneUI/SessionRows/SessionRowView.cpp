/*
 * Keeps a row's inputs together with the content worked out from them, and hands both to the
 * static layout and drawing functions when Qt asks for a size, a tooltip or a repaint. Content is
 * renewed through `apply` alone, while geometry is computed afresh at each use. Painting and
 * tooltip lookup thus go by the same rectangles for the current width and font.
 */
#include "CorvaneUI/SessionRows/SessionRowView.h"

#include "CorvaneUI/Look/PlainText.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace corvane {

SessionRowView::SessionRowView(Inputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    apply();
}

void SessionRowView::setInputs(Inputs inputs) {
    m_inputs = std::move(inputs);
    apply();
    // The vertical policy is Fixed, so the layout must hear that the hint may have changed;
    // `update` alone would repaint within the old height.
    updateGeometry();
    update();
}

void SessionRowView::apply() {
    // The clock is read here, not while painting, so the content stays as it is until `setInputs`
    // runs again.
    m_content = content(m_inputs, Date::now(), Appearance::current());
    // The row is one element to a screen reader, named and valued as its content says.
    if (accessibleName() != m_content.spokenLabel) setAccessibleName(m_content.spokenLabel);
    if (accessibleDescription() != m_content.spokenValue) setAccessibleDescription(m_content.spokenValue);
}

SessionRowView::Geometry SessionRowView::shownGeometry() const {
    return geometry(m_inputs, m_content, width(), font());
}

QSize SessionRowView::sizeHint() const {
    return {240, height(m_inputs, m_content, font())};
}

QSize SessionRowView::minimumSizeHint() const {
    return {0, height(m_inputs, m_content, font())};
}

bool SessionRowView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(m_inputs, m_content, shownGeometry(), help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), PlainText::toolTip(text), this);
        return true;
    }
    if (event->type() == QEvent::FontChange) updateGeometry();
    return QWidget::event(event);
}

void SessionRowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_inputs.isSelected && !m_inputs.isListRow) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(rect(), 5, 5);
    }
    paint(painter, QPointF(0, 0), m_inputs, m_content, shownGeometry(), palette(), font());
}

} // namespace corvane
