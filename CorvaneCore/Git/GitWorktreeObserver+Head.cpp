// HEAD checks: requests merged by a short debounce, one run at a time, failures retried with a back-off.
#include "CorvaneCore/Git/GitWorktreeObserver.h"

#include "CorvaneCore/Git/GitPacing.h"

namespace corvane {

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
    worktree->headFirstPending.reset();
    worktree->headLastPending.reset();
    HeadOutcome outcome;
    try {
        auto asking = head(worktree->location.root);
        outcome = co_await std::move(asking);
    } catch (const CancellationError&) {
        co_return;
    }
    worktree = find(key, id);
    if (!worktree) co_return;
    worktree->headRunning = false;
    apply(outcome, *worktree);
    if ((worktree = find(key, id))) scheduleHead(*worktree);
}

QCoro::Task<GitWorktreeObserver::HeadOutcome> GitWorktreeObserver::head(QString root) {
    const auto failure = [](GitObservation observation) {
        return HeadOutcome{.failure = std::move(observation)};
    };
    const auto build = [&](const QStringList& arguments) {
        return m_commands.command(arguments, root, m_timing.callDeadline, Command::defaultOutputLimit);
    };
    auto asking = build(GitCommands::headArguments());
    if (!asking) co_return failure(GitObservation::gitNotFound());
    std::exception_ptr error;
    CommandResult result;
    try {
        auto running = call(*asking);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        auto explaining = machineAway(error);
        auto away = co_await std::move(explaining);
        co_return failure(away ? *away : GitCommands::failure(error, m_timing.callDeadline));
    }
    if (result.exitCode == 0) {
        if (auto answer = GitCommands::head(result)) co_return HeadOutcome{.answer = std::move(*answer)};
    }
    if (!GitCommands::saysUnborn(result)) co_return failure(GitCommands::failure(result));
    // A branch without commits: its name is all there is.
    auto unborn = build(GitCommands::unbornArguments());
    if (!unborn) co_return failure(GitObservation::gitNotFound());
    try {
        auto running = call(*unborn);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        auto explaining = machineAway(error);
        auto away = co_await std::move(explaining);
        co_return failure(away ? *away : GitCommands::failure(error, m_timing.callDeadline));
    }
    if (result.exitCode != 0) co_return failure(GitCommands::failure(result));
    const QString name = GitCommands::branchName(result.outputText().trimmed());
    co_return HeadOutcome{.answer = GitHeadAnswer{.head = GitHead::unborn(name), .commit = std::nullopt}};
}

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
        const bool moved = worktree.headAnswer.has_value();
        worktree.headAnswer = answer;
        ++worktree.generation;
        if (moved) {
            worktree.upstream.reset();
            worktree.changeList.reset();
            if (worktree.givenUp) {
                worktree.changes = ChangeState::notChecked(GitNotCheckedReason::tooSlow());
            } else {
                worktree.changes = ChangeState::checking();
                worktree.holdingFirstAnswer = true;
                worktree.holdTask.cancel();
            }
            worktree.headMoved = true;
            markChanges(worktree, false);
        }
    }
    publish(worktree);
    scheduleChanges(worktree);
}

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
    if (worktree->headFailure->kind() == GitObservation::Kind::notARepository) {
        reresolve(*worktree);
        return;
    }
    headDueNow(*worktree);
}

} // namespace corvane
