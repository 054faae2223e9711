#include "CorvaneUI/Window/SessionWindow.h"

#include "CorvaneUI/Window/AppModel.h"

namespace corvane::SessionWindow {

void open(const SessionSummary& session, AppModel& from, WindowRegistry* registry,
          const WindowRegistry::OpenWindow& openWindow) {
    const SessionKey key = session.key();
    if (registry)
        if (AppModel* shower = registry->model(key); shower && shower->windowID() != from.windowID()) {
            shower->takeKeyboard(key);
            openWindow(shower->windowID());
            return;
        }
    from.relinquish(key);
    openWindow(WindowID::openingOnto(key));
}

} // namespace corvane::SessionWindow
