#include "CorvaneUI/Sidebar/SessionListItems.h"

#include "CorvaneUI/Window/Model/ListPresentation.h"
#include "CorvaneUI/Window/WindowRegistry.h"

namespace corvane {

QList<SessionListItem> SessionListItem::build(const ListPresentation::ListLayout& layout,
                                              const std::function<bool(const ProjectKey&)>& isEarlierOpen,
                                              bool isEarlierProjectsOpen,
                                              const std::function<bool(const ProjectGroup&)>& isCollapsed) {
    QList<SessionListItem> items;
    // Grown once: lines are large, and ten thousand of them reallocated as they come cost more than building.
    qsizetype most = 1 + layout.dormant.size();
    for (const ListPresentation::TieredGroup& group : layout.current)
        most += 2 + group.current.size() + group.earlier.size();
    if (isEarlierProjectsOpen)
        for (const ProjectGroup& group : layout.dormant)
            most += group.sessions.size();
    items.reserve(most);
    const auto sessions = [&](const std::shared_ptr<const ProjectGroup>& group,
                              const QList<SessionSummary>& rows) {
        // Read through a const list so the pointers are into the block every copy of `rows` shares.
        const SessionSummary* row = rows.constData();
        for (qsizetype i = 0; i < rows.size(); ++i)
            items.append({.kind = Kind::session,
                          .group = group,
                          .session = row + i,
                          .rows = rows,
                          .isNested = group->isLinkedWorktree()});
    };
    for (const ListPresentation::TieredGroup& group : layout.current) {
        const auto shown = std::make_shared<const ProjectGroup>(group.shown);
        const bool folded = isCollapsed && isCollapsed(group.whole);
        items.append({.kind = Kind::groupHeader,
                      .group = shown,
                      .whole = std::make_shared<const ProjectGroup>(group.whole),
                      .count = folded ? group.whole.sessions.size() : 0,
                      .isOpen = !folded});
        if (folded) continue;
        sessions(shown, group.current);
        if (group.earlier.isEmpty()) continue;
        const bool open = isEarlierOpen && isEarlierOpen(group.whole.id);
        items.append({.kind = Kind::earlier,
                      .group = std::make_shared<const ProjectGroup>(group.whole),
                      .isNested = group.shown.isLinkedWorktree(),
                      .among = group.earlier,
                      .count = group.earlier.size(),
                      .isOpen = open});
        if (open) sessions(shown, group.earlier);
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
        const auto shared = std::make_shared<const ProjectGroup>(group);
        const bool folded = isCollapsed && isCollapsed(group);
        items.append({.kind = Kind::groupHeader,
                      .group = shared,
                      .whole = shared,
                      .count = folded ? group.sessions.size() : 0,
                      .isOpen = !folded});
        if (folded) continue;
        sessions(shared, shared->sessions);
    }
    return items;
}

bool SessionListItem::operator==(const SessionListItem& other) const {
    const auto same = [](const auto* a, const auto* b) { return a == b || (a && b && *a == *b); };
    return kind == other.kind && same(group.get(), other.group.get()) && same(session, other.session) &&
           isNested == other.isNested && among == other.among && count == other.count &&
           isOpen == other.isOpen;
}

} // namespace corvane
