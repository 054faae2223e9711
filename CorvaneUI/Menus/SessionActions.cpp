/*
 * Decides which sessions a context menu concerns and builds its items. The items function asks
 * targets for the sessions, then hands over to single for one session or to bulk for two or more;
 * fill puts the result into a QMenu. Titles, enabled states and the choice of items are settled
 * while the menu is built, and the actions work later on captured copies of the sessions. Actions
 * that need the window go through MenuParts::acting and do nothing after its model is gone, while
 * revealing a folder and copying an ID need no window parts and skip that guard.
 */
#include "CorvaneUI/Menus/SessionActions.h"

#include "CorvaneUI/Files/FolderReveal.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Menus/ProjectsMenu.h"
#include "CorvaneUI/Menus/ThemeMenu.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"
#include "CorvaneUI/Window/SessionWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace corvane::SessionActions {

namespace {

// An item that calls `run` on the window's parts while they live.
CommandItem acting(QString title, bool enabled, const MenuParts& window,
                   std::function<void(const MenuParts&)> run, QString help = {}) {
    return {.title = std::move(title),
            .enabled = enabled,
            .help = std::move(help),
            .action = window.acting(std::move(run))};
}

// A line under an item that says why, or what stays; it cannot be chosen.
CommandItem note(QString text) {
    return {.title = std::move(text), .enabled = false};
}

// The folder's computer is this one, or one the window shows.
bool reachesFolder(const MenuParts& window, const ProjectRef& project) {
    if (!project.machine) return true;
    // A window without other computers has no machines model, so a folder on another machine then
    // counts as out of reach.
    const MachinesModel* machines = window.machines;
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

QList<SessionSummary> targets(const MenuParts& window, const SessionSummary& session, bool honoursSelection) {
    if (honoursSelection) {
        // The selection counts only if the clicked session is part of it. With A and B selected, a
        // menu on A covers both, while a menu on C covers C alone.
        const QSet<SessionKey> selected = window.tabs.listSelection();
        if (selected.size() > 1 && selected.contains(session.key())) return window.tabs.selectedSessions();
    }
    return {session};
}

QList<CommandItem> items(const MenuParts& window, const SessionSummary& session, const Place& place,
                         const MenuReach& reach) {
    const QList<SessionSummary> chosen = targets(window, session, place.honoursSelection);
    // The selection can hold more keys than the list draws sessions, so the size is tested again
    // here. With fewer than two drawn, the menu falls back to the clicked session, not to whatever
    // selectedSessions returned.
    if (chosen.size() < 2) return single(window, session, place, reach);
    return bulk(window, chosen);
}

QList<CommandItem> single(const MenuParts& window, const SessionSummary& session, const Place& place,
                          const MenuReach& reach) {
    QList<CommandItem> items;
    // Copied so that the lambdas below own the function: reach is a reference and may be gone by
    // the time an item is chosen.
    const WindowRegistry::OpenWindow openWindow = reach.openWindow;

    items.append(acting(
        SessionWindow::openTitle, bool(openWindow), window,
        [session, openWindow](const MenuParts& parts) { parts.openInNewWindow(session, openWindow); },
        openHelp));
    // The place decides whether the grid item appears at all; the window's registry and an open
    // function decide whether it can be chosen.
    if (place.offersGrid)
        items.append(acting(
            QStringLiteral("Open in Grid"), window.windows() && openWindow, window,
            [session, openWindow](const MenuParts& parts) { parts.openInGrid({session}, openWindow); },
            gridHelp));
    const std::optional<ProjectRef>& project = session.project();
    // The item is left out when the folder is missing, there is no runner or the folder's computer
    // is out of reach. A mere block keeps it visible but disabled, with the reason on a line
    // below.
    if (project && !project->isMissing && window.runner() && reachesFolder(window, *project)) {
        const std::optional<QString> blocked = window.newSessions.newSessionBlockedReason(*project);
        items.append(acting(
            QStringLiteral("New Session in This Folder…"), !blocked, window,
            [folder = *project](const MenuParts& parts) { parts.newSessions.showNewSession(folder); }));
        if (blocked) items.append(note(*blocked));
    }
    items.append(CommandItem::divider());

    items.append(acting(QStringLiteral("Rename…"), true, window,
                        [session](const MenuParts& parts) { parts.edits.setRenamingSession(session); }));
    // The item appears only for a name the user entered. Passing no name to rename is what asks
    // for the automatic one.
    if (session.displayNameSource() == SessionSummary::DisplayNameSource::userEntered)
        items.append(
            acting(QStringLiteral("Use the Automatic Name"), true, window,
                   [session](const MenuParts& parts) { parts.edits.rename(session, std::nullopt); }));
    // Title and action share this one reading, so the item does what its title says even if the
    // pin changes while the menu is open.
    const bool pinned = session.isPinned();
    items.append(
        acting(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), true, window,
               [session, pinned](const MenuParts& parts) { parts.edits.setPinned(!pinned, session); }));
    // Read once for two decisions: a running session can't be archived from here, and further down
    // it gets the restart and stop items in place of Resume.
    const bool running = window.running.isRunning(session);
    // The archived state is tested first, so an archived session can be unarchived whether or not
    // it is running.
    if (session.isArchived())
        items.append(acting(QStringLiteral("Unarchive"), true, window, [session](const MenuParts& parts) {
            parts.edits.unarchiveSessions({session}, &parts.undoStack);
        }));
    else
        items.append(acting(QStringLiteral("Archive"), !running, window, [session](const MenuParts& parts) {
            parts.edits.archiveSessions({session}, &parts.undoStack);
        }));
    // The row's project may no longer contain the session, so membership is checked before
    // offering to take it out.
    if (place.inProject && session.userProjects().contains(place.inProject->id))
        items.append(acting(QStringLiteral("Remove from ") + isolated(place.inProject->name), true, window,
                            [session, id = place.inProject->id](const MenuParts& parts) {
                                parts.projects.setMembership(false, {session}, id, &parts.undoStack);
                            }));
    items.append(ProjectsMenu::item(window, {session}));
    if (std::optional<CommandItem> themes = ThemeMenu::item(ThemeMenu::SessionScope{session}, &window.running,
                                                            &window.userProjects, reach.editThemes))
        items.append(*themes);
    items.append(CommandItem::divider());

    if (running) {
        items.append(acting(QStringLiteral("Restart Process"), window.actions.canRestart(session), window,
                            [session](const MenuParts& parts) { parts.actions.restart(session); }));
        items.append(
            acting(QStringLiteral("Stop Process…"), window.actions.canStop(session), window,
                   [session](const MenuParts& parts) { parts.actions.setStoppingSession(session); }));
    } else {
        const SessionRunner* runner = window.runner();
        // The runner is asked for a reason only if there is one; without a runner nothing counts
        // as blocking and Resume stays enabled.
        const bool blocked = runner && runner->resumeBlockedReason(session).has_value();
        items.append(acting(QStringLiteral("Resume"), !blocked, window,
                            [session](const MenuParts& parts) { parts.actions.resume(session); }));
    }
    items.append(CommandItem::divider());

    if (const std::optional<QString>& folder = session.workingDirectory()) {
        // A folder on another machine isn't in this computer's file system, so its path is offered
        // for copying instead of being shown in the file manager.
        if (session.machine()) {
            items.append(acting(QStringLiteral("Copy Folder Path"), true, window,
                                [session](const MenuParts& parts) { parts.list.copyFolderPath(session); }));
        } else {
            // The caller's function wins if it is set; otherwise FolderReveal::show is used. The
            // choice is stored by value in the action and so outlives reach.
            const auto reveal = reach.revealFolder ? reach.revealFolder : std::function(FolderReveal::show);
            items.append({.title = QStringLiteral("Reveal Folder in the File Manager"),
                          .enabled = true,
                          .action = [reveal, folder = *folder] { reveal(folder); }});
        }
    }
    // Either sign is enough: the project's folder is marked missing, or the session itself reports
    // its folder missing, which also covers a session without a project.
    if ((project && project->isMissing) || session.availability() == SessionAvailability::folderMissing)
        items.append(acting(QStringLiteral("Locate Folder…"), true, window,
                            [session](const MenuParts& parts) { parts.newSessions.locateFolder(session); }));
    // The identifier is taken out now, so the action needs neither the session nor the window
    // later.
    items.append({.title = QStringLiteral("Copy Session ID"),
                  .enabled = true,
                  .action = [identifier = session.key().identifier()] { putOnClipboard(identifier); }});
    // The command is asked for here just to learn whether there is one; the action leaves the
    // copying to SessionEdits.
    if (window.edits.attachCommand(session))
        items.append(acting(
            QStringLiteral("Copy Attach Command"), true, window,
            [session](const MenuParts& parts) { parts.edits.copyAttachCommand(session); }, attachHelp));
    return items;
}

QList<CommandItem> bulk(const MenuParts& window, const QList<SessionSummary>& sessions) {
    QList<SessionSummary> unpinned;
    QList<SessionSummary> archivable;
    QList<SessionSummary> archived;
    // Pinning and archiving are sorted separately: one session can be in unpinned and also in
    // archivable or archived, but never in both of the last two.
    for (const SessionSummary& session : sessions) {
        if (!session.isPinned()) unpinned.append(session);
        if (session.isArchived())
            archived.append(session);
        else if (window.edits.canArchive(session))
            archivable.append(session);
    }
    // Whatever is neither archived nor archivable is counted as running. Of five sessions with two
    // archivable and one archived, two remain. This holds as long as canArchive refuses running
    // sessions and no others.
    const qsizetype running = sessions.size() - archivable.size() - archived.size();

    QList<CommandItem> items;
    // One unpinned session is enough to offer pinning, and the action and count cover just the
    // unpinned ones: three sessions with one pinned give a count of two. Unpinning is offered once
    // all are pinned.
    if (!unpinned.isEmpty())
        items.append(acting(SessionEdits::bulkTitle(QStringLiteral("Pin"), unpinned.size()), true, window,
                            [unpinned](const MenuParts& parts) { parts.edits.setPinned(true, unpinned); }));
    else
        items.append(acting(SessionEdits::bulkTitle(QStringLiteral("Unpin"), sessions.size()), true, window,
                            [sessions](const MenuParts& parts) { parts.edits.setPinned(false, sessions); }));
    items.append(ProjectsMenu::item(window, sessions));
    items.append(CommandItem::divider());
    if (!archivable.isEmpty()) {
        items.append(acting(SessionEdits::bulkTitle(QStringLiteral("Archive"), archivable.size()), true,
                            window, [archivable](const MenuParts& parts) {
                                parts.edits.archiveSessions(archivable, &parts.undoStack);
                            }));
        // The note explains why the archive count is smaller than the selection, so it appears
        // only under that item. If nothing can be archived, both are left out.
        if (running > 0) items.append(note(runningNote(running)));
    }
    // A mixed selection gets both items, each acting on its own share of the sessions.
    if (!archived.isEmpty())
        items.append(acting(SessionEdits::bulkTitle(QStringLiteral("Unarchive"), archived.size()), true,
                            window, [archived](const MenuParts& parts) {
                                parts.edits.unarchiveSessions(archived, &parts.undoStack);
                            }));
    return items;
}

void fill(QMenu& menu, const MenuParts& window, const SessionSummary& session, const Place& place,
          const MenuReach& reach) {
    // The help texts passed to the items can show as tooltips only with this on, since QMenu hides
    // them by default.
    menu.setToolTipsVisible(true);
    fillMenu(&menu, items(window, session, place, reach));
}

} // namespace corvane::SessionActions
