#include "CorvaneUI/Menus/MenuParts.h"

#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/SessionWindow.h"

#include <QPointer>

namespace corvane {

MenuParts MenuParts::of(AppModel& window) {
    const QPointer<AppModel> held(&window);
    return {
        .tabs = window.tabs(),
        .projects = window.projects(),
        .newSessions = window.newSessions(),
        .edits = window.edits(),
        .running = window.running(),
        .actions = window.actions(),
        .list = window.list(),
        .userProjects = window.userProjects(),
        .undoStack = window.undoStack(),
        .machines = window.machines(),
        .runner = [held] { return held ? held->runner() : nullptr; },
        .windows = [held] { return held ? held->windows() : nullptr; },
        .openInNewWindow =
            [held](const SessionSummary& session, const WindowRegistry::OpenWindow& openWindow) {
                if (held) SessionWindow::open(session, *held, held->windows(), openWindow);
            },
        .openInGrid =
            [held](const QList<SessionSummary>& sessions, const WindowRegistry::OpenWindow& openWindow) {
                if (!held) return;
                if (WindowRegistry* windows = held->windows())
                    windows->openInGrid(sessions, *held, openWindow);
            },
    };
}

std::function<void()> MenuParts::acting(std::function<void(const MenuParts&)> act) const {
    // The tabs go with the rest of the window's parts.
    const QPointer<WindowTabs> alive(&tabs);
    return [alive, parts = *this, act = std::move(act)] {
        if (alive) act(parts);
    };
}

} // namespace corvane
