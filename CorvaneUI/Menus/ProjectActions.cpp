/*
 * Builds a project's context menu as a list of CommandItem values, which fill then turns into
 * entries of a QMenu. Each action made here is wrapped by MenuParts::acting, so it does nothing
 * once the window's model is gone. The labels, the archive state and the folding state come from
 * the project passed in and don't follow later changes. Where an operation needs no more than the
 * project's id, the lambda captures the id; the operations that take a whole project get the copy.
 */
#include "CorvaneUI/Menus/ProjectActions.h"

#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Menus/ThemeMenu.h"
#include "CorvaneUI/Window/Model/NewSessions.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QMenu>

namespace corvane::ProjectActions {

namespace {

CommandItem projectItem(QString title, const MenuParts& window, std::function<void(const MenuParts&)> run) {
    return {.title = std::move(title), .enabled = true, .action = window.acting(std::move(run))};
}

} // namespace

QList<CommandItem> items(const MenuParts& window, const UserProject& project, const MenuReach& reach) {
    const UserProjectID id = project.id;
    QList<CommandItem> items;
    // An archived project offers no new session, and neither does a window without a runner; the
    // divider goes with the item, so the menu never opens with a stray line.
    if (!project.isArchived() && window.runner()) {
        items.append(
            projectItem(QStringLiteral("New Session in ") + isolated(project.name) + u'…', window,
                        [project](const MenuParts& parts) { parts.newSessions.showNewSession(project); }));
        items.append(CommandItem::divider());
    }
    items.append(projectItem(QStringLiteral("Rename…"), window,
                             [project](const MenuParts& parts) { parts.projects.showRename(project); }));
    // ThemeMenu::item returns nothing when there is no theme model, and the submenu is then left
    // out.
    if (std::optional<CommandItem> themes =
            ThemeMenu::item(ThemeMenu::UserProjectScope{id, project.name}, &window.running,
                            &window.userProjects, reach.editThemes))
        items.append(*themes);
    items.append(CommandItem::divider());

    if (!project.folders.isEmpty()) {
        QList<CommandItem> folders;
        for (const ProjectFolderRule& rule : project.folders)
            folders.append(projectItem(QStringLiteral("Stop Adding from “") +
                                           isolated(WindowProjects::folderName(rule.folder)) +
                                           QStringLiteral("”"),
                                       window, [folder = rule.folder, id](const MenuParts& parts) {
                                           parts.projects.removeFolder(folder, id, &parts.undoStack);
                                       }));
        // This closing line is disabled and has no action: it tells that removing a folder rule
        // leaves the project's existing sessions where they are.
        folders.append({.title = QStringLiteral("Sessions already in ") + isolated(project.name) +
                                 QStringLiteral(" stay in it."),
                        .enabled = false});
        items.append(CommandItem::submenu(foldersTitle, true, std::move(folders)));
    }
    items.append(projectItem(QStringLiteral("Add Folder…"), window,
                             [project](const MenuParts& parts) { parts.projects.chooseFolder(project); }));
    // The value to send is fixed when the menu is built: a project that folds now shows a checked
    // switch, and choosing it sends false.
    CommandItem folding = projectItem(QStringLiteral("Fold Older Sessions"), window,
                                      [folds = project.foldsOlderSessions, id](const MenuParts& parts) {
                                          parts.projects.setFoldsOlderSessions(!folds, id);
                                      });
    folding.checked = project.foldsOlderSessions;
    folding.isSwitch = true;
    items.append(std::move(folding));
    items.append(CommandItem::divider());

    if (project.isArchived())
        items.append(projectItem(QStringLiteral("Unarchive"), window, [id](const MenuParts& parts) {
            parts.projects.requestUnarchive(id, &parts.undoStack);
        }));
    else
        items.append(projectItem(QStringLiteral("Archive"), window, [id](const MenuParts& parts) {
            parts.projects.archiveProject(id, &parts.undoStack);
        }));
    // Deleting goes through setProjectDeletion with the project itself and, unlike archiving, is
    // handed no undo stack here.
    items.append(projectItem(QStringLiteral("Delete…"), window, [project](const MenuParts& parts) {
        parts.projects.setProjectDeletion(project);
    }));
    return items;
}

void fill(QMenu& menu, const MenuParts& window, const UserProject& project, const MenuReach& reach) {
    // QMenu hides the tooltips of its actions unless this is switched on.
    menu.setToolTipsVisible(true);
    fillMenu(&menu, items(window, project, reach));
}

} // namespace corvane::ProjectActions
