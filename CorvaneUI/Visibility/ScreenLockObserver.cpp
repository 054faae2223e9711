#include "CorvaneUI/Visibility/ScreenLockObserver.h"

#include "CorvaneUI/Visibility/WindowVisibility.h"

#include <QCoreApplication>

namespace corvane {

ScreenLockObserver::ScreenLockObserver(WindowVisibility& visibility, const ScreenBuses& buses,
                                       const QString& loginSession)
    : m_visibility(&visibility) {
    using namespace screenbus;
    // The bus stops delivering to this object when it goes.
    if (hasScreenSaver(buses.session)) {
        auto session = buses.session;
        session.connect(screenSaverService, screenSaverPath, screenSaverInterface, "ActiveChanged", this,
                        SLOT(screenSaverActiveChanged(bool)));
    } else if (!loginSession.isEmpty()) {
        auto system = buses.system;
        system.connect(loginService, loginSession, loginSessionInterface, "Lock", this, SLOT(locked()));
        system.connect(loginService, loginSession, loginSessionInterface, "Unlock", this, SLOT(unlocked()));
    }
}

ScreenLockObserver::~ScreenLockObserver() = default;

void ScreenLockObserver::locked() {
    queueLocked(true);
}

void ScreenLockObserver::unlocked() {
    queueLocked(false);
}

void ScreenLockObserver::screenSaverActiveChanged(bool active) {
    queueLocked(active);
}

void ScreenLockObserver::queueLocked(bool locked) {
    if (!m_visibility) return;
    // Whoever delivered the signal returns first; the change runs on the main thread, if the visibility
    // is still there by then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [visibility = m_visibility, locked] {
            if (visibility) visibility->setScreens({.locked = locked});
        },
        Qt::QueuedConnection);
}

} // namespace corvane
