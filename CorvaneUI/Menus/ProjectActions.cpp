#include "CorvaneUI/Menus/ProjectActions.h"

#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Menus/ThemeMenu.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QMenu>
#include <QPointer>

namespace corvane::ProjectActions {

namespace {

CommandItem projectItem(QString title, AppModel& app, std::function<void(AppModel&)> run) {
    const QPointer<AppModel> held(&app);
    return {.title = std::move(title), .enabled = true, .action = [held, run = std::move(run)] {
                if (held) run(*held);
            }};
}

} // namespace

QList<CommandItem> items(AppModel& app, const UserProject& project, const MenuReach& reach) {
    const UserProjectID id = project.id;
    QList<CommandItem> items;
    if (!project.isArchived() && app.runner()) {
        items.append(
            projectItem(QStringLiteral("New Session in ") + isolated(project.name) + u'…', app,
                        [project](AppModel& model) { model.newSessions().showNewSession(project); }));
        items.append(CommandItem::divider());
    }
    items.append(projectItem(QStringLiteral("Rename…"), app,
                             [project](AppModel& model) { model.projects().showRename(project); }));
    if (std::optional<CommandItem> themes =
            ThemeMenu::item(ThemeMenu::UserProjectScope{id, project.name}, &app, reach.editThemes))
        items.append(*themes);
    items.append(CommandItem::divider());

    if (!project.folders.isEmpty()) {
        QList<CommandItem> folders;
        for (const ProjectFolderRule& rule : project.folders)
            folders.append(projectItem(QStringLiteral("Stop Adding from “") +
                                           isolated(WindowProjects::folderName(rule.folder)) +
                                           QStringLiteral("”"),
                                       app, [folder = rule.folder, id](AppModel& model) {
                                           model.projects().removeFolder(folder, id, &model.undoStack());
                                       }));
        folders.append({.title = QStringLiteral("Sessions already in ") + isolated(project.name) +
                                 QStringLiteral(" stay in it."),
                        .enabled = false});
        items.append(CommandItem::submenu(foldersTitle, true, std::move(folders)));
    }
    items.append(projectItem(QStringLiteral("Add Folder…"), app,
                             [project](AppModel& model) { model.projects().chooseFolder(project); }));
    CommandItem folding = projectItem(QStringLiteral("Fold Older Sessions"), app,
                                      [folds = project.foldsOlderSessions, id](AppModel& model) {
                                          model.projects().setFoldsOlderSessions(!folds, id);
                                      });
    folding.checked = project.foldsOlderSessions;
    folding.isSwitch = true;
    items.append(std::move(folding));
    items.append(CommandItem::divider());

    if (project.isArchived())
        items.append(projectItem(QStringLiteral("Unarchive"), app, [id](AppModel& model) {
            model.projects().requestUnarchive(id, &model.undoStack());
        }));
    else
        items.append(projectItem(QStringLiteral("Archive"), app, [id](AppModel& model) {
            model.projects().archiveProject(id, &model.undoStack());
        }));
    items.append(projectItem(QStringLiteral("Delete…"), app,
                             [project](AppModel& model) { model.projects().setProjectDeletion(project); }));
    return items;
}

void fill(QMenu& menu, AppModel& app, const UserProject& project, const MenuReach& reach) {
    menu.setToolTipsVisible(true);
    fillMenu(&menu, items(app, project, reach));
}

} // namespace corvane::ProjectActions
