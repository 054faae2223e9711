#pragma once

#include "CorvaneUI/Visibility/ScreenBus.h"

#include <QObject>
#include <QPointer>

namespace corvane {

class WindowVisibility;

// Feeds the screen lock into a visibility: the screen saver's `ActiveChanged` on the session bus when a
// screen saver runs there, else the login session's `Lock` and `Unlock` on the system bus. Each change is
// queued onto the main thread; the visibility is held weakly, so a change that comes due after it has gone
// does nothing.
class ScreenLockObserver final : public QObject {
    Q_OBJECT

public:
    // `loginSession` is the login session's object path on the system bus, or empty.
    ScreenLockObserver(WindowVisibility& visibility, const ScreenBuses& buses, const QString& loginSession);
    ~ScreenLockObserver() override;

public Q_SLOTS:
    void locked();
    void unlocked();

private Q_SLOTS:
    void screenSaverActiveChanged(bool active);

private:
    void queueLocked(bool locked);

    QPointer<WindowVisibility> m_visibility;
};

} // namespace corvane
