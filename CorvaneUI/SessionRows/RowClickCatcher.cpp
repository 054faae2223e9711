/*
 * Counts quick left presses that land close together and calls a callback on the first and on the
 * second. The count, time and place of the last press carry over between events.
 */
#include "CorvaneUI/SessionRows/RowClickCatcher.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace corvane {

RowClickCatcher::RowClickCatcher(QObject* parent)
    : QObject(parent) {}

bool RowClickCatcher::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends the second press of a pair as a double-click event in place of a press, so both
    // types must be counted.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return QObject::eventFilter(watched, event);
    const auto* press = static_cast<QMouseEvent*>(event);
    if (press->button() != Qt::LeftButton) return false;
    const QPoint position = press->position().toPoint();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    const int distance = QGuiApplication::styleHints()->startDragDistance();
    const bool follows = m_count > 0 && press->timestamp() - m_lastPress <= quint64(interval) &&
                         (position - m_lastPosition).manhattanLength() <= distance;
    m_count = follows ? m_count + 1 : 1;
    m_lastPress = press->timestamp();
    m_lastPosition = position;
    // Tested after counting, so a press with Shift still counts as the first of a pair.
    if (press->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) return false;
    if (m_count == 1 && onClick) onClick(position);
    if (m_count == 2 && onDoubleClick) onDoubleClick(position);
    // The list still sees every press.
    return false;
}

} // namespace corvane
