/*
 * Adapts a window's models to the callbacks that the switcher view works through. host() builds
 * them once, before the base view is constructed, and the view then calls them to read state or to
 * pass a choice on. Callbacks that need the window hold a QPointer to its NewSessions part and
 * test it first, so a panel that outlives the window gets plain fallbacks. The constructor adds
 * the one connection that runs the other way, from the window to the panel's keyboard focus.
 */
#include "CorvaneUI/Workspace/SessionSwitcherPanel.h"

#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Workspace/WorkspaceModel.h"

#include <QDir>

namespace corvane {

QString SessionSwitcherPanel::shownPath(const QString& path, const std::optional<MachineID>& machine,
                                        const QString& home) {
    // The home folder belongs to this computer, so a path on another machine is never shortened,
    // even when it reads the same.
    if (machine || home.isEmpty()) return path;
    if (path == home) return QStringLiteral("~");
    // The slash is part of the test so that a sibling folder does not match: with home "/home/me",
    // "/home/me/src" becomes "~/src" while "/home/me2" stays whole.
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

// app is captured by value, but its parts live in the window, so the copy does not keep them
// alive. Each use of them has to come after the test of the window pointer.
SessionSwitcherView::Host SessionSwitcherPanel::host(const WorkspaceModel& app) {
    // The window's parts go together; the switcher's stands for them.
    const QPointer<NewSessions> window(&app.newSessions);
    // Read once and captured, so the two path callbacks need neither the window nor another
    // lookup.
    const QString home = QDir::homePath();
    Host host;
    host.isVisible = [window, app] { return window && app.newSessions.switcherVisible(); };
    host.hide = [window, app] {
        if (window) app.newSessions.setSwitcherVisible(false);
    };
    host.openSelection = [window, app](bool resuming) {
        if (window) app.newSessions.openSwitcherSelection(resuming);
    };
    host.choose = [window, app](const SearchHit& hit, bool resuming) {
        if (window) app.newSessions.chooseHit(hit, resuming);
    };
    host.chooseArtifact = [window, app](const ArtifactHit& hit, bool opening) {
        if (window) app.newSessions.chooseArtifact(hit, opening);
    };
    host.chooseFolder = [window, app](const FolderChoice& choice, bool making) {
        if (window) app.newSessions.chooseFolder(choice, making);
    };
    host.shownPath = [home](const ProjectRef& folder) {
        return shownPath(folder.path, folder.machine, home);
    };
    host.shownChoicePath = [home](const FolderChoice& choice) {
        // A session choice may lack a path of its own and then shows its hit's project path; the
        // hit also tells the machine. Other choices carry no machine here and are shortened as
        // local paths.
        if (choice.kind() == FolderChoice::Kind::sessions && choice.hit())
            return shownPath(choice.path().value_or(choice.hit()->project.path),
                             choice.hit()->project.machine, home);
        return shownPath(choice.path().value_or(QString()), std::nullopt, home);
    };
    // Gives the unshortened path, with the machine's name before it when there is a badge, as in
    // "laptop: /srv/app".
    host.fullPath = [window, app](const ProjectRef& folder) {
        const std::optional<MachineBadge> badge =
            window ? app.list.machineBadge(folder.machine) : std::nullopt;
        return badge ? badge->name + QStringLiteral(": ") + folder.path : folder.path;
    };
    host.machineBadge = [window,
                         app](const std::optional<MachineID>& machine) -> std::optional<MachineBadge> {
        if (!window) return std::nullopt;
        return app.list.machineBadge(machine);
    };
    host.sessionRow = [window, app](const SearchHit& hit) {
        SessionRowView::Inputs inputs{.session = hit.summary};
        if (!window) return inputs;
        inputs.isRunning = app.running.isRunning(hit.summary);
        // Without a runner these fields keep their defaults, while the running flag, the badge and
        // the help still come from the window's other parts.
        if (const SessionRunner* runner = app.runner()) {
            inputs.activity = runner->activity(hit.summary);
            inputs.hasUnreadTurn = runner->hasUnreadTurn(hit.summary);
            inputs.isRunningElsewhere = runner->isRunningElsewhere(hit.summary);
            // Either doubt is enough: the row shows one unknown state for both.
            inputs.isRunningStateUnknown =
                runner->isRunningStateUnknown(hit.summary) || runner->isOwnStateUnknown(hit.summary);
        }
        inputs.machine = app.list.machineBadge(hit.summary.machine());
        inputs.help = app.list.rowHelp(hit.summary);
        return inputs;
    };
    host.isRunning = [window, app](const SessionSummary& summary) {
        return window && app.running.isRunning(summary);
    };
    host.canStartIn = [window, app](const ProjectRef& folder) {
        // A folder that is missing, or a window without a runner, rules out a start on any
        // machine; only then does the machine matter. No machine means this computer, and another
        // one has to be shown by the machines model.
        if (!window || folder.isMissing || !app.runner()) return false;
        if (!folder.machine) return true;
        return app.machines && app.machines->shows(folder.machine);
    };
    host.now = [window, app] { return window ? app.clock.now() : Date::now(); };
    return host;
}

SessionSwitcherPanel::SessionSwitcherPanel(const WorkspaceModel& app, QWidget* parent)
    : SessionSwitcherView(app.newSessions.switcher(), host(app), parent) {
    // A hidden panel ignores the request, so it cannot pull the keyboard away from what is on
    // screen.
    connect(&app.newSessions, &NewSessions::focusSwitcherTokenChanged, this, [this] {
        if (isVisible()) takeKeyboard();
    });
}

} // namespace corvane
