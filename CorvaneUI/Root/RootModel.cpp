/*
 * Gathers the parts of a window's `AppModel` into the plain structs that its views are built from.
 * `rootModel` nests the other three shares: the sidebar's, the workspace's and the menus'. Most
 * fields hand over a part once; the functions beside them ask the model again at each call or pass
 * a request on to it. The shares differ in what they bear: the closures for the sidebar, the
 * workspace and the root capture the model by bare reference and must not be called once it is
 * gone, while those of `MenuParts::of`, save `menuState`, hold a `QPointer` and then do nothing or
 * answer null.
 */
#include "CorvaneUI/Root/RootModel.h"

#include "CorvaneUI/Menus/GroupActions.h"
#include "CorvaneUI/Menus/SessionActions.h"
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/SessionWindow.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QPointer>

// Every share the views take of a window model is filled here: the one file of the views that reads the
// whole model.

namespace corvane {

namespace {

// The sidebar's and the workspace's watches alike.
template <auto signal>
SidebarModel::Watch watch(AppModel& app) {
    // Nothing is connected until the returned function is called. The signal is a template
    // argument, so the closure has to carry only the model, by reference.
    return [&app](QObject* receiver, std::function<void()> changed) {
        // `receiver` is the connection's context object: the connection ends with it or with the
        // model, so `changed` may capture the receiver.
        QObject::connect(&app, signal, receiver, std::move(changed));
    };
}

} // namespace

SidebarModel sidebarModel(AppModel& app) {
    // Designated initializers must keep the order in which the struct declares its fields.
    // `runner` and `windows` are closures so that each call gets the model's present answer
    // instead of the one from this moment.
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
        .planUsage = app.planUsage(),
        .runner = [&app] { return app.runner(); },
        .windows = [&app] { return app.windows(); },
        .windowsChanged = watch<&AppModel::windowsChanged>(app),
        .menuStateChanged = watch<&AppModel::menuStateChanged>(app),
        .setFilter = [&app](const SessionFilter& filter) { app.setFilter(filter); },
        .sessionsForDrop = [&app](const SessionKey& key) { return app.sessionsForDrop(key); },
        .openInGrid =
            [&app](const QList<SessionSummary>& targets, const WindowRegistry::OpenWindow& openWindow) {
                // The registry is looked up at the time of the request; without one the request is
                // dropped silently.
                if (WindowRegistry* windows = app.windows()) windows->openInGrid(targets, app, openWindow);
            },
        .sessionActions =
            [&app](QMenu& menu, const SessionSummary& session, const SessionActions::Place& place,
                   const MenuReach& reach) {
                // The menu parts are made anew for each filling, so they hold what the model
                // returns then, and their closures bring their own guarded handle on the model.
                SessionActions::fill(menu, MenuParts::of(app), session, place, reach);
            },
        .groupActions =
            [&app](QMenu& menu, const ProjectGroup& group, const MenuReach& reach) {
                GroupActions::fill(menu, MenuParts::of(app), group, reach);
            },
    };
}

// A watch's callback takes no arguments, so a value that changes comes as a pair: a listener told
// by `launchFailureChanged` calls `launchFailure` to learn the new value.
WorkspaceModel workspaceModel(AppModel& app) {
    return {
        .tabs = app.tabs(),
        .layout = app.layout(),
        .actions = app.actions(),
        .shells = app.windowShells(),
        .previewing = app.previewing(),
        .finding = app.finding(),
        .list = app.list(),
        .threads = app.threads(),
        .remoteCovers = app.remoteCovers(),
        .running = app.running(),
        .newSessions = app.newSessions(),
        .welcoming = app.welcoming(),
        .windowFiles = app.windowFiles(),
        .windowGit = app.windowGit(),
        .edits = app.edits(),
        .openSessions = app.openSessions(),
        .browser = app.browser(),
        .indexStatus = app.indexStatus(),
        .clock = app.clock(),
        .machines = app.machines(),
        .settings = app.settings(),
        .formatWatch = app.formatWatch(),
        .planUsage = app.planUsage(),
        .runner = [&app] { return app.runner(); },
        .windowsChanged = watch<&AppModel::windowsChanged>(app),
        .menuStateChanged = watch<&AppModel::menuStateChanged>(app),
        .launchFailure = [&app] { return app.launchFailure(); },
        .launchFailureChanged = watch<&AppModel::launchFailureChanged>(app),
        .programCopySource =
            [&app](const ExecutionID& execution) { return app.running().programCopySource(execution); },
        // Read when clicked: a test or the program may replace the window's opener after the views are made.
        .openLink =
            [&app](const QUrl& url) {
                // With no opener set, the click does nothing.
                if (app.openLink) app.openLink(url);
            },
    };
}

RootModel rootModel(AppModel& app) {
    // `start` and `stop` are only wrapped here, not run. Their closures do not check the model,
    // which is why `RootView` tests its own `QPointer` before it calls one. A function left out of
    // this list would be empty, and calling it would throw `std::bad_function_call`.
    return {
        .windowID = app.windowID(),
        .sidebar = sidebarModel(app),
        .workspace = workspaceModel(app),
        .menus = MenuParts::of(app),
        .start = [&app] { app.start(); },
        .stop = [&app] { app.stop(); },
        .windowTitle = [&app] { return app.windowTitle(); },
        .placeCloseShortcut = [&app] { app.placeCloseShortcut(); },
    };
}

// `menuState` returns a reference and so has no answer for a model that is gone: it captures
// `window` bare, and its caller must know that the model is alive. The toolbar calls it while it
// is being made and from the model's own signal.
MenuParts MenuParts::of(AppModel& window) {
    // Each closure below takes a copy of this pointer, which turns null when the model is
    // destroyed, so a menu action triggered late finds null instead of a dangling reference.
    const QPointer<AppModel> held(&window);
    // `window` and `lifetime` are the same object. The second is what the root view watches,
    // through a `QPointer` and the `destroyed` signal, to learn that the first may no longer be
    // used.
    return {
        .window = window,
        .lifetime = window,
        .tabs = window.tabs(),
        .projects = window.projects(),
        .newSessions = window.newSessions(),
        .edits = window.edits(),
        .running = window.running(),
        .actions = window.actions(),
        .list = window.list(),
        .userProjects = window.userProjects(),
        .undoStack = window.undoStack(),
        .layout = window.layout(),
        .previewing = window.previewing(),
        .shells = window.windowShells(),
        .welcoming = window.welcoming(),
        .remoteCovers = window.remoteCovers(),
        .windowFiles = window.windowFiles(),
        .finding = window.finding(),
        .machines = window.machines(),
        .runner = [held] { return held ? held->runner() : nullptr; },
        .windows = [held] { return held ? held->windows() : nullptr; },
        .openInNewWindow =
            [held](const SessionSummary& session, const WindowRegistry::OpenWindow& openWindow) {
                // The registry is passed on as it is, null included; `openInGrid` below has to
                // check it, since it calls a method on it.
                if (held) SessionWindow::open(session, *held, held->windows(), openWindow);
            },
        .openInGrid =
            [held](const QList<SessionSummary>& sessions, const WindowRegistry::OpenWindow& openWindow) {
                if (!held) return;
                if (WindowRegistry* windows = held->windows())
                    windows->openInGrid(sessions, *held, openWindow);
            },
        .menuState = [&window]() -> const MenuState& { return window.menuState(); },
        .watchMenuState =
            [held](QObject* receiver, std::function<void()> changed) {
                // With the model gone, the caller gets an empty connection, which tests false, and
                // `changed` is never called.
                if (!held) return QMetaObject::Connection();
                return QObject::connect(held.data(), &AppModel::menuStateChanged, receiver,
                                        std::move(changed));
            },
    };
}

// A root view made after this call needs `Surroundings::startsModel` false, or its `open()` would
// call `start()` a second time.
void startWindowModel(AppModel& app) {
    app.start();
}

} // namespace corvane
