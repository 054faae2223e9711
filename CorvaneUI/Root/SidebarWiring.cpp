/*
 * Builds the sidebar's model from the application model. Parts are taken once, while the runner,
 * the window registry and the actions go through closures that ask the application on each call.
 * Those closures hold a reference to it, so it must outlive the returned model and its copies.
 */
#include "CorvaneUI/Root/SidebarWiring.h"

#include "CorvaneUI/Menus/GroupActions.h"
#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Menus/SessionActions.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/WindowRegistry.h"

namespace corvane {

namespace {

// The signal is a template argument, so one function serves for both signals.
template <auto signal>
SidebarModel::Watch watch(AppModel& app) {
    return [&app](QObject* receiver, std::function<void()> changed) {
        // The receiver is the connection's context: Qt drops the connection when it is destroyed,
        // so `changed` is not called after that.
        QObject::connect(&app, signal, receiver, std::move(changed));
    };
}

} // namespace

SidebarModel sidebarModel(AppModel& app) {
    // Designated initializers must follow the order in which the struct declares its members.
    return {
        .list = app.list(),
        .tabs = app.tabs(),
        .projects = app.projects(),
        .layout = app.layout(),
        .shells = app.windowShells(),
        .newSessions = app.newSessions(),
        .record = app.record(),
        .edits = app.edits(),
        .running = app.running(),
        .openSessions = app.openSessions(),
        .browser = app.browser(),
        .projectMembers = app.projectMembers(),
        .archivedProbe = app.archivedProbe(),
        .userProjects = app.userProjects(),
        .indexStatus = app.indexStatus(),
        .store = app.store(),
        .clock = app.clock(),
        .undoStack = app.undoStack(),
        .machines = app.machines(),
        .settings = app.settings(),
        .runner = [&app] { return app.runner(); },
        .windows = [&app] { return app.windows(); },
        .windowsChanged = watch<&AppModel::windowsChanged>(app),
        .menuStateChanged = watch<&AppModel::menuStateChanged>(app),
        .setFilter = [&app](const SessionFilter& filter) { app.setFilter(filter); },
        .sessionsForDrop = [&app](const SessionKey& key) { return app.sessionsForDrop(key); },
        .openInGrid =
            [&app](const QList<SessionSummary>& targets, const WindowRegistry::OpenWindow& openWindow) {
                // With no window registry, the request does nothing.
                if (WindowRegistry* windows = app.windows()) windows->openInGrid(targets, app, openWindow);
            },
        .sessionActions =
            [&app](QMenu& menu, const SessionSummary& session, const SessionActions::Place& place,
                   const MenuReach& reach) {
                // The menu parts are gathered as the menu is filled, not when the model is built.
                SessionActions::fill(menu, MenuParts::of(app), session, place, reach);
            },
        .groupActions =
            [&app](QMenu& menu, const ProjectGroup& group, const MenuReach& reach) {
                GroupActions::fill(menu, MenuParts::of(app), group, reach);
            },
    };
}

} // namespace corvane
