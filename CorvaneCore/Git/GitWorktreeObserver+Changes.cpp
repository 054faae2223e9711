// Status checks paced by their measured cost, the checking display, and publishing to subscribers.
#include "CorvaneCore/Git/GitWorktreeObserver.h"

#include "CorvaneCore/Git/GitPacing.h"
#include "CorvaneCore/Git/GitPorcelain.h"
#include "CorvaneCore/Platform/SystemError.h"

namespace corvane {

namespace {

constexpr qsizetype failureWordsAtMost = 600;

// Rethrows the stored error to learn its type. A SystemError from "spawn" means git never started;
// another error, such as a passed deadline, gives false. The pointer must not be null, since
// rethrowing null is undefined.
bool isSpawnFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SystemError& failure) {
        return failure.operation() == QLatin1String("spawn");
    } catch (...) {
        return false;
    }
}

QString spawnFailureText(const GitObservation& observation) {
    switch (observation.kind()) {
    case GitObservation::Kind::refused:
    case GitObservation::Kind::unavailable:
        return observation.text();
    case GitObservation::Kind::notARepository:
        return QStringLiteral("Not a Git repository.");
    case GitObservation::Kind::gitNotFound:
        return QStringLiteral("Git was not found.");
    case GitObservation::Kind::repository:
        // This kind carries no failure, so it ends in the empty text.
        break;
    }
    return QString();
}

QString statusFailureText(const CommandResult& result) {
    const QString text = result.errorText().trimmed();
    // Sizes count UTF-16 units: a text of 700 keeps its first 600 and gains the ellipsis, 601 in
    // all.
    return text.size() > failureWordsAtMost ? text.left(failureWordsAtMost) + QChar(0x2026) : text;
}

} // namespace

// Notes that the status may be out of date. The early answer goes because it is older than this
// request. Both start times keep the oldest request, so a stream of calls cannot put off the
// checking display.
void GitWorktreeObserver::markChanges(GitWorktree& worktree, bool nudged) {
    const MonotonicInstant instant = now();
    worktree.earlyStatus.reset();
    if (!worktree.changesPendingSince) worktree.changesPendingSince = instant;
    if (nudged) worktree.nudgePending = true;
    if (!worktree.awaitingSince) {
        worktree.awaitingSince = instant;
        scheduleChecking(worktree);
    }
    scheduleChanges(worktree);
}

// Arms the timer of the next run unless something stands in its way. The pending marks stay set
// when it returns early, so a later call picks the work up: runChanges calls it at its end, apply
// once HEAD has answered.
void GitWorktreeObserver::scheduleChanges(GitWorktree& worktree) {
    if (worktree.changesRunning) return;
    if (!worktree.changesPendingSince && !worktree.pulsePending) return;
    if (!worktree.headAnswer || worktree.headFailure) return;
    // A nudge lets one more run through after giving up; runChanges clears the nudge when it
    // starts.
    if (worktree.givenUp && !worktree.nudgePending) return;
    if (!isSeen(worktree)) return;
    const gitpacing::ChangesPace pace{.consecutiveTimeouts = worktree.consecutiveTimeouts,
                                      .machineFailures = worktree.machineFailures,
                                      .headMoved = worktree.headMoved,
                                      .wrote = worktree.wrote,
                                      .estimate = worktree.estimate};
    // The gap counts from the end of the last run, so a request that comes long after it is due in
    // the past and need not wait.
    const MonotonicInstant due =
        worktree.lastRunEnded ? *worktree.lastRunEnded + gitpacing::changesGap(pace, m_timing) : now();
    schedule(worktree.changesTimer, due,
             [this, key = worktree.key(), id = worktree.id] { auto run = runChanges(key, id); });
}

// Runs one status check and takes its result into the record. Key and id are held by value and the
// record is looked up again after the waits, because it may be gone or replaced by then; a pointer
// from before a co_await must not be used after it.
QCoro::Task<> GitWorktreeObserver::runChanges(QString key, QUuid id) {
    GitWorktree* worktree = find(key, id);
    // The timer fired some time after it was armed, so the conditions are tested again.
    if (!worktree || worktree->changesRunning) co_return;
    if (!worktree->changesPendingSince && !worktree->pulsePending) co_return;
    if (!isSeen(*worktree)) co_return;
    auto status = m_commands.command(GitCommands::statusArguments(), worktree->location.root,
                                     m_timing.changesDeadline, Command::defaultOutputLimit);
    // Leaves before the marks below are cleared, so the request stays pending.
    if (!status) co_return;
    worktree->changesRunning = true;
    // Cleared before git starts: a request that arrives during the run sets its mark anew and gets
    // a run of its own from the last line.
    worktree->changesPendingSince.reset();
    worktree->pulsePending = false;
    worktree->nudgePending = false;
    worktree->headMoved = false;
    worktree->wrote = false;
    // Compared after the run; a new HEAD answer raises the record's number meanwhile and so voids
    // this result.
    const qint64 generation = worktree->generation;
    // Small reads of local files, so on this thread: a worker's round trip would cost more.
    const bool stamps = !isMachine() && worktree->onLocalVolume &&
                        worktree->refFormat == GitRefFormat::files && GitIndexStamp::fits(m_commands);
    // Copied because the second stamp is read before the record is looked up again.
    const GitWorktreeLocation location = worktree->location;
    const std::optional<GitIndexStamp> before = stamps ? GitIndexStamp::read(location) : std::nullopt;
    std::optional<CommandResult> early = takeEarly(worktree->earlyStatus, *worktree);
    MonotonicInstant started = now();

    CommandResult result;
    // Kept for later, as C++ allows no co_await inside a catch handler and machineAway has to be
    // awaited.
    std::exception_ptr error;
    if (early) {
        result = std::move(*early);
        // Sets the start back so that the early run's cost counts: with an earlyCost of 3 s the
        // cost below comes to at least 3 s.
        started -= worktree->earlyCost;
    } else {
        try {
            auto running = call(std::move(*status));
            result = co_await m_lifetime(std::move(running));
        } catch (const CancellationError&) {
            co_return;
        } catch (...) {
            error = std::current_exception();
        }
    }
    // On another computer the error may come from reaching it and not from git. An empty result
    // leaves the error to the branches below.
    std::optional<GitObservation> away;
    if (error && isMachine()) {
        try {
            auto explaining = machineAway(error);
            away = co_await std::move(explaining);
        } catch (const CancellationError&) {
            co_return;
        }
    }
    const std::optional<GitIndexStamp> after =
        before && !error ? GitIndexStamp::read(location) : std::nullopt;
    worktree = find(key, id);
    if (!worktree) co_return;
    worktree->changesRunning = false;
    const MonotonicInstant ended = now();
    // Set after failures too, so the gap also holds between failing runs.
    worktree->lastRunEnded = ended;

    bool publishes = true;
    if (away) {
        // The computer could not be asked: say why until a HEAD check gets through again.
        ++worktree->machineFailures;
        // Puts the request back, dated to this run's start. scheduleChanges holds it while
        // headFailure is set, and apply schedules it when HEAD answers.
        if (!worktree->changesPendingSince) worktree->changesPendingSince = started;
        worktree->headFailure = away;
        ++worktree->headRetries;
        scheduleHeadRetry(*worktree);
    } else if (error && isSpawnFailure(error)) {
        const GitObservation failure = GitCommands::failure(error, m_timing.changesDeadline);
        worktree->changes = ChangeState::notChecked(GitNotCheckedReason::failed(spawnFailureText(failure)));
    } else if (error) {
        // The deadline passed, or the run was stopped.
        worktree->machineFailures = 0;
        // The real cost is unknown, so the deadline serves as the estimate. With the standard
        // limit of 3, the first two failures in a row show as timed out, the third as too slow,
        // and then no run starts without a nudge.
        worktree->estimate = m_timing.changesDeadline;
        ++worktree->consecutiveTimeouts;
        worktree->givenUp = worktree->consecutiveTimeouts >= m_timing.timeoutsBeforeGivingUp;
        worktree->changes = ChangeState::notChecked(worktree->givenUp ? GitNotCheckedReason::tooSlow()
                                                                      : GitNotCheckedReason::timedOut());
    } else if (result.exitCode != 0) {
        // Git did run, so the computer was reached; the estimate and the count of time-outs stay
        // as they were.
        worktree->machineFailures = 0;
        worktree->changes = ChangeState::notChecked(GitNotCheckedReason::failed(statusFailureText(result)));
    } else {
        // The greater of elapsed and processor time: 0.5 s elapsed with 2 s of processor time over
        // several threads counts as 2 s.
        const auto cost = std::max<GitTiming::Duration>(ended - started,
                                                        result.cpuTime.value_or(GitTiming::Duration::zero()));
        worktree->estimate = gitpacing::nextEstimate(worktree->estimate, cost);
        worktree->consecutiveTimeouts = 0;
        worktree->machineFailures = 0;
        worktree->givenUp = false;
        const GitPorcelain porcelain = GitPorcelain::parse(result.standardOutput, result.isTruncated);
        // The counts must belong to the HEAD they are shown with: the answer is still the one from
        // the start of the run, and git's output names the same HEAD.
        publishes = worktree->headAnswer && worktree->generation == generation &&
                    porcelain.agrees(*worktree->headAnswer);
        if (publishes) {
            const GitChangeCounts& counts = porcelain.counts;
            const qint64 total = counts.staged + counts.unstaged + counts.untracked + counts.conflicted;
            // Zero counts from an incomplete list prove nothing, so they show as dirty and not as
            // clean.
            worktree->changes =
                total == 0 && counts.isComplete ? ChangeState::clean() : ChangeState::dirty(counts);
            worktree->upstream = porcelain.upstream;
            worktree->changeList = porcelain.changeList;
            // Equal stamps mean that the index and HEAD stood still while git read them, so the
            // list belongs to that stamp. The test of before is needed since two empty stamps are
            // equal as well, and after is dereferenced.
            if (before && before == after)
                worktree->stagedSeen = GitStagedSeen{*after, porcelain.changeList, porcelain.listedHead()};
            else
                worktree->stagedSeen.reset();
        } else {
            // What git saw does not fit the HEAD answer: ask HEAD again, then look again.
            if (worktree->generation == generation) headDueNow(*worktree);
            if (!worktree->changesPendingSince) worktree->changesPendingSince = started;
        }
    }
    // A discarded result skips this: awaitingSince stays, and the checking display still comes
    // when due.
    if (publishes) {
        worktree->holdingFirstAnswer = false;
        worktree->awaitingSince.reset();
        // With awaitingSince empty this merely cancels the timer.
        scheduleChecking(*worktree);
        publish(*worktree);
    }
    // Publishing hands control to the desk, so the record is looked up once more before its use.
    if ((worktree = find(key, id))) scheduleChanges(*worktree);
}

std::optional<CommandResult> GitWorktreeObserver::takeEarly(std::optional<CommandResult>& answer,
                                                            const GitWorktree& worktree) const {
    // Empties the slot even when the answer proves too old, such as one of 1.2 s against the
    // standard 1 s.
    std::optional<CommandResult> taken = std::exchange(answer, std::nullopt);
    // No older than two status checks may be apart.
    if (taken && now() - worktree.earlyTakenAt > m_timing.changesMinimumGap) taken.reset();
    return taken;
}

// False without subscribers, so a record that nobody follows starts no status check.
bool GitWorktreeObserver::isSeen(const GitWorktree& worktree) const {
    return std::any_of(worktree.subscribers.begin(), worktree.subscribers.end(),
                       [this](const QUuid& subscriber) { return m_desk.isSeen(subscriber); });
}

// Sets the timer anew from the oldest unanswered request. The work carries that instant so that
// checkingDue can tell a past wait from the present one.
void GitWorktreeObserver::scheduleChecking(GitWorktree& worktree) {
    worktree.checkingTimer.cancel();
    if (!worktree.awaitingSince) return;
    const MonotonicInstant since = *worktree.awaitingSince;
    schedule(worktree.checkingTimer, since + m_timing.checkingAfter,
             [this, key = worktree.key(), id = worktree.id, since] { checkingDue(key, id, since); });
}

void GitWorktreeObserver::checkingDue(const QString& key, const QUuid& id, MonotonicInstant since) {
    GitWorktree* worktree = find(key, id);
    if (!worktree || worktree->awaitingSince != since) return;
    const auto kind = worktree->changes.kind();
    // Just an old clean or dirty result gives way to checking; the reason for a status not checked
    // stays on show.
    if (kind != ChangeState::Kind::dirty && kind != ChangeState::Kind::clean) return;
    worktree->changes = ChangeState::checking();
    publish(*worktree);
}

// Sends the record's state to its subscribers when it differs from what was sent last. A HEAD
// failure goes first and is not held back; without a failure or an answer there is nothing to
// send.
void GitWorktreeObserver::publish(GitWorktree& worktree) {
    GitObservation observation = GitObservation::notARepository();
    if (worktree.headFailure) {
        observation = *worktree.headFailure;
    } else {
        if (!worktree.headAnswer) return;
        // Waits a moment so that the first answer can bring its counts along.
        if (worktree.holdingFirstAnswer &&
            (worktree.changes.kind() == ChangeState::Kind::checking || worktree.volumeUnknown)) {
            holdFirstAnswer(worktree);
            return;
        }
        const GitWorktreeLocation& location = worktree.location;
        observation =
            GitObservation::repository(GitStatus{.repositoryName = location.repositoryName(),
                                                 .worktreeRoot = location.root,
                                                 .gitDirectory = location.gitDirectory,
                                                 .commonGitDirectory = location.commonGitDirectory,
                                                 .head = worktree.headAnswer->head,
                                                 .generation = worktree.generation,
                                                 .changes = worktree.changes,
                                                 .upstream = worktree.upstream,
                                                 .watchesWorkingTree = worktree.watchesWorkingTreeNow(),
                                                 .changeList = worktree.changeList,
                                                 .headCommit = worktree.headAnswer->commit});
    }
    if (worktree.published == observation) return;
    // Stored before the sending, so a publish of the same state from within a send returns above.
    worktree.published = observation;
    // Loops over a copy, so a change to the set during a send cannot invalidate the iteration.
    for (const QUuid& subscriber : QList<QUuid>(worktree.subscribers.begin(), worktree.subscribers.end()))
        m_desk.send(observation, subscriber);
}

void GitWorktreeObserver::holdFirstAnswer(GitWorktree& worktree) {
    // A running hold is not started again, or repeated publishes would stretch the wait.
    if (worktree.holdTask.isArmed()) return;
    schedule(worktree.holdTask, now() + m_timing.firstAnswerHold,
             [this, key = worktree.key(), id = worktree.id] { releaseFirstAnswer(key, id); });
}

void GitWorktreeObserver::releaseFirstAnswer(const QString& key, const QUuid& id) {
    GitWorktree* worktree = find(key, id);
    if (!worktree) return;
    // Disarms the slot whose work has just run; left armed, it would keep holdFirstAnswer from
    // starting a later hold.
    worktree->holdTask.cancel();
    worktree->holdingFirstAnswer = false;
    publish(*worktree);
}

} // namespace corvane
