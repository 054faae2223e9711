/*
 * Builds the context menu of a project group: starting sessions, making or extending projects,
 * choosing a theme, and archiving or unarchiving in bulk. Items appear only where the group's
 * state gives them something to act on, and their actions work on the parts handed over when
 * chosen, with group and project captured by value. fill puts the result into a QMenu.
 */
#include "CorvaneUI/Menus/GroupActions.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Menus/SessionActions.h"
#include "CorvaneUI/Menus/ThemeMenu.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QMenu>

namespace corvane::GroupActions {

namespace {

// `window` is a reference that belongs to the build call, so `run` must reach the window through
// its argument and never capture `window`.
CommandItem acting(QString title, bool enabled, const MenuParts& window,
                   std::function<void(const MenuParts&)> run) {
    return {.title = std::move(title), .enabled = enabled, .action = window.acting(std::move(run))};
}

// The active projects that have no rule for exactly this folder (their git folders are not compared).
QList<UserProject> projectsLacking(const MenuParts& window, const ProjectKey& folder) {
    QList<UserProject> lacking;
    for (const UserProject& project : window.userProjects.active()) {
        // A project without any folder rules never sets this and so counts as lacking the folder.
        bool holds = false;
        for (const ProjectFolderRule& rule : project.folders)
            if (rule.folder.rawValue() == folder.rawValue()) holds = true;
        if (!holds) lacking.append(project);
    }
    return lacking;
}

} // namespace

QList<CommandItem> items(const MenuParts& window, const ProjectGroup& group, const MenuReach& reach) {
    QList<CommandItem> items;
    const QString name = SessionEdits::groupName(group);
    // A missing project loses the session and folder items, but the theme item further down is
    // still offered for it.
    if (group.project && !group.project->isMissing) {
        const ProjectRef& project = *group.project;
        const MachinesModel* machines = window.machines;
        // A project without a machine passes at once; one with a machine needs a machines model
        // that shows it.
        if (window.runner() && (!project.machine || (machines && machines->shows(project.machine)))) {
            const std::optional<QString> blocked = window.newSessions.newSessionBlockedReason(project);
            items.append(
                acting(QStringLiteral("New Session in ") + isolated(name) + u'…', !blocked, window,
                       [project](const MenuParts& parts) { parts.newSessions.showNewSession(project); }));
            // The reason goes in as a disabled line right below the disabled command, so the user
            // can read why it is unavailable.
            if (blocked) items.append({.title = *blocked, .enabled = false});
        }
        items.append(acting(QStringLiteral("Make Project…"), true, window,
                            [group](const MenuParts& parts) { parts.projects.showMakeProject(group); }));
        QList<CommandItem> adding;
        for (const UserProject& target : projectsLacking(window, project.key()))
            adding.append(acting(target.name, true, window, [group, id = target.id](const MenuParts& parts) {
                // Looked up again by id, because the project may have been changed or removed
                // since the menu was built; if it is gone, nothing happens.
                if (const std::optional<UserProject> now = parts.userProjects.project(id))
                    parts.projects.showAddFolder(group, *now);
            }));
        if (!adding.isEmpty())
            items.append(
                CommandItem::submenu(QStringLiteral("Add Folder to Project"), true, std::move(adding)));
        items.append(CommandItem::divider());
    }
    if (group.project)
        if (std::optional<CommandItem> themes =
                ThemeMenu::item(ThemeMenu::ProjectScope{group.project->key(), name}, &window.running,
                                &window.userProjects, reach.editThemes)) {
            items.append(*themes);
            items.append(CommandItem::divider());
        }
    const QList<SessionSummary> archivable = window.edits.archivableSessions(group);
    if (!archivable.isEmpty()) {
        items.append(
            acting(SessionEdits::bulkTitle(QStringLiteral("Archive"), archivable.size()), true, window,
                   [group](const MenuParts& parts) { parts.edits.archiveGroup(group, &parts.undoStack); }));
        // Counts the unarchived sessions that the archive command leaves out. With 5 sessions, 1
        // archived and 3 archivable, 4 are counted and 4 - 3 = 1 goes into the note; at 0 there is
        // no note.
        qsizetype running = 0;
        for (const SessionSummary& session : group.sessions)
            if (!session.isArchived()) ++running;
        running -= archivable.size();
        if (running > 0) items.append({.title = SessionActions::runningNote(running), .enabled = false});
    }
    // Tested separately from archiving, so a mixed group offers both commands.
    const QList<SessionSummary> archived = SessionEdits::archivedSessions(group);
    if (!archived.isEmpty())
        items.append(
            acting(SessionEdits::bulkTitle(QStringLiteral("Unarchive"), archived.size()), true, window,
                   [group](const MenuParts& parts) { parts.edits.unarchiveGroup(group, &parts.undoStack); }));
    return items;
}

void fill(QMenu& menu, const MenuParts& window, const ProjectGroup& group, const MenuReach& reach) {
    // QMenu does not show the tooltips of its actions unless this is switched on.
    menu.setToolTipsVisible(true);
    fillMenu(&menu, items(window, group, reach));
}

} // namespace corvane::GroupActions
