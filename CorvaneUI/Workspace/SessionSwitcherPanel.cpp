#include "CorvaneUI/Workspace/SessionSwitcherPanel.h"

#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Switcher/SessionSwitcherModel.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <QDir>

namespace corvane {

QString SessionSwitcherPanel::shownPath(const QString& path, const std::optional<MachineID>& machine,
                                        const QString& home) {
    if (machine || home.isEmpty()) return path;
    if (path == home) return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/'))) return QStringLiteral("~") + path.mid(home.size());
    return path;
}

SessionSwitcherView::Host SessionSwitcherPanel::host(AppModel& app) {
    const QPointer<AppModel> window(&app);
    const QString home = QDir::homePath();
    Host host;
    host.isVisible = [window] { return window && window->newSessions().switcherVisible(); };
    host.hide = [window] {
        if (window) window->newSessions().setSwitcherVisible(false);
    };
    host.openSelection = [window](bool resuming) {
        if (window) window->newSessions().openSwitcherSelection(resuming);
    };
    host.choose = [window](const SessionSummary& summary, bool resuming) {
        if (window) window->tabs().choose(summary, resuming);
    };
    host.chooseArtifact = [window](const ArtifactHit& hit, bool opening) {
        if (window) window->newSessions().chooseArtifact(hit, opening);
    };
    host.chooseFolder = [window](const FolderChoice& choice, bool making) {
        if (window) window->newSessions().chooseFolder(choice, making);
    };
    host.shownPath = [home](const ProjectRef& folder) {
        return shownPath(folder.path, folder.machine, home);
    };
    host.shownChoicePath = [home](const FolderChoice& choice) {
        if (choice.kind() == FolderChoice::Kind::sessions && choice.hit())
            return shownPath(choice.path().value_or(choice.hit()->project.path),
                             choice.hit()->project.machine, home);
        return shownPath(choice.path().value_or(QString()), std::nullopt, home);
    };
    host.fullPath = [window](const ProjectRef& folder) {
        const std::optional<MachineBadge> badge =
            window ? window->list().machineBadge(folder.machine) : std::nullopt;
        return badge ? badge->name + QStringLiteral(": ") + folder.path : folder.path;
    };
    host.machineBadge = [window](const std::optional<MachineID>& machine) -> std::optional<MachineBadge> {
        if (!window) return std::nullopt;
        return window->list().machineBadge(machine);
    };
    host.sessionRow = [window](const SearchHit& hit) {
        SessionRowView::Inputs inputs{.session = hit.summary};
        if (!window) return inputs;
        inputs.isRunning = window->running().isRunning(hit.summary);
        if (const SessionRunner* runner = window->runner()) {
            inputs.activity = runner->activity(hit.summary);
            inputs.hasUnreadTurn = runner->hasUnreadTurn(hit.summary);
            inputs.isRunningElsewhere = runner->isRunningElsewhere(hit.summary);
            inputs.isRunningStateUnknown =
                runner->isRunningStateUnknown(hit.summary) || runner->isOwnStateUnknown(hit.summary);
        }
        inputs.machine = window->list().machineBadge(hit.summary.machine());
        inputs.help = window->list().rowHelp(hit.summary);
        return inputs;
    };
    host.isRunning = [window](const SessionSummary& summary) {
        return window && window->running().isRunning(summary);
    };
    host.canStartIn = [window](const ProjectRef& folder) {
        if (!window || folder.isMissing || !window->runner()) return false;
        if (!folder.machine) return true;
        return window->machines() && window->machines()->shows(folder.machine);
    };
    host.now = [window] { return window ? window->clock().now() : Date::now(); };
    return host;
}

SessionSwitcherPanel::SessionSwitcherPanel(AppModel& app, QWidget* parent)
    : SessionSwitcherView(app.newSessions().switcher(), host(app), parent) {
    connect(&app.newSessions(), &NewSessions::focusSwitcherTokenChanged, this, [this] {
        if (isVisible()) takeKeyboard();
    });
}

} // namespace corvane
