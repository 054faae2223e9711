/*
 * Filters the application's events down to key presses for the focus widget of one window and
 * passes them to a single handler, whose result decides whether the press is swallowed. It needs
 * both install and setWindow, in either order.
 */
#include "CorvaneUI/Sidebar/ArrowKeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace corvane {

ArrowKeyMonitor::ArrowKeyMonitor(QObject* parent)
    : QObject(parent) {}

ArrowKeyMonitor::~ArrowKeyMonitor() {
    if (m_handler && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void ArrowKeyMonitor::install(Handler handler) {
    // An empty handler is refused because a set m_handler also marks the filter as installed.
    if (m_handler || !handler || !QCoreApplication::instance()) return;
    m_handler = std::move(handler);
    QCoreApplication::instance()->installEventFilter(this);
}

bool ArrowKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !m_window) return false;
    auto* receiver = qobject_cast<QWidget*>(watched);
    // A key press travels up from the focus widget; only its first delivery is looked at.
    if (!receiver || receiver->window() != m_window.data()) return false;
    // A parent receiving an ignored press is not the focus widget, so the handler does not see
    // that press twice.
    if (receiver != receiver->window()->focusWidget() && receiver->window()->focusWidget()) return false;
    return m_handler(*static_cast<QKeyEvent*>(event), receiver);
}

} // namespace corvane
