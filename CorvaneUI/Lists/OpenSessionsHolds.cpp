/*
 * Turns the application's window show and hide events into a single menu hold on the shared list,
 * and the loss of the active state into the release of its pointer holds.
 */
#include "CorvaneUI/Lists/OpenSessionsHolds.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>

namespace corvane {

OpenSessionsHolds::OpenSessionsHolds(OpenSessions& list, QObject* parent)
    : QObject(parent)
    , m_list(&list) {
    qApp->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && m_list) m_list->releasePointers();
    });
}

OpenSessionsHolds::~OpenSessionsHolds() {
    // qApp is null once the application object is gone, and then there is no filter left to
    // remove.
    if (qApp) qApp->removeEventFilter(this);
}

bool OpenSessionsHolds::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            // A menu destroyed while open hides before it goes; one that went without hiding is
            // counted out when it is destroyed.
            if (auto* menu = qobject_cast<QMenu*>(watched); menu && event->type() == QEvent::Show)
                connect(menu, &QObject::destroyed, this, &OpenSessionsHolds::recount, Qt::UniqueConnection);
            recount();
        }
    }
    return QObject::eventFilter(watched, event);
}

void OpenSessionsHolds::recount() {
    int visible = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(widget) && widget->isVisible()) ++visible;
    // Only a changed count reaches the list: a submenu opening takes it from 1 to 2 and repeats
    // the hold, and the hold ends only at 0.
    if (visible == m_menus) return;
    m_menus = visible;
    if (m_list) m_list->hold(OpenSessions::Hold::menu(), m_menus > 0);
}

} // namespace corvane
