// The git service's commits: checking what is staged, running git under a deadline, stopping it.
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Git/GitCommitCheck.h"
#include "CorvaneCore/Git/GitIndexStamp.h"
#include "CorvaneCore/Git/GitPorcelain.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Git/GitShellScripts.h"

#include "CorvaneModel/Foundation/PathKey.h"

namespace corvane {

namespace {

// Bounds the output of the checks and the stop scripts. A status cut at this limit is refused by
// `checkByStatus`, not compared.
constexpr qint64 gitCommitOutputLimit = 16 * 1024 * 1024;
// The exit status of a commit shell that found its stop marker and ran no git.
constexpr int gitCommitStoppedBeforeStart = 86;

} // namespace

// Null once `commit` has erased the run. Look the run up again after a suspension instead of
// keeping the pointer, as the erase may have come in between.
GitService::CommitRun* GitService::run(const QUuid& id) {
    const auto found = m_commitRuns.find(id);
    return found == m_commitRuns.end() ? nullptr : &found->second;
}

// Registers the run before it queues the work, so that a stop can find the commit while it still
// waits its turn. The staged files are checked inside the queued work, not at the time of asking.
// The rising order number lets `stopCommit` tell the newest of several commits in one folder.
QCoro::Task<GitCommitOutcome> GitService::commit(QString message, QList<GitChange> expecting,
                                                 std::optional<GitListedHead> under, QString folder) {
    const QString key = pathKey(folder);
    const QUuid id = QUuid::createUuid();
    const qint64 order = ++m_commitsAsked;
    // The letter and 32 hexadecimal digits, without braces or hyphens, name this run to the commit
    // shell, the stop script and the marker's removal.
    const QString token = QStringLiteral("c") + QUuid::createUuid().toString(QUuid::Id128).toLower();
    m_commitRuns.emplace(id, CommitRun{.key = key, .order = order, .token = token});

    const auto alive = m_lifetime.watch();
    auto queuing = queued<GitCommitOutcome>(key, [this, id, message, expecting, under, folder] {
        return runCommit(id, message, expecting, under, folder);
    });
    const GitCommitOutcome outcome = co_await std::move(queuing);
    // The service may have ended during the wait, and its map with it; only the local watch may be
    // asked then.
    if (!alive.isGone()) m_commitRuns.erase(id);
    co_return outcome;
}

// Takes a commit from its turn in the queue to its outcome. It first makes sure that the index
// stages what the person saw, by the cheapest check that can answer, and carries HEAD's commit
// along. Then it finds the marker folder, marks the run as started and calls git. After the call
// it waits for stops under way, and one of two methods decides the outcome: `afterCommitCall` for
// an exit status, `afterCommitThrew` for an error.
QCoro::Task<GitCommitOutcome> GitService::runCommit(QUuid id, QString message, QList<GitChange> expecting,
                                                    std::optional<GitListedHead> under, QString folder) {
    const CommitRun* asked = run(id);
    // A stop that came while the commit was queued only set this flag, so it takes effect here,
    // before any check runs.
    if (!asked || asked->stopRequested) co_return GitCommitOutcome::stopped();
    const QString key = asked->key;
    const QByteArray bytes = message.toUtf8();
    if (bytes.contains('\0'))
        co_return GitCommitOutcome::failed(QStringLiteral("A commit message cannot hold a NUL character."));
    if (!m_commands.executable()) co_return GitCommitOutcome::notMade(QStringLiteral("Git was not found."));

    const auto alive = m_lifetime.watch();
    const auto statusDeadline = m_timing.changesDeadline;
    // An index and HEAD unchanged since the list was read answer without git; the quick check answers
    // most other commits; what it cannot say, the whole status decides.
    gitcommitcheck::Quick quick;
    // Stays empty when the stamp answers; only the whole status reads it later, and the stamp's
    // answer never leads there.
    QSet<StagedEntry> expected;
    if (const auto listed = stagedSinceListed(key, expecting, under)) {
        quick = gitcommitcheck::Quick{gitcommitcheck::Quick::Kind::commits, *listed, nullptr};
    } else {
        expected = gitcommitcheck::stagedOf(expecting);
        CommandRunning& runner = m_runner;
        auto checking = gitcommitcheck::quick(
            m_commands, [&runner](Command command) { return runner.run(std::move(command)); }, statusDeadline,
            gitCommitOutputLimit, expected, under, folder);
        quick = co_await alive(std::move(checking));
    }
    std::optional<QString> headCommit = quick.headCommit;
    if (quick.kind == gitcommitcheck::Quick::Kind::threw) {
        auto classifying = failure(quick.error, statusDeadline);
        const CallFailure failed = co_await alive(std::move(classifying));
        // The commit itself has not been called yet, so a computer out of reach means for certain
        // that nothing was made. After the call the same error leaves that open.
        co_return failed.unavailable ? GitCommitOutcome::notMade(failed.text)
                                     : GitCommitOutcome::failed(failed.text);
    }
    if (quick.kind == gitcommitcheck::Quick::Kind::askTheStatus) {
        auto reading = checkByStatus(expected, under, folder);
        StatusCheck checked = co_await alive(std::move(reading));
        if (checked.refusal) co_return std::move(*checked.refusal);
        headCommit = std::move(checked.headCommit);
    }

    auto asking = commitFolder();
    const std::optional<QString> markers = co_await alive(std::move(asking));
    // The checks above may have let a stop in, so the flag is read again. Nothing suspends from
    // here until `started` and the folder are set: a stop finds either a run it can still hold
    // back by the flag or one that is ready for the stop script. An await in between would open a
    // gap where a requested stop is lost.
    CommitRun* current = run(id);
    if (!current || current->stopRequested) co_return GitCommitOutcome::stopped();
    const auto commitCommand = m_commands.commitCommand(current->token, markers.value_or(QString()), bytes,
                                                        folder, m_timing.commitDeadline);
    if (!commitCommand) co_return GitCommitOutcome::notMade(QStringLiteral("Git was not found."));
    current->started = true;
    // Without a marker folder the commit still runs, but `stopRun` then has no way to reach it.
    current->folder = markers;

    std::optional<CommandResult> result;
    std::exception_ptr error;
    try {
        auto calling = call(*commitCommand);
        result = co_await alive(std::move(calling));
    } catch (...) {
        // When the service is gone its members must not be used, so the error goes on up.
        // Otherwise it is kept for later, since C++ allows no co_await inside a handler.
        if (alive.isGone()) throw;
        error = std::current_exception();
    }
    // Set before the wait: it keeps `stopRun` from starting another round, so the number of stops
    // under way can only fall. Once it is zero, `signalled` and `marked` are final, and the
    // methods below rely on both.
    if (CommitRun* ended = run(id)) ended->callEnded = true;
    auto waiting = waitForStops(id);
    co_await alive(std::move(waiting));
    if (result) {
        auto deciding = afterCommitCall(id, message, headCommit, expecting, folder, markers, *result);
        co_return co_await alive(std::move(deciding));
    }
    auto deciding = afterCommitThrew(id, message, headCommit, expecting, folder, markers, error);
    co_return co_await alive(std::move(deciding));
}

// Answers without git when the index and HEAD still match the stamp kept with the last list. The
// outer optional says whether there is an answer, the inner one holds HEAD's commit, so an unborn
// branch gives a present answer with nothing inside.
std::optional<std::optional<QString>>
GitService::stagedSinceListed(const QString& key, const QList<GitChange>& expecting,
                              const std::optional<GitListedHead>& under) const {
    // The stamp is read from this computer's own files, so a service for another computer goes
    // straight to git.
    if (m_machine || !GitIndexStamp::fits(m_commands)) return std::nullopt;
    const GitWorktree* worktree = m_observer->worktree(key);
    if (!worktree || !worktree->stagedSeen) return std::nullopt;
    const std::optional<GitIndexStamp> now = GitIndexStamp::read(worktree->location);
    if (!now) return std::nullopt;
    return worktree->stagedSeen->stillStages(*now, expecting, under);
}

// Runs a whole status and compares it with the expected entries. The result holds either a refusal
// to return as it is, or HEAD's commit, which may be absent on an unborn branch. This runs before
// the commit call, so an unreachable computer gives `notMade` here.
QCoro::Task<GitService::StatusCheck> GitService::checkByStatus(QSet<StagedEntry> expected,
                                                               std::optional<GitListedHead> under,
                                                               QString folder) {
    const auto refused = [](GitCommitOutcome outcome) { return StatusCheck{std::move(outcome), std::nullopt}; };
    const auto alive = m_lifetime.watch();
    const auto statusDeadline = m_timing.changesDeadline;
    const auto command =
        m_commands.command(GitCommands::statusArguments(), folder, statusDeadline, gitCommitOutputLimit);
    if (!command) co_return refused(GitCommitOutcome::notMade(QStringLiteral("Git was not found.")));
    auto statusCall = attempt(*command);
    const Attempt statusAttempt = co_await alive(std::move(statusCall));
    if (statusAttempt.error) {
        auto classifying = failure(statusAttempt.error, statusDeadline);
        const CallFailure failed = co_await alive(std::move(classifying));
        co_return refused(failed.unavailable ? GitCommitOutcome::notMade(failed.text)
                                             : GitCommitOutcome::failed(failed.text));
    }
    const CommandResult& status = *statusAttempt.result;
    if (status.exitCode != 0) co_return refused(GitCommitOutcome::failed(GitCommands::words(status)));

    const GitPorcelain read = GitPorcelain::parse(status.standardOutput, status.isTruncated);
    // A cut list may lack a staged file, and a match against it would prove nothing.
    if (!read.changeList.isComplete) {
        co_return refused(GitCommitOutcome::failed(QStringLiteral(
            "Too many files have changed for Corvane to check what is staged. Commit from a terminal.")));
    }
    switch (gitcommitcheck::ofStatus(read, expected, under)) {
    // Both refusals carry the fresh list and head, so the caller has the state that differed from
    // the expected one.
    case gitcommitcheck::Verdict::headMoved:
        co_return refused(GitCommitOutcome::headMoved(read.changeList, read.listedHead()));
    case gitcommitcheck::Verdict::stagedChanged:
        co_return refused(GitCommitOutcome::stagedChanged(read.changeList, read.listedHead()));
    case gitcommitcheck::Verdict::commits:
        break;
    }
    co_return StatusCheck{std::nullopt, read.commit};
}

// Looks every 20 ms until no stop script of this run is under way. The run is looked up afresh
// each time, and a run that is gone ends the wait as well.
QCoro::Task<> GitService::waitForStops(QUuid id) {
    const auto alive = m_lifetime.watch();
    while (const CommitRun* current = run(id)) {
        if (current->stopsInFlight <= 0) break;
        auto sleeping = m_clock.sleep(std::chrono::milliseconds(20));
        co_await alive(std::move(sleeping));
    }
}

// Decides by the exit status of a commit call that came back. Zero is a commit and the marker
// status a stop before git began; another status needs a closer look only if a stop had signalled
// the run.
QCoro::Task<GitCommitOutcome> GitService::afterCommitCall(QUuid id, QString message,
                                                          std::optional<QString> headCommit,
                                                          QList<GitChange> expecting, QString folder,
                                                          std::optional<QString> markers,
                                                          CommandResult result) {
    const auto alive = m_lifetime.watch();
    const CommitRun* current = run(id);
    const bool signalled = current && current->signalled;
    // The call is over, so no commit shell is left to read the marker, and the file would only
    // stay behind.
    if (markers && current && current->marked) {
        auto removing = removeMarker(current->token, *markers);
        co_await alive(std::move(removing));
    }
    if (result.exitCode == gitCommitStoppedBeforeStart) co_return GitCommitOutcome::stopped();
    if (result.exitCode == 0) {
        auto naming = shortName(QStringLiteral("HEAD"), folder);
        // The commit stands even when its short name cannot be read; it is then reported with an
        // empty name.
        co_return GitCommitOutcome::committed((co_await alive(std::move(naming))).value_or(QString()));
    }
    // Without a signal the status is git's own refusal, for example from a hook. With one, the
    // signal may have struck after the commit was written, say during a post-commit hook, so the
    // repository is asked before the run is called stopped.
    if (!signalled) co_return GitCommitOutcome::failed(GitCommands::commitWords(result));
    auto verifying = madeAnyway(message, headCommit, gitcommitcheck::stagedOf(expecting), folder);
    const Made made = co_await alive(std::move(verifying));
    switch (made.kind) {
    case Made::Kind::made:
        co_return GitCommitOutcome::committed(made.text);
    case Made::Kind::unknown:
        co_return GitCommitOutcome::unavailable(
            QStringLiteral("Stopped part way, and whether the commit was made is not known: ") + made.text);
    case Made::Kind::notMade:
        break;
    }
    co_return GitCommitOutcome::stopped();
}

// Decides when the commit call gave an error in place of an exit status. git may have run, may
// still be running or may never have started, so this first ends what is left of it, then checks
// whether the commit exists, and only then chooses the words.
QCoro::Task<GitCommitOutcome> GitService::afterCommitThrew(QUuid id, QString message,
                                                           std::optional<QString> headCommit,
                                                           QList<GitChange> expecting, QString folder,
                                                           std::optional<QString> markers,
                                                           std::exception_ptr error) {
    const auto alive = m_lifetime.watch();
    const bool local = !m_machine;
    const auto deadline = m_timing.commitDeadline;
    auto classifying = failure(error, deadline);
    const CallFailure failed = co_await alive(std::move(classifying));
    if (failed.unavailable) {
        // Losing the connection before anything was sent proves that no commit was made; later it
        // leaves the outcome unknown.
        co_return sentNothing(error) ? GitCommitOutcome::notMade(failed.text)
                                     : GitCommitOutcome::unavailable(failed.text);
    }

    // The deadline passed, or the runner failed after git may have started.
    bool stoppedOnTheSpot = local;
    const CommitRun* current = run(id);
    // Copied because the awaits below may outlast the run the pointer leads to.
    const QString token = current ? current->token : QString();
    if (markers && current) {
        auto ending = endCommit(token, *markers);
        const auto answer = co_await alive(std::move(ending));
        // A marker on another computer is left in place, since a commit shell there may still come
        // to read it and then not start git.
        if (answer == StopAnswer::marked && local) {
            auto removing = removeMarker(token, *markers);
            co_await alive(std::move(removing));
        }
        // Here the end of the call counts as the end of git. On another computer only a signal
        // reported by the script does: an answer of `marked` or none at all leads to the last
        // outcome below.
        stoppedOnTheSpot = local || answer == StopAnswer::signalled;
    }
    const CommitRun* again = run(id);
    // Set by `stopRun` alone, not by the `endCommit` call above, so it tells a requested stop from
    // one made because of the deadline.
    const bool signalled = again && again->signalled;
    // Whole minutes, rounded down: 600 s reads as 10 and 150 s as 2.
    const QString minutes =
        QString::number(std::chrono::duration_cast<std::chrono::seconds>(deadline).count() / 60);
    const QString opening = QStringLiteral("The commit did not finish within ") + minutes;

    auto verifying = madeAnyway(message, headCommit, gitcommitcheck::stagedOf(expecting), folder);
    const Made made = co_await alive(std::move(verifying));
    switch (made.kind) {
    case Made::Kind::made:
        co_return GitCommitOutcome::committed(made.text);
    case Made::Kind::unknown:
        co_return GitCommitOutcome::unavailable(
            opening + QStringLiteral(" minutes, and whether it was made is not known: ") + made.text);
    case Made::Kind::notMade:
        break;
    }
    if (stoppedOnTheSpot && signalled) co_return GitCommitOutcome::stopped();
    if (stoppedOnTheSpot)
        co_return GitCommitOutcome::failed(opening + QStringLiteral(" minutes, and was stopped."));
    co_return GitCommitOutcome::unavailable(
        opening +
        QStringLiteral(" minutes, and could not be stopped there: git and its hooks may still be running"));
}

// Stops only the commit asked for last in the folder; earlier ones there go on. The id is copied
// out of the map because `stopRun` suspends and the entry may be erased meanwhile.
QCoro::Task<> GitService::stopCommit(QString folder) {
    const QString key = pathKey(folder);
    std::optional<QUuid> last;
    qint64 lastOrder = 0;
    for (const auto& [id, candidate] : m_commitRuns) {
        if (candidate.key == key && candidate.order > lastOrder) last = id, lastOrder = candidate.order;
    }
    if (!last) co_return;
    auto stopping = stopRun(*last);
    co_await std::move(stopping);
}

QCoro::Task<> GitService::stopCommits() {
    // The ids are gathered first, as a commit that ends during the awaits below erases its entry
    // from the map.
    QList<QUuid> ids;
    for (const auto& [id, candidate] : m_commitRuns)
        ids.append(id);
    // Started together: a hook that ignores its signal holds only its own commit for its grace.
    std::vector<QCoro::Task<>> stops;
    // A QCoro task runs at once up to its first suspension, so all the stops are under way before
    // the first is awaited.
    for (const QUuid& id : ids)
        stops.push_back(stopRun(id));
    for (QCoro::Task<>& stop : stops)
        co_await std::move(stop);
}

// Stops one run according to how far it has come. Before the start a flag is enough, as
// `runCommit` reads it before it calls git. After the start the stop script is run again and again
// until it has signalled the commit, reports nothing to do, or the commit's call has ended.
QCoro::Task<> GitService::stopRun(QUuid id) {
    CommitRun* target = run(id);
    if (!target) co_return;
    if (!target->started) {
        target->stopRequested = true;
        co_return;
    }
    if (!target->folder) co_return;

    const auto alive = m_lifetime.watch();
    // The pauses between rounds are 100, 200, 400 and 800 ms, then 1 s each.
    auto delay = std::chrono::milliseconds(100);
    for (;;) {
        CommitRun* current = run(id);
        if (!current || current->callEnded) co_return;
        // Counted before the await, so that `waitForStops` holds the outcome back until this
        // round's answer is noted.
        ++current->stopsInFlight;
        auto ending = endCommit(current->token, *current->folder);
        const auto answer = co_await alive(std::move(ending));
        current = run(id);
        // No suspension lies between this and the flags set below. With one, `waitForStops` could
        // see zero and go on before `signalled` or `marked` is set.
        if (current) --current->stopsInFlight;
        if (answer == StopAnswer::signalled) {
            if (current) current->signalled = true;
            co_return;
        }
        if (answer == StopAnswer::nothingDone) co_return;
        // A marker alone does not end the loop, nor does a script that failed: the next round may
        // find the commit running and signal it.
        if (answer == StopAnswer::marked && current) current->marked = true;
        auto sleeping = m_clock.sleep(delay);
        co_await alive(std::move(sleeping));
        delay = std::min(delay * 2, std::chrono::milliseconds(1000));
    }
}

// Gives the folder for stop markers, here or on the other computer, or nothing when none is known.
// The worker gets its own copy of the function, so it uses no member of the service off its
// thread.
QCoro::Task<std::optional<QString>> GitService::commitFolder() {
    const auto alive = m_lifetime.watch();
    if (!m_machine) {
        if (!m_markerFolder) co_return std::nullopt;
        // Making the runtime folder the first time touches the file system.
        auto making = runOnWorker([make = m_markerFolder] { return make(); });
        co_return co_await alive(std::move(making));
    }
    if (!m_machine->runtimeFolder) co_return std::nullopt;
    auto asking = m_machine->runtimeFolder();
    co_return co_await alive(std::move(asking));
}

// Runs the stop script once and turns its exit status into an answer. An error or an unknown
// status gives no answer, which `stopRun` takes as a reason to try again.
QCoro::Task<std::optional<GitService::StopAnswer>> GitService::endCommit(QString token, QString folder) {
    // After `-c` and the script, "sh" becomes $0, the folder $1 and the token $2. Passed this way,
    // a folder with spaces or quotes is never read as shell code.
    Command command{.executable = QStringLiteral("/bin/sh"),
                    .arguments = {QStringLiteral("-c"), QString::fromUtf8(gitscripts::stop),
                                  QStringLiteral("sh"), folder, token},
                    .environment = m_commands.environment(),
                    .timeout = m_timing.callDeadline + std::chrono::seconds(5),
                    .outputLimit = gitCommitOutputLimit,
                    .inheritsEnvironment = m_commands.inheritsEnvironment()};
    const auto alive = m_lifetime.watch();
    CommandResult result;
    try {
        auto calling = callStop(std::move(command));
        result = co_await alive(std::move(calling));
    } catch (...) {
        if (alive.isGone()) throw;
        co_return std::nullopt;
    }
    switch (result.exitCode) {
    case 0:
        co_return StopAnswer::signalled;
    case 4:
        co_return StopAnswer::marked;
    case 5:
        co_return StopAnswer::nothingDone;
    default:
        co_return std::nullopt;
    }
}

// A failure here is dropped, and the exit status is not looked at: a marker left behind does not
// change what became of the commit.
QCoro::Task<> GitService::removeMarker(QString token, QString folder) {
    Command command{.executable = QStringLiteral("/bin/sh"),
                    .arguments = {QStringLiteral("-c"), QString::fromUtf8(gitscripts::removeMarker),
                                  QStringLiteral("sh"), folder, token},
                    .environment = m_commands.environment(),
                    .timeout = m_timing.callDeadline,
                    .outputLimit = gitCommitOutputLimit,
                    .inheritsEnvironment = m_commands.inheritsEnvironment()};
    const auto alive = m_lifetime.watch();
    try {
        auto calling = callStop(std::move(command));
        co_await alive(std::move(calling));
    } catch (...) {
        if (alive.isGone()) throw;
    }
}

// Asks git for the short form of a revision. A missing git, an error or a non-zero status all give
// an absent name, so a caller can still report its commit.
QCoro::Task<std::optional<QString>> GitService::shortName(QString revision, QString folder) {
    const auto command =
        m_commands.command({QStringLiteral("rev-parse"), QStringLiteral("--short"), revision}, folder,
                           m_timing.callDeadline, gitCommitOutputLimit);
    if (!command) co_return std::nullopt;
    const auto alive = m_lifetime.watch();
    CommandResult result;
    try {
        auto calling = call(*command);
        result = co_await alive(std::move(calling));
    } catch (...) {
        if (alive.isGone()) throw;
        co_return std::nullopt;
    }
    if (result.exitCode != 0) co_return std::nullopt;
    // git ends the name with a line break, which must not reach the person's text.
    co_return result.outputText().trimmed();
}

} // namespace corvane
