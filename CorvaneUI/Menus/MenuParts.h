#pragma once

#include "CorvaneUI/Window/WindowRegistry.h"

#include <QList>
#include <QMetaObject>

#include <functional>

class QObject;
class QUndoStack;

namespace corvane {

class AppModel;
class ListPresentation;
class MachinesModel;
class NewSessions;
class RemoteSessionCovers;
class RunningSessions;
class SessionEdits;
class SessionRunner;
class SessionSummary;
class Tabs;
class UserProjects;
class WindowActions;
class WindowFiles;
class WindowFind;
class WindowLayout;
class WindowPreview;
class WindowProjects;
class WindowShells;
class WindowWelcome;
struct MenuState;

// What the menus, and the sheets they open, read and act on of one window: its parts and the services they
// share. The parts live and die together with the window's model; an item chosen after they are gone does
// nothing.
struct MenuParts {
    // The window's model: handed on to the owner's hooks, and what a late item checks is still alive.
    AppModel& window;
    QObject& lifetime;
    Tabs& tabs;
    WindowProjects& projects;
    NewSessions& newSessions;
    SessionEdits& edits;
    RunningSessions& running;
    WindowActions& actions;
    ListPresentation& list;
    UserProjects& userProjects;
    QUndoStack& undoStack;
    WindowLayout& layout;
    WindowPreview& previewing;
    WindowShells& shells;
    WindowWelcome& welcoming;
    RemoteSessionCovers& remoteCovers;
    WindowFiles& windowFiles;
    WindowFind& finding;
    // None without other computers.
    MachinesModel* machines = nullptr;
    // None without a runner, or once it is gone.
    std::function<SessionRunner*()> runner;
    // The window's own registry; none for a window without one.
    std::function<WindowRegistry*()> windows;
    // Opens the session in a window of its own, or the sessions in a grid.
    std::function<void(const SessionSummary&, const WindowRegistry::OpenWindow&)> openInNewWindow;
    std::function<void(const QList<SessionSummary>&, const WindowRegistry::OpenWindow&)> openInGrid;

    // What the menu bar may do now, and a call to `changed` at each new snapshot while `receiver` lives.
    std::function<const MenuState&()> menuState;
    std::function<QMetaObject::Connection(QObject* receiver, std::function<void()> changed)> watchMenuState;

    // Filled by the window's model.
    static MenuParts of(AppModel& window);

    // Runs `act` on the parts when called, while they live.
    std::function<void()> acting(std::function<void(const MenuParts&)> act) const;
};

} // namespace corvane
