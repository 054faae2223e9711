/*
 * Gathers a window model's parts into the struct the workspace views work with. Most entries are
 * taken once, when the struct is made; the callbacks refer to the model and ask it again on each
 * call.
 */
#include "CorvaneUI/Root/WorkspaceWiring.h"

#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"

namespace corvane {

// `app` has to outlive the result, because the lambdas capture it by reference.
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
        .openSessions = app.openSessions(),
        .browser = app.browser(),
        .indexStatus = app.indexStatus(),
        .clock = app.clock(),
        .machines = app.machines(),
        .settings = app.settings(),
        .runner = [&app] { return app.runner(); },
        .windowsChanged =
            [&app](QObject* receiver, std::function<void()> changed) {
                // The receiver is the connection's context, so the callback ends with it.
                QObject::connect(&app, &AppModel::windowsChanged, receiver, std::move(changed));
            },
        .programCopySource =
            [&app](const ExecutionID& execution) { return app.running().programCopySource(execution); },
        // Read when clicked: a test or the program may replace the window's opener after the views are made.
        .openLink =
            [&app](const QUrl& url) {
                // An opener that is unset makes the click do nothing.
                if (app.openLink) app.openLink(url);
            },
    };
}

} // namespace corvane
