#pragma once

#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitPorcelain.h"
#include "CorvaneCore/Git/GitWriteOutcomes.h"

#include <QCoro/QCoroTask>

#include <QByteArrayView>
#include <QList>
#include <QSet>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace corvane {

// What a commit checks before git runs: that the index stages exactly what the caller expects, under
// the HEAD the caller expects.
//
// The status way reads the whole status, files on disk and untracked ones included. The quick way
// reads only HEAD and the index against HEAD's tree, which is all the verdict depends on; it only
// ever says "commit", and leaves every refusal and every answer it cannot read to the status way, so
// that refusals carry the status's list and name what the status would name.
namespace gitcommitcheck {

enum class Verdict { commits, headMoved, stagedChanged };

// The staged sides of the changes: each change with a staged mark.
QSet<StagedEntry> stagedOf(const QList<GitChange>& changes);

// The verdict on a status read with `GitCommands::statusArguments`.
Verdict ofStatus(const GitPorcelain& read, const QSet<StagedEntry>& expected,
                 const std::optional<GitListedHead>& under);

// Whether the staged records of `git diff --cached --raw -z` (`GitCommands::stagedArguments`) are
// exactly `expected`. Absent when the output holds a record that cannot be read, or a kind the status
// way would read otherwise.
std::optional<bool> diffStages(QByteArrayView output, const QSet<StagedEntry>& expected);

struct Quick {
    enum class Kind {
        // The index stages what was expected under the expected HEAD.
        commits,
        // The quick way cannot say: ask the status.
        askTheStatus,
        // A call threw: `error` holds what, to be classified as a failed status call would be.
        threw,
    };
    Kind kind = Kind::askTheStatus;
    // For `commits`: HEAD's commit, absent on a branch with none yet.
    std::optional<QString> headCommit;
    std::exception_ptr error;
};

// Runs a command; throws what the runner throws.
using Call = std::function<QCoro::Task<CommandResult>(Command)>;

// The quick way, each call with `deadline` and `outputLimit`. HEAD and the index are read together.
QCoro::Task<Quick> quick(GitCommands commands, Call call, std::chrono::nanoseconds deadline, qint64 outputLimit,
                         QSet<StagedEntry> expected, std::optional<GitListedHead> under, QString folder);

} // namespace gitcommitcheck

} // namespace corvane
