#pragma once

#include "CorvaneUI/Lists/ProjectGroup.h"
#include "CorvaneUI/Window/AppModel.h"

#include <QList>

#include <functional>
#include <optional>

namespace corvane {

// One line of the session list as it is drawn: a folder's header, a session, a group's "Earlier" row or the
// "Earlier Folders" row.
struct SessionListItem {
    enum class Kind { groupHeader, session, earlier, earlierProjects };
    Kind kind = Kind::session;
    // The group the line belongs to: its drawn form for a header, its whole form for an Earlier row. None for
    // the "Earlier Folders" row.
    std::optional<ProjectGroup> group;
    std::optional<SessionSummary> session;
    // Under a linked worktree's parent: rows and the Earlier row sit one step further in.
    bool isNested = false;
    // The sessions (or dormant groups) an Earlier row stands for, and whether it is open.
    QList<SessionSummary> among;
    qsizetype count = 0;
    bool isOpen = false;

    bool operator==(const SessionListItem&) const = default;

    // The lines of the list in drawing order. A folded group shows its header alone.
    static QList<SessionListItem> build(const AppModel::ListLayout& layout,
                                        const std::function<bool(const ProjectKey&)>& isEarlierOpen,
                                        bool isEarlierProjectsOpen,
                                        const std::function<bool(const ProjectGroup&)>& isCollapsed);
};

} // namespace corvane
