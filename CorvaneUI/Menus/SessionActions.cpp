#include "CorvaneUI/Menus/SessionActions.h"

#include "CorvaneUI/Files/FolderReveal.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Menus/ProjectsMenu.h"
#include "CorvaneUI/Menus/ThemeMenu.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"
#include "CorvaneUI/Window/SessionWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>

namespace corvane::SessionActions {

namespace {

// An item that calls `run` on the window model while it lives.
CommandItem acting(QString title, bool enabled, AppModel& app, std::function<void(AppModel&)> run,
                   QString help = {}) {
    const QPointer<AppModel> held(&app);
    return {.title = std::move(title),
            .enabled = enabled,
            .help = std::move(help),
            .action = [held, run = std::move(run)] {
                if (held) run(*held);
            }};
}

// A line under an item that says why, or what stays; it cannot be chosen.
CommandItem note(QString text) {
    return {.title = std::move(text), .enabled = false};
}

// The folder's computer is this one, or one the window shows.
bool reachesFolder(const AppModel& app, const ProjectRef& project) {
    if (!project.machine) return true;
    const MachinesModel* machines = app.machines();
    return machines && machines->shows(project.machine);
}

void putOnClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace

QString runningNote(qsizetype running) {
    if (running == 1) return QStringLiteral("1 running session stays on the list");
    return QString::number(running) + QStringLiteral(" running sessions stay on the list");
}

QList<SessionSummary> targets(const AppModel& app, const SessionSummary& session, bool honoursSelection) {
    if (honoursSelection) {
        const QSet<SessionKey> selected = app.tabs().listSelection();
        if (selected.size() > 1 && selected.contains(session.key())) return app.tabs().selectedSessions();
    }
    return {session};
}

QList<CommandItem> items(AppModel& app, const SessionSummary& session, const Place& place,
                         const MenuReach& reach) {
    const QList<SessionSummary> chosen = targets(app, session, place.honoursSelection);
    if (chosen.size() < 2) return single(app, session, place, reach);
    return bulk(app, chosen);
}

QList<CommandItem> single(AppModel& app, const SessionSummary& session, const Place& place,
                          const MenuReach& reach) {
    QList<CommandItem> items;
    const WindowRegistry::OpenWindow openWindow = reach.openWindow;

    items.append(acting(
        SessionWindow::openTitle, bool(openWindow), app,
        [session, openWindow](AppModel& model) {
            SessionWindow::open(session, model, model.windows(), openWindow);
        },
        openHelp));
    if (place.offersGrid)
        items.append(acting(
            QStringLiteral("Open in Grid"), app.windows() && openWindow, app,
            [session, openWindow](AppModel& model) {
                if (WindowRegistry* windows = model.windows())
                    windows->openInGrid({session}, model, openWindow);
            },
            gridHelp));
    const std::optional<ProjectRef>& project = session.project();
    if (project && !project->isMissing && app.runner() && reachesFolder(app, *project)) {
        const std::optional<QString> blocked = app.newSessions().newSessionBlockedReason(*project);
        items.append(
            acting(QStringLiteral("New Session in This Folder…"), !blocked, app,
                   [folder = *project](AppModel& model) { model.newSessions().showNewSession(folder); }));
        if (blocked) items.append(note(*blocked));
    }
    items.append(CommandItem::divider());

    items.append(acting(QStringLiteral("Rename…"), true, app,
                        [session](AppModel& model) { model.edits().setRenamingSession(session); }));
    if (session.displayNameSource() == SessionSummary::DisplayNameSource::userEntered)
        items.append(acting(QStringLiteral("Use the Automatic Name"), true, app,
                            [session](AppModel& model) { model.edits().rename(session, std::nullopt); }));
    const bool pinned = session.isPinned();
    items.append(acting(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), true, app,
                        [session, pinned](AppModel& model) { model.edits().setPinned(!pinned, session); }));
    const bool running = app.running().isRunning(session);
    if (session.isArchived())
        items.append(acting(QStringLiteral("Unarchive"), true, app, [session](AppModel& model) {
            model.edits().unarchiveSessions({session}, &model.undoStack());
        }));
    else
        items.append(acting(QStringLiteral("Archive"), !running, app, [session](AppModel& model) {
            model.edits().archiveSessions({session}, &model.undoStack());
        }));
    if (place.inProject && session.userProjects().contains(place.inProject->id))
        items.append(acting(QStringLiteral("Remove from ") + isolated(place.inProject->name), true, app,
                            [session, id = place.inProject->id](AppModel& model) {
                                model.projects().setMembership(false, {session}, id, &model.undoStack());
                            }));
    items.append(ProjectsMenu::item(app, {session}));
    if (std::optional<CommandItem> themes =
            ThemeMenu::item(ThemeMenu::SessionScope{session}, &app, reach.editThemes))
        items.append(*themes);
    items.append(CommandItem::divider());

    if (running) {
        items.append(acting(QStringLiteral("Restart Process"), app.actions().canRestart(session), app,
                            [session](AppModel& model) { model.actions().restart(session); }));
        items.append(acting(QStringLiteral("Stop Process…"), app.actions().canStop(session), app,
                            [session](AppModel& model) { model.actions().setStoppingSession(session); }));
    } else {
        const SessionRunner* runner = app.runner();
        const bool blocked = runner && runner->resumeBlockedReason(session).has_value();
        items.append(acting(QStringLiteral("Resume"), !blocked, app,
                            [session](AppModel& model) { model.actions().resume(session); }));
    }
    items.append(CommandItem::divider());

    if (const std::optional<QString>& folder = session.workingDirectory()) {
        if (session.machine()) {
            items.append(acting(QStringLiteral("Copy Folder Path"), true, app,
                                [session](AppModel& model) { model.list().copyFolderPath(session); }));
        } else {
            const auto reveal = reach.revealFolder ? reach.revealFolder : std::function(FolderReveal::show);
            items.append({.title = QStringLiteral("Reveal Folder in the File Manager"),
                          .enabled = true,
                          .action = [reveal, folder = *folder] { reveal(folder); }});
        }
    }
    if ((project && project->isMissing) || session.availability() == SessionAvailability::folderMissing)
        items.append(acting(QStringLiteral("Locate Folder…"), true, app,
                            [session](AppModel& model) { model.newSessions().locateFolder(session); }));
    items.append({.title = QStringLiteral("Copy Session ID"),
                  .enabled = true,
                  .action = [identifier = session.key().identifier()] { putOnClipboard(identifier); }});
    if (app.edits().attachCommand(session))
        items.append(acting(
            QStringLiteral("Copy Attach Command"), true, app,
            [session](AppModel& model) { model.edits().copyAttachCommand(session); }, attachHelp));
    return items;
}

QList<CommandItem> bulk(AppModel& app, const QList<SessionSummary>& sessions) {
    QList<SessionSummary> unpinned;
    QList<SessionSummary> archivable;
    QList<SessionSummary> archived;
    for (const SessionSummary& session : sessions) {
        if (!session.isPinned()) unpinned.append(session);
        if (session.isArchived())
            archived.append(session);
        else if (app.edits().canArchive(session))
            archivable.append(session);
    }
    const qsizetype running = sessions.size() - archivable.size() - archived.size();

    QList<CommandItem> items;
    if (!unpinned.isEmpty())
        items.append(acting(SessionEdits::bulkTitle(QStringLiteral("Pin"), unpinned.size()), true, app,
                            [unpinned](AppModel& model) { model.edits().setPinned(true, unpinned); }));
    else
        items.append(acting(SessionEdits::bulkTitle(QStringLiteral("Unpin"), sessions.size()), true, app,
                            [sessions](AppModel& model) { model.edits().setPinned(false, sessions); }));
    items.append(ProjectsMenu::item(app, sessions));
    items.append(CommandItem::divider());
    if (!archivable.isEmpty()) {
        items.append(acting(SessionEdits::bulkTitle(QStringLiteral("Archive"), archivable.size()), true, app,
                            [archivable](AppModel& model) {
                                model.edits().archiveSessions(archivable, &model.undoStack());
                            }));
        if (running > 0) items.append(note(runningNote(running)));
    }
    if (!archived.isEmpty())
        items.append(acting(
            SessionEdits::bulkTitle(QStringLiteral("Unarchive"), archived.size()), true, app,
            [archived](AppModel& model) { model.edits().unarchiveSessions(archived, &model.undoStack()); }));
    return items;
}

void fill(QMenu& menu, AppModel& app, const SessionSummary& session, const Place& place,
          const MenuReach& reach) {
    menu.setToolTipsVisible(true);
    fillMenu(&menu, items(app, session, place, reach));
}

} // namespace corvane::SessionActions
