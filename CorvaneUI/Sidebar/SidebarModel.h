#pragma once

#include "CorvaneModel/Lists/SessionFilter.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Lists/ProjectGroup.h"
#include "CorvaneUI/Menus/MenuReach.h"
#include "CorvaneUI/Menus/SessionActions.h"

#include <QList>
#include <QString>

#include <functional>

class QMenu;
class QObject;
class QUndoStack;

namespace corvane {

class AppSettings;
class IndexStatus;
class ListPresentation;
class MachinesModel;
class NewSessions;
class RunningSessions;
class OpenSessions;
class PlanUsageWatch;
class SessionBrowserModel;
class SessionEdits;
class SessionRunner;
class SessionStore;
class UserProjects;
class WallClock;
class WindowLayout;
class WindowProjects;
class WindowRecord;
class WindowShells;
class Tabs;

// What the sidebar's views read and drive of one window: its parts and the services they share, filled once
// by the window's assembly. Each view reaches only the members it draws.
struct SidebarModel {
    // Tells `changed` after each change, for as long as `receiver` lives.
    using Watch = std::function<void(QObject* receiver, std::function<void()> changed)>;

    ListPresentation& list;
    Tabs& tabs;
    WindowProjects& projects;
    WindowLayout& layout;
    WindowShells& shells;
    NewSessions& newSessions;
    WindowRecord& record;
    SessionEdits& edits;
    RunningSessions& running;

    OpenSessions& openSessions;
    SessionBrowserModel& browser;
    SessionBrowserModel& projectMembers;
    SessionBrowserModel& archivedProbe;
    UserProjects& userProjects;
    IndexStatus& indexStatus;
    SessionStore& store;
    WallClock& clock;
    QUndoStack& undoStack;
    // None without other computers.
    MachinesModel* machines = nullptr;
    AppSettings* settings = nullptr;
    // None without a plan-usage watch: then the list has no usage card at its foot.
    PlanUsageWatch* planUsage = nullptr;
    // None without a runner, or once it is gone.
    std::function<SessionRunner*()> runner;

    // The window's own.
    std::function<WindowRegistry*()> windows;
    Watch windowsChanged;
    Watch menuStateChanged;
    // The list's filter, as the person's choice.
    std::function<void(const SessionFilter&)> setFilter;
    // The selection when it holds the dragged session and more, else the session's one row.
    std::function<QList<SessionSummary>(const SessionKey&)> sessionsForDrop;
    std::function<void(const QList<SessionSummary>& targets, const WindowRegistry::OpenWindow& openWindow)>
        openInGrid;
    // The context menus of a session and of a folder group.
    std::function<void(QMenu&, const SessionSummary&, const SessionActions::Place&, const MenuReach&)>
        sessionActions;
    std::function<void(QMenu&, const ProjectGroup&, const MenuReach&)> groupActions;
};

} // namespace corvane
