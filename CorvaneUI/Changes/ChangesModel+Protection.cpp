/*
 * Works out which parts of the worktree belong to an agent's own data and answers for single rows.
 * followProtection starts protecting when the worktree or its git folders differ from those last
 * worked out, and protecting stores the result together with both. Readers go through
 * currentProtection, which withholds a result made for another worktree.
 */
#include "CorvaneUI/Changes/ChangesModel.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/ProjectFileSystem.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"

namespace corvane {

// The whole worktree is protected if its root or one of its git folders lies under a protected
// root. Protected roots inside it are kept as relative paths: with a worktree at "/w", a protected
// "/w/a/b" is kept as "a/b", provided matchKey leaves these paths unchanged.
ChangesModel::Protection ChangesModel::protection(const QString& root, const QStringList& gitDirectories,
                                                  const ProjectFileSystem& fileSystem) {
    Protection made;
    made.foldsCase = !fileSystem.isCaseSensitive();
    for (const QString& candidate : QStringList{root} + gitDirectories)
        if (fileSystem.isUnderProtectedRoot(candidate)) made.wholeWorktree = true;
    const QString rootKey = fileSystem.matchKey(root);
    for (const QString& protectedRoot : fileSystem.protectedRoots()) {
        const auto inside = FilePathText::relative(fileSystem.matchKey(protectedRoot), rootKey);
        if (inside && !inside->isEmpty() && !made.inside.contains(*inside)) made.inside.append(*inside);
    }
    made.inside.sort();
    return made;
}

std::optional<ChangesModel::Protection> ChangesModel::currentProtection() const {
    const auto worktree = m_worktree.value();
    const auto worked = m_protection.value();
    if (!worktree || !worked || worked->worktree != *worktree) return std::nullopt;
    return worked->value;
}

// Unknown protection counts as protected here, because discard relies on this answer before it
// changes files.
bool ChangesModel::isProtected(const Row& row) const {
    const auto known = currentProtection();
    return !known || known->wholeWorktree || known->covers(row);
}

// Unlike isProtected, this says no while protection is unknown, so it claims only what has been
// worked out.
bool ChangesModel::saysProtected(const Row& row) const {
    const auto known = currentProtection();
    return known && (known->wholeWorktree || known->covers(row));
}

std::optional<QString> ChangesModel::protectedLine() const {
    const auto known = currentProtection();
    if (!known || !known->wholeWorktree) return std::nullopt;
    return QStringLiteral("This repository is in an agent\u2019s own data, which Corvane never changes");
}

void ChangesModel::followProtection() {
    const auto worktree = m_worktree.value();
    const auto status = m_status.value();
    if (!worktree || !status) return;
    const QStringList gitDirectories{FilePathText::trimmed(status->gitDirectory),
                                     FilePathText::trimmed(status->commonGitDirectory)};
    // The git folders are part of the comparison because the result depends on them as well as on
    // the worktree.
    if (const auto worked = m_protection.value();
        worked && worked->worktree == *worktree && worked->gitDirectories == gitDirectories)
        return;
    // Worked out off the main thread on every computer; until it is known everything counts as protected.
    if (m_protecting == *worktree) return;
    // Marks the run in progress, so further status readings for the same worktree do not start a
    // second one.
    m_protecting = *worktree;
    protecting(*worktree, gitDirectories, worktree->path);
}

QCoro::Task<> ChangesModel::protecting(FileLocation worktree, QStringList gitDirectories, QString root) {
    const auto alive = m_lifetime.watch();
    try {
        auto finding = fileSystem(worktree.machine);
        const std::shared_ptr<const ProjectFileSystem> fileSystem = co_await alive(std::move(finding));
        QString canonicalRoot = root;
        QStringList canonicalDirectories = gitDirectories;
        // Paths are resolved only without a machine; for a worktree on another machine they are
        // used as given.
        if (fileSystem && !worktree.machine) {
            auto resolving = resolvedPaths().resolving(root);
            canonicalRoot = FilePaths::key(co_await alive(std::move(resolving)));
            for (QString& directory : canonicalDirectories) {
                auto resolvingDirectory = resolvedPaths().resolving(directory);
                directory = FilePaths::key(co_await alive(std::move(resolvingDirectory)));
            }
        }
        // Cleared before the early return, or a run without a result would block later ones. A run
        // for another worktree may have set its own mark meanwhile, and that one must stay.
        if (m_protecting == worktree) m_protecting = std::nullopt;
        if (!fileSystem || m_worktree.value() != worktree) co_return;
        // The git folders are stored as they were given, not resolved, because followProtection
        // compares them with the status paths. Storing the resolved ones could make each
        // comparison fail and start the work again.
        m_protection = WorkedProtection{worktree, gitDirectories,
                                        protection(canonicalRoot, canonicalDirectories, *fileSystem)};
        // A reading that came meanwhile with other git folders is worked out now.
        followProtection();
    } catch (const CancellationError&) {
    }
}

} // namespace corvane
