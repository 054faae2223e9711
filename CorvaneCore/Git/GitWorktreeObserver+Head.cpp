// HEAD checks: requests merged by a short debounce, one run at a time, failures retried with a back-off.
#include "CorvaneCore/Git/GitWorktreeObserver.h"

#include "CorvaneCore/Git/GitPacing.h"

namespace corvane {

// Merges requests: the oldest time stays, the newest moves with each call, and headDue works out
// the start from both. With the standard values, requests at 0 and 60 ms run at 160 ms, while a
// steady stream runs at 500 ms. An immediate request dates the oldest back by the whole cap, so it
// is due at once.
void GitWorktreeObserver::runHeadSoon(GitWorktree& worktree, bool immediately) {
    const MonotonicInstant instant = now();
    if (immediately)
        worktree.headFirstPending = instant - m_timing.headDebounceCap;
    else if (!worktree.headFirstPending)
        worktree.headFirstPending = instant;
    worktree.headLastPending = instant;
    scheduleHead(worktree);
}

void GitWorktreeObserver::headDueNow(GitWorktree& worktree) {
    const MonotonicInstant instant = now();
    worktree.headFirstPending = instant - m_timing.headDebounceCap;
    worktree.headLastPending = instant;
    scheduleHead(worktree);
}

void GitWorktreeObserver::scheduleHead(GitWorktree& worktree) {
    // During a run the times just stay set; runHead calls this again at its end.
    if (worktree.headRunning || !worktree.headFirstPending || !worktree.headLastPending) return;
    const MonotonicInstant due =
        gitpacing::headDue(*worktree.headFirstPending, *worktree.headLastPending, m_timing);
    schedule(worktree.headTimer, due,
             [this, key = worktree.key(), id = worktree.id] { auto run = runHead(key, id); });
}

QCoro::Task<> GitWorktreeObserver::runHead(QString key, QUuid id) {
    GitWorktree* worktree = find(key, id);
    if (!worktree || worktree->headRunning || !worktree->headFirstPending) co_return;
    worktree->headRunning = true;
    worktree->lastHeadStarted = now();
    // Cleared before asking, so a request made during the run is kept for the next one.
    worktree->headFirstPending.reset();
    worktree->headLastPending.reset();
    HeadOutcome outcome;
    try {
        auto asking = head(worktree->location.root, takeEarly(worktree->earlyHead, *worktree));
        outcome = co_await std::move(asking);
    } catch (const CancellationError&) {
        co_return;
    }
    // The record may have gone or been replaced during the wait.
    worktree = find(key, id);
    if (!worktree) co_return;
    worktree->headRunning = false;
    apply(outcome, *worktree);
    // apply publishes, so the record is looked up again before its use.
    if ((worktree = find(key, id))) scheduleHead(*worktree);
}

// Asks for HEAD, or takes the early answer in place of that first question, and asks a second one
// for a branch without commits. Failures come back inside the outcome, while a cancellation passes
// through as an exception.
QCoro::Task<GitWorktreeObserver::HeadOutcome> GitWorktreeObserver::head(QString root,
                                                                      std::optional<CommandResult> early) {
    const auto failure = [](GitObservation observation) {
        return HeadOutcome{.failure = std::move(observation)};
    };
    std::variant<CommandResult, GitObservation> ran = GitObservation::gitNotFound();
    if (early) {
        ran = std::move(*early);
    } else {
        auto asking = headRun(GitCommands::headArguments(), root);
        ran = co_await std::move(asking);
    }
    if (auto* failed = std::get_if<GitObservation>(&ran)) co_return failure(std::move(*failed));
    const CommandResult head = std::get<CommandResult>(std::move(ran));
    // A zero exit code with output that gives no answer goes on to the test below and, unless that
    // finds an unborn branch, ends as a failure.
    if (head.exitCode == 0) {
        if (auto answer = GitCommands::head(head)) co_return HeadOutcome{.answer = std::move(*answer)};
    }
    if (!GitCommands::saysUnborn(head)) co_return failure(GitCommands::failure(head));
    // A branch without commits: its name is all there is.
    auto naming = headRun(GitCommands::unbornArguments(), root);
    ran = co_await std::move(naming);
    if (auto* failed = std::get_if<GitObservation>(&ran)) co_return failure(std::move(*failed));
    const CommandResult unborn = std::get<CommandResult>(std::move(ran));
    if (unborn.exitCode != 0) co_return failure(GitCommands::failure(unborn));
    const QString name = GitCommands::branchName(unborn.outputText().trimmed());
    // With no commit here, the branch's first commit makes a different answer, which apply treats
    // as a moved HEAD.
    co_return HeadOutcome{.answer = GitHeadAnswer{.head = GitHead::unborn(name), .commit = std::nullopt}};
}

QCoro::Task<std::variant<CommandResult, GitObservation>> GitWorktreeObserver::headRun(QStringList arguments,
                                                                                     QString root) {
    const auto command = m_commands.command(arguments, root, m_timing.callDeadline, Command::defaultOutputLimit);
    if (!command) co_return GitObservation::gitNotFound();
    std::exception_ptr error;
    try {
        auto running = call(*command);
        co_return co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        // Passed on so that a cancelled call is not reported as a failure of git.
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    // Awaited outside the handler, where co_await is not allowed. An empty result means the error
    // is explained as one of the git call itself.
    auto explaining = machineAway(error);
    auto away = co_await std::move(explaining);
    co_return away ? *away : GitCommands::failure(error, m_timing.callDeadline);
}

// Takes a HEAD outcome into the record; without a failure the outcome must hold an answer. A
// failure leaves the last headAnswer in place, so the same answer after a recovery neither raises
// the generation nor drops the counts.
void GitWorktreeObserver::apply(const HeadOutcome& outcome, GitWorktree& worktree) {
    if (outcome.failure) {
        worktree.headFailure = outcome.failure;
        ++worktree.headRetries;
        scheduleHeadRetry(worktree);
        publish(worktree);
        return;
    }
    const GitHeadAnswer& answer = *outcome.answer;
    worktree.headFailure.reset();
    worktree.headRetries = 0;
    worktree.headRetryTimer.cancel();
    worktree.headRetryDue.reset();
    if (worktree.headAnswer != answer) {
        // The first answer is no move: a new record is already checking and holding its answer
        // back.
        const bool moved = worktree.headAnswer.has_value();
        worktree.headAnswer = answer;
        ++worktree.generation;
        if (moved) {
            worktree.upstream.reset();
            worktree.changeList.reset();
            // No status run follows here without a nudge, so showing it as checking could last
            // without end.
            if (worktree.givenUp) {
                worktree.changes = ChangeState::notChecked(GitNotCheckedReason::tooSlow());
            } else {
                worktree.changes = ChangeState::checking();
                // Starts a new hold, so that the new HEAD and its counts can arrive together.
                // Cancelling disarms the slot for publish to arm again.
                worktree.holdingFirstAnswer = true;
                worktree.holdTask.cancel();
            }
            // Set before markChanges, whose scheduling reads it for the pace.
            worktree.headMoved = true;
            markChanges(worktree, false);
        }
    }
    publish(worktree);
    // Needed even when HEAD did not move: a status request held back by the failure can go ahead
    // now.
    scheduleChanges(worktree);
}

// Both callers here raise headRetries first, and an answer sets it back to 0, so the next series
// of failures begins with the short delay again.
void GitWorktreeObserver::scheduleHeadRetry(GitWorktree& worktree) {
    const auto delay = gitpacing::backOff(worktree.headRetries, m_timing.headRetry, m_timing.headRetryCap);
    scheduleHeadRetry(worktree, now() + delay);
}

void GitWorktreeObserver::scheduleHeadRetry(GitWorktree& worktree, MonotonicInstant at) {
    worktree.headRetryDue = at;
    schedule(worktree.headRetryTimer, at,
             [this, key = worktree.key(), id = worktree.id] { retryHead(key, id); });
}

void GitWorktreeObserver::retryHead(const QString& key, const QUuid& id) {
    GitWorktree* worktree = find(key, id);
    if (!worktree) return;
    worktree->headRetryDue.reset();
    if (!worktree->headFailure) return;
    // The record's location may no longer hold, so the folder is resolved anew; for other failures
    // asking HEAD again is enough.
    if (worktree->headFailure->kind() == GitObservation::Kind::notARepository) {
        reresolve(*worktree);
        return;
    }
    headDueNow(*worktree);
}

} // namespace corvane
