#pragma once

#include "CorvaneUI/Lists/ProjectGroup.h"
#include "CorvaneUI/Window/Model/ListPresentation.h"

#include <QList>

#include <functional>
#include <memory>

namespace corvane {

// One line of the session list as it is drawn: a folder's header, a session, a group's "Earlier" row or the
// "Earlier Folders" row.
struct SessionListItem {
    enum class Kind { groupHeader, session, earlier, earlierProjects };
    Kind kind = Kind::session;
    // The group the line belongs to: its drawn form for a header, its whole form for an Earlier row. None for
    // the "Earlier Folders" row. Shared by the group's lines: ten thousand lines each holding a copy of their
    // group and session made every refresh mostly copying.
    std::shared_ptr<const ProjectGroup> group;
    // A header's group with all its sessions: what its fold reads and writes.
    std::shared_ptr<const ProjectGroup> whole;
    // The session of a session line, pointing into `rows`, which keeps it alive and never changes.
    const SessionSummary* session = nullptr;
    QList<SessionSummary> rows;
    // Under a linked worktree's parent: rows and the Earlier row sit one step further in.
    bool isNested = false;
    // The sessions (or dormant groups) an Earlier row stands for, and whether it is open; for a header,
    // whether it is unfolded and, while it is folded (the only time it says so), how many sessions it holds.
    QList<SessionSummary> among;
    qsizetype count = 0;
    bool isOpen = false;

    // Compares what the lines stand for, not where it is held.
    bool operator==(const SessionListItem& other) const;

    // The lines of the list in drawing order. A folded group shows its header alone.
    static QList<SessionListItem> build(const ListPresentation::ListLayout& layout,
                                        const std::function<bool(const ProjectKey&)>& isEarlierOpen,
                                        bool isEarlierProjectsOpen,
                                        const std::function<bool(const ProjectGroup&)>& isCollapsed);
};

} // namespace corvane
