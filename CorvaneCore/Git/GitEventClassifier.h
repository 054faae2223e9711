#pragma once

#include "CorvaneModel/Projects/GitStatus.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace corvane {

// Which of the git service's checks one file event makes stale, from a snapshot of what the service
// knows about the worktree. All paths are path keys; comparisons are exact (no case folding).
struct GitEventClassifier {
    // Flags, held in one byte.
    struct Targets {
        enum Flag : std::uint8_t {
            head = 1,
            changes = 2,
            // Rebuild the worktree's watch.
            watch = 4,
            // Check changes when there is an upstream, so its ahead and behind counts follow.
            upstream = 8,
            // Look again for worktrees nested inside this one.
            worktrees = 16,
            // Forget nested worktrees and check gitlinks again, when `worktrees` led to no search.
            gitlinks = 32,
        };
        std::uint8_t bits = 0;

        bool contains(Flag flag) const { return (bits & flag) != 0; }
        bool isEmpty() const { return bits == 0; }
        Targets operator|(Targets other) const { return Targets{std::uint8_t(bits | other.bits)}; }
        Targets& operator|=(Targets other) { return bits |= other.bits, *this; }
        bool operator==(const Targets&) const = default;
    };

    QString worktreeRoot;
    QString gitDirectory;
    // Equal to `gitDirectory` for the main worktree.
    QString commonGitDirectory;
    QSet<QString> upstreamReferences;
    QStringList nestedWorktrees;
    // "refs/heads/<branch>" when HEAD is on a branch, born or unborn; absent when detached or unknown.
    std::optional<QString> branchReference;

    Targets classify(const QString& path) const;

    // The references that hold an upstream: "refs/remotes/<name>" and "refs/heads/<name>".
    static QSet<QString> upstreamReferencesFor(const std::optional<GitUpstream>& upstream);
};

} // namespace corvane
