/*
 * Watches a view's pointer, drag and hide events and reports to the list presentation whether the
 * pointer is over it, with m_holding remembering the last report.
 */
#include "CorvaneUI/Sidebar/HoldsOpenSessions.h"

#include "CorvaneUI/Window/Model/ListPresentation.h"

#include <QEvent>
#include <QWidget>

namespace corvane {

HoldsOpenSessions::HoldsOpenSessions(ListPresentation& list, OpenSessions::Rendering rendering, QWidget& view)
    : QObject(&view)
    , m_list(&list)
    , m_rendering(rendering) {
    // Without this attribute the widget gets no hover events, and moves with no button pressed
    // could go unseen.
    view.setAttribute(Qt::WA_Hover);
    view.installEventFilter(this);
}

HoldsOpenSessions::~HoldsOpenSessions() {
    // The filter is a child of the view, so a view destroyed under the pointer still releases its
    // hold here.
    setHolding(false);
}

bool HoldsOpenSessions::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::MouseMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
        setHolding(true);
        break;
    case QEvent::Leave:
    case QEvent::HoverLeave:
    case QEvent::Hide:
    case QEvent::DragLeave:
        setHolding(false);
        break;
    default:
        break;
    }
    // The base filter returns false, so the view still gets each event.
    return QObject::eventFilter(watched, event);
}

void HoldsOpenSessions::setHolding(bool holding) {
    // Adding the hold again is harmless; releasing one that is not present does nothing.
    if (!holding && !m_holding) return;
    m_holding = holding;
    if (m_list) m_list->pointerOverOpenSessions(holding, m_rendering);
}

} // namespace corvane
