#include "CorvaneUI/Sidebar/SessionListItems.h"

#include "CorvaneUI/Window/WindowRegistry.h"

namespace corvane {

QList<SessionListItem> SessionListItem::build(const AppModel::ListLayout& layout,
                                              const std::function<bool(const ProjectKey&)>& isEarlierOpen,
                                              bool isEarlierProjectsOpen,
                                              const std::function<bool(const ProjectGroup&)>& isCollapsed) {
    QList<SessionListItem> items;
    // Grown once: lines are large, and ten thousand of them reallocated as they come cost more than building.
    qsizetype most = 1 + layout.dormant.size();
    for (const AppModel::TieredGroup& group : layout.current)
        most += 2 + group.current.size() + group.earlier.size();
    if (isEarlierProjectsOpen)
        for (const ProjectGroup& group : layout.dormant)
            most += group.sessions.size();
    items.reserve(most);
    const auto sessions = [&](const ProjectGroup& group, const QList<SessionSummary>& rows) {
        for (const SessionSummary& row : rows)
            items.append({.kind = Kind::session,
                          .group = group,
                          .session = row,
                          .isNested = group.isLinkedWorktree()});
    };
    for (const AppModel::TieredGroup& group : layout.current) {
        items.append({.kind = Kind::groupHeader, .group = group.shown});
        if (isCollapsed && isCollapsed(group.whole)) continue;
        sessions(group.shown, group.current);
        if (group.earlier.isEmpty()) continue;
        const bool open = isEarlierOpen && isEarlierOpen(group.whole.id);
        items.append({.kind = Kind::earlier,
                      .group = group.whole,
                      .isNested = group.shown.isLinkedWorktree(),
                      .among = group.earlier,
                      .count = group.earlier.size(),
                      .isOpen = open});
        if (open) sessions(group.shown, group.earlier);
    }
    if (layout.dormant.isEmpty()) return items;

    QList<SessionSummary> dormantSessions;
    for (const ProjectGroup& group : layout.dormant)
        dormantSessions.append(group.sessions);
    items.append({.kind = Kind::earlierProjects,
                  .among = dormantSessions,
                  .count = layout.dormant.size(),
                  .isOpen = isEarlierProjectsOpen});
    if (!isEarlierProjectsOpen) return items;
    for (const ProjectGroup& group : layout.dormant) {
        items.append({.kind = Kind::groupHeader, .group = group});
        if (isCollapsed && isCollapsed(group)) continue;
        sessions(group, group.sessions);
    }
    return items;
}

} // namespace corvane
