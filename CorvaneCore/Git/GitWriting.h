#pragma once

#include "CorvaneCore/Git/GitWriteOutcomes.h"
#include "CorvaneModel/Projects/GitChange.h"
#include "CorvaneModel/Projects/GitDiffTarget.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// How the rest of the program changes a worktree with git, on this computer or another. Writes to one
// worktree (stage, unstage, discard, commit) run one after another in the order asked; none throws:
// failures are cases of the answers. Paths are relative to the worktree, as git status spells them.
class GitWriting {
public:
    virtual ~GitWriting();

    virtual QCoro::Task<GitWriteOutcome> stage(QStringList paths, QString folder) = 0;
    virtual QCoro::Task<GitWriteOutcome> unstage(QStringList paths, QString folder) = 0;
    // Drops the unstaged changes of tracked paths.
    virtual QCoro::Task<GitWriteOutcome> discard(QStringList paths, QString folder) = 0;
    // Commits what is staged, when it is what `expecting` says is staged and HEAD is `under` (any head
    // when absent).
    virtual QCoro::Task<GitCommitOutcome> commit(QString message, QList<GitChange> expecting,
                                                 std::optional<GitListedHead> under, QString folder) = 0;
    // Stops the commit asked last for the folder, waiting or running; its own answer tells the effect.
    virtual QCoro::Task<> stopCommit(QString folder) = 0;
    // Reads one path's diff; not queued behind writes.
    virtual QCoro::Task<GitDiffOutcome> diff(QString path, GitDiffSide side, QString folder) = 0;

    QCoro::Task<GitCommitOutcome> commit(QString message, QList<GitChange> expecting, QString folder) {
        return commit(std::move(message), std::move(expecting), std::nullopt, std::move(folder));
    }

protected:
    GitWriting() = default;
};

} // namespace corvane
