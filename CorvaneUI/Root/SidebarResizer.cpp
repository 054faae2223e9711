/*
 * Turns mouse travel on the handle into a stored sidebar width. A left press records the start,
 * moves add their travel to the width the drag began with, and a release resets both.
 */
#include "CorvaneUI/Root/SidebarResizer.h"

#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QMouseEvent>

#include <cmath>

namespace corvane {

SidebarResizer::SidebarResizer(WindowLayout& layout, std::function<double()> windowWidth, QWidget* parent)
    : QWidget(parent)
    , m_layout(layout)
    , m_windowWidth(std::move(windowWidth)) {
    setObjectName(QStringLiteral("sidebarHandle"));
    setCursor(Qt::SplitHCursor);
    setFixedWidth(hitWidth);
    setAttribute(Qt::WA_NoSystemBackground);
}

void SidebarResizer::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Window coordinates, so the reading does not shift when the handle itself moves.
    m_pressedAt = event->scenePosition().x();
    m_dragging = false;
    event->accept();
}

void SidebarResizer::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressedAt) return QWidget::mouseMoveEvent(event);
    const double translation = event->scenePosition().x() - *m_pressedAt;
    // The threshold applies only until the drag starts; later the pointer may come back to its
    // starting point. From 240, travels of 30 and then 10 store 270 and then 250, not 280.
    if (!m_dragging && std::abs(translation) < 1) return;
    m_dragging = true;
    const double window = m_windowWidth();
    m_layout.setSidebarWidth(m_drag.change(translation, m_layout.sidebarWidthInWindowOf(window)), window);
    event->accept();
}

void SidebarResizer::mouseReleaseEvent(QMouseEvent* event) {
    m_pressedAt.reset();
    m_dragging = false;
    m_drag.end();
    event->accept();
}

void SidebarResizer::mouseDoubleClickEvent(QMouseEvent* event) {
    // Stored whatever the window's width; shown as wide as the window lets it be.
    m_layout.setSidebarWidth(WindowLayout::defaultSidebarWidth);
    event->accept();
}

} // namespace corvane
