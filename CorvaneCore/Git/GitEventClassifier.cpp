/*
 * Maps one changed path to the set of checks it makes stale, by finding which folder the path lies
 * in and then matching the part below it. The order of the tests matters: a linked worktree's own
 * git folder comes first, then the common git folder, then the working files. A path in either git
 * folder is settled there and never reaches the rules for working files. An empty result means the
 * event needs no check.
 */
#include "CorvaneCore/Git/GitEventClassifier.h"

namespace corvane {

namespace {

using Targets = GitEventClassifier::Targets;

// The part of `path` below `folder`: empty for the folder itself, absent when not below it.
std::optional<QStringView> partBelow(const QString& path, const QString& folder) {
    if (path == folder) return QStringView();
    // The root already ends in the separator, so the general test below would look for a second
    // slash.
    if (folder == QLatin1String("/")) {
        if (path.startsWith(u'/')) return QStringView(path).mid(1);
        return std::nullopt;
    }
    // The slash test keeps "/a/bc" from counting as below "/a/b"; the size test keeps the index in
    // range.
    if (path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == u'/')
        return QStringView(path).mid(folder.size() + 1);
    return std::nullopt;
}

// Combining flags with `|` gives an int, which braces would not narrow without the cast.
Targets flags(int bits) {
    return Targets{std::uint8_t(bits)};
}

// The folder of all linked worktrees, one linked worktree's folder, or its "gitdir" file.
bool namesWorktree(QStringView relative) {
    // "worktrees/x/gitdir" matches, while "worktrees/x/index" and "worktrees-old" do not.
    if (relative != u"worktrees" && !relative.startsWith(u"worktrees/")) return false;
    const auto parts = relative.split(u'/', Qt::SkipEmptyParts);
    return parts.size() == 1 || parts.size() == 2 || (parts.size() == 3 && parts[2] == u"gitdir");
}

} // namespace

Targets GitEventClassifier::classify(const QString& path) const {
    const auto belowGit = partBelow(path, gitDirectory);
    const auto belowCommon = partBelow(path, commonGitDirectory);
    // Limited to the git folders, so a working file such as "yarn.lock" still counts as a change.
    if ((belowGit || belowCommon) && path.endsWith(QLatin1String(".lock"))) return {};

    const bool linked = gitDirectory != commonGitDirectory;
    // Must precede the common folder: when this folder is "worktrees/x" inside it,
    // "worktrees/x/HEAD" would match nothing there.
    if (linked && belowGit) {
        const QStringView r = *belowGit;
        if (r == u"HEAD") return flags(Targets::head);
        if (r == u"index") return flags(Targets::changes | Targets::gitlinks);
        if (r.startsWith(u"reftable/")) return flags(Targets::head);
        return {};
    }

    if (belowCommon) {
        const QStringView c = *belowCommon;
        // For a linked worktree, these two files in the common folder belong to the main worktree
        // and are ignored.
        if (!linked && c == u"HEAD") return flags(Targets::head);
        if (!linked && c == u"index") return flags(Targets::changes | Targets::gitlinks);
        // These hold many references together, so the path cannot tell which one moved.
        if (c == u"packed-refs" || c.startsWith(u"reftable/"))
            return flags(Targets::head | Targets::upstream);
        if (c == u"refs" || c.startsWith(u"refs/")) {
            const QString reference = c.toString();
            if (upstreamReferences.contains(reference)) return flags(Targets::head | Targets::upstream);
            // An event may name a parent folder: with "refs/heads/main" checked out, "refs/heads"
            // matches but "refs/heads/ma" does not, thanks to the added slash. Without a known
            // branch, any reference may matter.
            if (!branchReference || *branchReference == reference ||
                branchReference->startsWith(reference + u'/'))
                return flags(Targets::head);
            return {};
        }
        if (namesWorktree(c)) return flags(Targets::worktrees);
        return {};
    }

    const auto below = partBelow(path, worktreeRoot);
    if (!below) return {};
    const QStringView w = *below;
    if (w.isEmpty()) return flags(Targets::changes);
    for (const QString& nested : nestedWorktrees) {
        // Only paths inside a nested worktree are dropped; an event on its folder itself still
        // counts as a change here.
        const auto inside = partBelow(path, nested);
        if (inside && !inside->isEmpty()) return {};
    }
    for (const QStringView component : w.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u".git") return {};
    }
    // Compares the whole relative path, so "sub/.gitignore" yields only `changes`.
    if (w == u".gitignore") return flags(Targets::changes | Targets::watch);
    return flags(Targets::changes);
}

QSet<QString> GitEventClassifier::upstreamReferencesFor(const std::optional<GitUpstream>& upstream) {
    if (!upstream) return {};
    // An upstream named "main" is matched by the second form, "origin/main" usually by the first.
    return {QStringLiteral("refs/remotes/") + upstream->name, QStringLiteral("refs/heads/") + upstream->name};
}

} // namespace corvane
