#pragma once

#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Projects/ProjectRef.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One folder group of a window's session list: the sessions of one project folder on one computer, or
// those without a project.
struct ProjectGroup {
    ProjectKey id;
    // The project record of the first session, in the order given, that fell into the group.
    std::optional<ProjectRef> project;
    QList<SessionSummary> sessions;
    // For a linked worktree whose main worktree has a group of its own in the same grouping.
    std::optional<ProjectKey> worktreeOf;

    // "No folder" without a project; a worktree under its repository shows its own folder name.
    QString displayName() const;
    bool isLinkedWorktree() const { return worktreeOf.has_value(); }

    // The key of the group of sessions without a project; its raw text is "corvane:no-project".
    static ProjectKey noProjectID();

    // The groups in drawing order: newest group first, a repository's linked worktrees right after it,
    // the sessions without a project last. Every session lands in exactly one group.
    static QList<ProjectGroup> group(const QList<SessionSummary>& sessions);
    // Reads a saved group id (a key's raw text, a folder's file URL, or "corvane:no-project") back.
    static std::optional<ProjectKey> savedID(const QString& text);

    bool operator==(const ProjectGroup&) const = default;
};

size_t qHash(const ProjectGroup& group, size_t seed = 0) noexcept;

} // namespace corvane
