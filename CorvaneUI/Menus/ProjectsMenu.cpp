/*
 * Builds the submenu that puts sessions into projects or takes them out. The listed function picks
 * the projects, items gives each one a mark for how many of the sessions belong to it, and item
 * wraps the result as a submenu. The sessions are copied into every action, so a choice applies to
 * those the menu was opened for, even if the selection changes meanwhile.
 */
#include "CorvaneUI/Menus/ProjectsMenu.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Menus/MenuParts.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

namespace corvane::ProjectsMenu {

QList<UserProject> listed(const QList<UserProject>& active, const QList<UserProject>& archived,
                          const QList<SessionSummary>& sessions) {
    QList<UserProject> offered = active;
    for (const UserProject& project : archived)
        for (const SessionSummary& session : sessions)
            if (session.userProjects().contains(project.id)) {
                offered.append(project);
                // One member session is enough; without the break, a project holding three of the
                // sessions would be listed three times.
                break;
            }
    return offered;
}

QList<CommandItem> items(const MenuParts& window, const QList<SessionSummary>& sessions) {
    QList<CommandItem> items;
    const QList<UserProject> offered =
        listed(window.userProjects.active(), window.userProjects.archived(), sessions);
    for (const UserProject& project : offered) {
        CommandItem entry{.title = project.isArchived()
                                       ? isolated(project.name) + QStringLiteral(" (Archived)")
                                       : project.name,
                          .enabled = true};
        switch (WindowProjects::membership(sessions, project.id)) {
        case WindowProjects::MembershipMark::all:
            entry.checked = true;
            entry.isSwitch = true;
            break;
        case WindowProjects::MembershipMark::none:
            entry.checked = false;
            entry.isSwitch = true;
            break;
        // With two of three sessions in the project, neither switch state would be true, so the
        // entry carries a symbol and isn't marked as a switch.
        case WindowProjects::MembershipMark::some:
            entry.symbol = QStringLiteral("minus");
            break;
        }
        // The mark is worked out again from the sessions when chosen: all of them leave, else all join.
        entry.action = window.acting([sessions, id = project.id](const MenuParts& parts) {
            parts.projects.toggleMembership(sessions, id, &parts.undoStack);
        });
        items.append(std::move(entry));
    }
    // Without any project to offer, the menu starts directly with the item for a new one.
    if (!offered.isEmpty()) items.append(CommandItem::divider());
    items.append({.title = QStringLiteral("New Project…"),
                  .enabled = true,
                  .action = window.acting(
                      [sessions](const MenuParts& parts) { parts.projects.showNewProject(sessions); })});
    return items;
}

CommandItem item(const MenuParts& window, const QList<SessionSummary>& sessions) {
    return CommandItem::submenu(title, true, items(window, sessions));
}

} // namespace corvane::ProjectsMenu
