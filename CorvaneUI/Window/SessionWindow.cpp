/*
 * Sends the command either to another window that already shows the session or to a new one,
 * settling who holds the session before the window is asked for.
 */
#include "CorvaneUI/Window/SessionWindow.h"

#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

namespace corvane::SessionWindow {

void open(const SessionSummary& session, AppModel& from, WindowRegistry* registry,
          const WindowRegistry::OpenWindow& openWindow) {
    const SessionKey key = session.key();
    if (registry)
        if (AppModel* shower = registry->model(key); shower && shower->windowID() != from.windowID()) {
            shower->tabs().takeKeyboard(key);
            openWindow(shower->windowID());
            return;
        }
    // Also reached when the giving window is itself the one the registry names.
    from.tabs().relinquish(key);
    openWindow(WindowID::openingOnto(key));
}

} // namespace corvane::SessionWindow
