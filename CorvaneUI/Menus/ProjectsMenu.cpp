#include "CorvaneUI/Menus/ProjectsMenu.h"

#include "CorvaneUI/AppServices/UserProjects.h"
#include "CorvaneUI/Look/IsolatedText.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/Model/WindowProjects.h"

#include <QPointer>

namespace corvane::ProjectsMenu {

QList<UserProject> listed(const QList<UserProject>& active, const QList<UserProject>& archived,
                          const QList<SessionSummary>& sessions) {
    QList<UserProject> offered = active;
    for (const UserProject& project : archived)
        for (const SessionSummary& session : sessions)
            if (session.userProjects().contains(project.id)) {
                offered.append(project);
                break;
            }
    return offered;
}

QList<CommandItem> items(AppModel& app, const QList<SessionSummary>& sessions) {
    const QPointer<AppModel> held(&app);
    QList<CommandItem> items;
    const QList<UserProject> offered =
        listed(app.userProjects().active(), app.userProjects().archived(), sessions);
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
        case WindowProjects::MembershipMark::some:
            entry.symbol = QStringLiteral("minus");
            break;
        }
        // The mark is worked out again from the sessions when chosen: all of them leave, else all join.
        entry.action = [held, sessions, id = project.id] {
            if (held) held->projects().toggleMembership(sessions, id, &held->undoStack());
        };
        items.append(std::move(entry));
    }
    if (!offered.isEmpty()) items.append(CommandItem::divider());
    items.append({.title = QStringLiteral("New Project…"), .enabled = true, .action = [held, sessions] {
                      if (held) held->projects().showNewProject(sessions);
                  }});
    return items;
}

CommandItem item(AppModel& app, const QList<SessionSummary>& sessions) {
    return CommandItem::submenu(title, true, items(app, sessions));
}

} // namespace corvane::ProjectsMenu
