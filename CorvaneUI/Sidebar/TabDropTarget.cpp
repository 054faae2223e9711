/*
 * Answers a row's forwarded drag events, keeping one highlight flag whose every write requests a
 * repaint.
 */
#include "CorvaneUI/Sidebar/TabDropTarget.h"

#include "CorvaneUI/SessionRows/DraggedTab.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace corvane {

void TabDropTarget::enter(QDragEnterEvent* event, bool takes) {
    if (!event->mimeData()->hasFormat(DraggedTab::type()) || !takes) return event->ignore();
    setLit(true);
    event->acceptProposedAction();
}

void TabDropTarget::leave() {
    setLit(false);
}

void TabDropTarget::drop(QDropEvent* event, const std::function<bool(const QMimeData&)>& take) {
    // Qt sends no leave event after a drop, so the highlight must be cleared here too.
    setLit(false);
    if (take(*event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TabDropTarget::setLit(bool lit) {
    m_lit = lit;
    // Only schedules a paint, which then reads the flag.
    m_row->update();
}

} // namespace corvane
