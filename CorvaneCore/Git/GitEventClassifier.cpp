#include "CorvaneCore/Git/GitEventClassifier.h"

namespace corvane {

namespace {

using ClassifierTargets = GitEventClassifier::Targets;

// The part of `path` below `folder`: empty for the folder itself, absent when not below it.
std::optional<QStringView> classifierPartBelow(const QString& path, const QString& folder) {
    if (path == folder) return QStringView();
    if (folder == QLatin1String("/")) {
        if (path.startsWith(u'/')) return QStringView(path).mid(1);
        return std::nullopt;
    }
    if (path.size() > folder.size() && path.startsWith(folder) && path[folder.size()] == u'/')
        return QStringView(path).mid(folder.size() + 1);
    return std::nullopt;
}

ClassifierTargets classifierFlags(int bits) {
    return ClassifierTargets{std::uint8_t(bits)};
}

// The folder of all linked worktrees, one linked worktree's folder, or its "gitdir" file.
bool classifierNamesWorktree(QStringView relative) {
    if (relative != u"worktrees" && !relative.startsWith(u"worktrees/")) return false;
    const auto parts = relative.split(u'/', Qt::SkipEmptyParts);
    return parts.size() == 1 || parts.size() == 2 || (parts.size() == 3 && parts[2] == u"gitdir");
}

} // namespace

ClassifierTargets GitEventClassifier::classify(const QString& path) const {
    const auto belowGit = classifierPartBelow(path, gitDirectory);
    const auto belowCommon = classifierPartBelow(path, commonGitDirectory);
    if ((belowGit || belowCommon) && path.endsWith(QLatin1String(".lock"))) return {};

    const bool linked = gitDirectory != commonGitDirectory;
    if (linked && belowGit) {
        const QStringView r = *belowGit;
        if (r == u"HEAD") return classifierFlags(ClassifierTargets::head);
        if (r == u"index") return classifierFlags(ClassifierTargets::changes | ClassifierTargets::gitlinks);
        if (r.startsWith(u"reftable/")) return classifierFlags(ClassifierTargets::head);
        return {};
    }

    if (belowCommon) {
        const QStringView c = *belowCommon;
        if (!linked && c == u"HEAD") return classifierFlags(ClassifierTargets::head);
        if (!linked && c == u"index")
            return classifierFlags(ClassifierTargets::changes | ClassifierTargets::gitlinks);
        if (c == u"packed-refs" || c.startsWith(u"reftable/"))
            return classifierFlags(ClassifierTargets::head | ClassifierTargets::upstream);
        if (c == u"refs" || c.startsWith(u"refs/")) {
            const QString reference = c.toString();
            if (upstreamReferences.contains(reference))
                return classifierFlags(ClassifierTargets::head | ClassifierTargets::upstream);
            if (!branchReference || *branchReference == reference ||
                branchReference->startsWith(reference + u'/'))
                return classifierFlags(ClassifierTargets::head);
            return {};
        }
        if (classifierNamesWorktree(c)) return classifierFlags(ClassifierTargets::worktrees);
        return {};
    }

    const auto below = classifierPartBelow(path, worktreeRoot);
    if (!below) return {};
    const QStringView w = *below;
    if (w.isEmpty()) return classifierFlags(ClassifierTargets::changes);
    for (const QString& nested : nestedWorktrees) {
        const auto inside = classifierPartBelow(path, nested);
        if (inside && !inside->isEmpty()) return {};
    }
    for (const QStringView component : w.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u".git") return {};
    }
    if (w == u".gitignore") return classifierFlags(ClassifierTargets::changes | ClassifierTargets::watch);
    return classifierFlags(ClassifierTargets::changes);
}

QSet<QString> GitEventClassifier::upstreamReferencesFor(const std::optional<GitUpstream>& upstream) {
    if (!upstream) return {};
    return {QStringLiteral("refs/remotes/") + upstream->name, QStringLiteral("refs/heads/") + upstream->name};
}

} // namespace corvane
