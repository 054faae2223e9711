#pragma once

#include "CorvaneUI/Window/WindowRegistry.h"

#include <QList>

#include <functional>

class QUndoStack;

namespace corvane {

class AppModel;
class ListPresentation;
class MachinesModel;
class NewSessions;
class RunningSessions;
class SessionEdits;
class SessionRunner;
class SessionSummary;
class UserProjects;
class WindowActions;
class WindowProjects;
class WindowTabs;

// What the context menus read and act on of one window: its parts and the services they share. The parts
// live and die together; an item chosen after they are gone does nothing.
struct MenuParts {
    WindowTabs& tabs;
    WindowProjects& projects;
    NewSessions& newSessions;
    SessionEdits& edits;
    RunningSessions& running;
    WindowActions& actions;
    ListPresentation& list;
    UserProjects& userProjects;
    QUndoStack& undoStack;
    // None without other computers.
    MachinesModel* machines = nullptr;
    // None without a runner, or once it is gone.
    std::function<SessionRunner*()> runner;
    // The window's own registry; none for a window without one.
    std::function<WindowRegistry*()> windows;
    // Opens the session in a window of its own, or the sessions in a grid.
    std::function<void(const SessionSummary&, const WindowRegistry::OpenWindow&)> openInNewWindow;
    std::function<void(const QList<SessionSummary>&, const WindowRegistry::OpenWindow&)> openInGrid;

    static MenuParts of(AppModel& window);

    // Runs `act` on the parts when called, while they live.
    std::function<void()> acting(std::function<void(const MenuParts&)> act) const;
};

} // namespace corvane
