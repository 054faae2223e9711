#include "CorvaneUI/Menus/GroupActions.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Menus/SessionActions.h"
#include "CorvaneUI/Menus/ThemeMenu.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/SessionEdits.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QMenu>
#include <QPointer>

namespace corvane::GroupActions {

namespace {

CommandItem acting(QString title, bool enabled, AppModel& app, std::function<void(AppModel&)> run) {
    const QPointer<AppModel> held(&app);
    return {.title = std::move(title), .enabled = enabled, .action = [held, run = std::move(run)] {
                if (held) run(*held);
            }};
}

// The active projects that have no rule for exactly this folder (their git folders are not compared).
QList<UserProject> projectsLacking(const AppModel& app, const ProjectKey& folder) {
    QList<UserProject> lacking;
    for (const UserProject& project : app.userProjects().active()) {
        bool holds = false;
        for (const ProjectFolderRule& rule : project.folders)
            if (rule.folder.rawValue() == folder.rawValue()) holds = true;
        if (!holds) lacking.append(project);
    }
    return lacking;
}

} // namespace

QList<CommandItem> items(AppModel& app, const ProjectGroup& group, const MenuReach& reach) {
    QList<CommandItem> items;
    const QString name = SessionEdits::groupName(group);
    if (group.project && !group.project->isMissing) {
        const ProjectRef& project = *group.project;
        const MachinesModel* machines = app.machines();
        if (app.runner() && (!project.machine || (machines && machines->shows(project.machine)))) {
            const std::optional<QString> blocked = app.newSessions().newSessionBlockedReason(project);
            items.append(acting(QStringLiteral("New Session in ") + isolated(name) + u'…', !blocked, app,
                                [project](AppModel& model) { model.newSessions().showNewSession(project); }));
            if (blocked) items.append({.title = *blocked, .enabled = false});
        }
        items.append(acting(QStringLiteral("Make Project…"), true, app,
                            [group](AppModel& model) { model.projects().showMakeProject(group); }));
        QList<CommandItem> adding;
        for (const UserProject& target : projectsLacking(app, project.key()))
            adding.append(acting(target.name, true, app, [group, id = target.id](AppModel& model) {
                if (const std::optional<UserProject> now = model.userProjects().project(id))
                    model.projects().showAddFolder(group, *now);
            }));
        if (!adding.isEmpty())
            items.append(
                CommandItem::submenu(QStringLiteral("Add Folder to Project"), true, std::move(adding)));
        items.append(CommandItem::divider());
    }
    if (group.project)
        if (std::optional<CommandItem> themes = ThemeMenu::item(
                ThemeMenu::ProjectScope{group.project->key(), name}, &app, reach.editThemes)) {
            items.append(*themes);
            items.append(CommandItem::divider());
        }
    const QList<SessionSummary> archivable = app.edits().archivableSessions(group);
    if (!archivable.isEmpty()) {
        items.append(
            acting(SessionEdits::bulkTitle(QStringLiteral("Archive"), archivable.size()), true, app,
                   [group](AppModel& model) { model.edits().archiveGroup(group, &model.undoStack()); }));
        qsizetype running = 0;
        for (const SessionSummary& session : group.sessions)
            if (!session.isArchived()) ++running;
        running -= archivable.size();
        if (running > 0) items.append({.title = SessionActions::runningNote(running), .enabled = false});
    }
    const QList<SessionSummary> archived = SessionEdits::archivedSessions(group);
    if (!archived.isEmpty())
        items.append(
            acting(SessionEdits::bulkTitle(QStringLiteral("Unarchive"), archived.size()), true, app,
                   [group](AppModel& model) { model.edits().unarchiveGroup(group, &model.undoStack()); }));
    return items;
}

void fill(QMenu& menu, AppModel& app, const ProjectGroup& group, const MenuReach& reach) {
    menu.setToolTipsVisible(true);
    fillMenu(&menu, items(app, group, reach));
}

} // namespace corvane::GroupActions
