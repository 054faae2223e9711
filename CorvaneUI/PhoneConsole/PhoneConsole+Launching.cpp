// The console's own process: launching it (resumed or anew), stopping it, learning of its end, and
// restarting it after failures within a window before giving up.
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole_p.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Console/ConsoleListener.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/AppSettings.h"

#include <QPointer>

namespace corvane {

namespace {

// Set by launch() when a saved session was passed over and the console began a new one.
const QString startedAnewFlag = QStringLiteral("PhoneConsole.StartedAnew");

} // namespace

// Whether the console is switched on; without settings it counts as off. It is asked again after
// suspensions, because the person can switch it off while a launch or stop is under way.
bool PhoneConsole::comesBackAtLaunch() const {
    return m_settings && m_settings->phoneConsole();
}

// Brings the console up: takes back one still running if there is any, and otherwise starts one,
// resuming the saved session where possible. A missing requirement sets an unavailable status and
// returns without failed(), so no restart is scheduled for something that a retry would not mend.
QCoro::Task<void> PhoneConsole::launch() {
    if (!comesBackAtLaunch() || m_current || m_isLaunching || m_isQuitting) co_return;
    if (m_socketFailure) {
        m_status.setValue(Status::unavailable(*m_socketFailure));
        co_return;
    }
    if (m_sessions) {
        if (const std::optional<QString>& notice = m_sessions->hostingNotice()) {
            m_status.setValue(
                Status::unavailable(QStringLiteral("Needs Corvane's own tmux, which isn't running: ") + *notice));
            co_return;
        }
    }
    if (!m_helper) {
        m_status.setValue(Status::unavailable(
            QStringLiteral("Corvane's helper is missing from the app, so the console can't reach it.")));
        co_return;
    }
    // Set before the first suspension, so a second call meanwhile returns at the guard. It has to
    // be cleared before failed() or a return, or later launches would stop there too.
    m_isLaunching = true;
    m_status.setValue(Status::starting());

    const std::shared_ptr<PhoneConsoleProcess> process = m_process;
    auto adopting = process->adoptConsoles();
    const std::optional<QList<HostedSurvey::Adoption>> running = co_await m_lifetime(std::move(adopting));
    // No value means the server could not be read, which is not the same as an empty list.
    // Starting anyway could put a second console beside one still running, so it counts as a
    // failure and is tried again later.
    if (!running) {
        m_isLaunching = false;
        if (comesBackAtLaunch())
            failed(QStringLiteral("Corvane's tmux server couldn't be read, so a console that may still run there "
                                  "was not started again"));
        else
            m_status.setValue(Status::off());
        co_return;
    }
    if (!running->isEmpty()) {
        m_isLaunching = false;
        auto takingBack = takeBack(*running);
        co_await m_lifetime(std::move(takingBack));
        co_return;
    }

    const std::optional<PhoneConsoleState> saved = m_savedState;
    std::optional<ProviderSessionID> resume;
    // ended() asks for a new start when a resumed console ended before it was up, so the same
    // saved session does not fail again and again. The "started anew" mark is set only if there
    // was a session to lose.
    if (m_startAnewNext) {
        if (saved && saved->sessionID) {
            m_startedAnew.setValue(true);
            if (m_defaults) m_defaults->setValue(startedAnewFlag, true);
        }
    } else if (saved) {
        resume = saved->sessionID;
    }
    // Holds for one launch only; the next one may resume again.
    m_startAnewNext = false;

    ConsoleLaunchOptions options;
    options.helper = *m_helper;
    options.socket = m_socket;
    options.name = m_name;
    options.resuming = resume;

    std::optional<ConsoleLauncher::Launch> launched;
    // Filled only for errors worth a retry. When Claude Code is missing or unusable the status
    // says so and this stays empty, so failed() is not called and no restart follows.
    std::optional<QString> failure;
    try {
        auto launching = process->launch(std::move(options));
        launched = co_await m_lifetime(std::move(launching));
    } catch (const CancellationError&) {
        throw;
    } catch (const CorvaneError& error) {
        m_isLaunching = false;
        if (!comesBackAtLaunch()) {
            m_status.setValue(Status::off());
        } else if (error.kind() == CorvaneError::Kind::providerNotInstalled) {
            m_status.setValue(
                Status::unavailable(QStringLiteral("Needs Claude Code, which wasn't found on this computer.")));
        } else if (error.kind() == CorvaneError::Kind::providerUnusable && error.reason()) {
            m_status.setValue(Status::unavailable(ConsoleReplies::sentence(*error.reason())));
        } else {
            failure = error.underlyingDescription().value_or(error.userMessage());
        }
    } catch (const std::exception& error) {
        m_isLaunching = false;
        if (comesBackAtLaunch())
            failure = QString::fromUtf8(error.what());
        else
            m_status.setValue(Status::off());
    }
    if (!launched) {
        if (failure) failed(*failure);
        co_return;
    }

    const ExecutionID execution = launched->execution.id;
    Current made;
    made.execution = execution;
    made.resumed = resume.has_value();
    // A resumed console carries the build saved with its state, if any; a new one carries the
    // current build.
    made.promptBuild = resume ? (saved ? saved->build : std::nullopt) : m_build;
    made.helper = m_helper;
    m_current = made;
    m_isLaunching = false;

    // The console may have been switched off, or the app begun to quit, while the process was
    // starting. m_current is set by then, so stopConsole() recognises the process as the current
    // one and its end is handled by ended().
    if (!comesBackAtLaunch() || m_isQuitting) {
        auto stopping = stopConsole(execution);
        co_await m_lifetime(std::move(stopping));
        co_return;
    }
    if (m_listener) m_listener->authorize(execution, launched->token);
    // The process may already have ended by now; its start-up is watched only if it is still the
    // current one.
    auto checking = isStillCurrent(execution);
    if (co_await m_lifetime(std::move(checking))) watchStartup(execution);
}

// Asks the process to stop and sees that its end is handled once. m_isStopping tells ended() that
// the stop was wanted, so it does not count as a failure; if the console is still switched on,
// ended() launches it again.
QCoro::Task<void> PhoneConsole::stopConsole(ExecutionID execution) {
    if (m_current && m_current->execution == execution) m_isStopping = true;
    const std::shared_ptr<PhoneConsoleProcess> process = m_process;
    {
        auto stopping = process->stop(execution);
        co_await m_lifetime(std::move(stopping));
    }
    // If the end was reported during the wait, m_current is already cleared or replaced and there
    // is nothing left to do.
    if (!m_current || m_current->execution != execution) co_return;
    auto looking = process->isLive(execution);
    const bool live = co_await m_lifetime(std::move(looking));
    // Still current but no longer live means that nobody has reported the end, so it is done here,
    // without an exit status. m_current is compared again because the look was another suspension.
    if (!live && m_current && m_current->execution == execution) ended(execution, std::nullopt);
}

// Stops the processes one after another: first a request and stopLooks looks, then a kill and
// killLooks looks. Returns true if none survives, which includes an empty list.
QCoro::Task<bool> PhoneConsole::stopAll(QList<ExecutionID> executions) {
    const std::shared_ptr<PhoneConsoleProcess> process = m_process;
    QList<ExecutionID> survivors;
    for (const ExecutionID& execution : executions) {
        {
            auto stopping = process->stop(execution);
            co_await m_lifetime(std::move(stopping));
        }
        {
            auto waiting = waitForEnd(execution, stopLooks);
            if (co_await m_lifetime(std::move(waiting))) continue;
        }
        {
            auto killing = process->kill(execution);
            co_await m_lifetime(std::move(killing));
        }
        auto waiting = waitForEnd(execution, killLooks);
        if (!co_await m_lifetime(std::move(waiting))) survivors.append(execution);
    }
    // Replaced as a whole, so what has ended is forgotten, while survivors are kept for tryAgain()
    // and endForQuit() to try again.
    m_leftRunning = survivors;
    if (!survivors.isEmpty())
        m_status.setValue(Status::gaveUp(QStringLiteral(
            "The console a previous launch left would not stop, so another was not started beside it.")));
    co_return survivors.isEmpty();
}

// Returns true as soon as the process is no longer live. A last look follows the final pause, so
// looks = 3 means up to four looks with three pauses between them, and an end during the last
// pause is still noticed.
QCoro::Task<bool> PhoneConsole::waitForEnd(ExecutionID execution, int looks) {
    const std::shared_ptr<PhoneConsoleProcess> process = m_process;
    const std::shared_ptr<WallClock> clock = m_clock;
    for (int look = 0; look < looks; ++look) {
        {
            auto looking = process->isLive(execution);
            if (!co_await m_lifetime(std::move(looking))) co_return true;
        }
        auto pausing = clock->sleep(endLook, m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
    }
    auto looking = process->isLive(execution);
    co_return !co_await m_lifetime(std::move(looking));
}

// Handles the end of a console process. The discard runs for any execution, but the rest only for
// the current one, so a late report about an older process cannot clear the state of its
// successor.
void PhoneConsole::ended(const ExecutionID& execution, std::optional<ExitStatus> exit) {
    // The relaunch after a stop the program asked for waits for the discard: until the manager has let
    // go of the ended session, reading the tmux server for consoles left running may find it half gone.
    // A console that ended with the tmux server that held it comes back at once, in a new server: nothing of
    // its own failed.
    const bool serverEnded = exit && exit->kind() == ExitStatus::Kind::serverEnded;
    // Worked out now, because m_current and m_isStopping are cleared below before the discard may
    // be done. launch() checks again for itself whether the console is still wanted.
    const bool relaunch = m_current && m_current->execution == execution && !m_isQuitting &&
                          comesBackAtLaunch() && (m_isStopping || serverEnded);
    startDetached([](QPointer<PhoneConsole> self, std::shared_ptr<PhoneConsoleProcess> process, ExecutionID id,
                     bool relaunch) -> QCoro::Task<void> {
        co_await process->discard(id);
        if (!relaunch || !self) co_return;
        try {
            co_await self->launch();
        } catch (const CancellationError&) {
        }
    }(QPointer<PhoneConsole>(this), m_process, execution, relaunch));
    if (!m_current || m_current->execution != execution) return;

    // Copied before the reset, since whether it was resumed and ever came up is needed at the end.
    const Current was = *m_current;
    m_current.reset();
    m_proposal.reset();
    m_replies.clear();
    if (m_startupTask) m_startupTask->cancel();
    m_ownQuestion.setValue(std::nullopt);
    m_startupScreen.setValue(std::nullopt);
    m_waitingSince.reset();
    // Withdraws what launch() authorized for this process.
    if (m_listener) m_listener->revoke();

    if (m_isQuitting) {
        m_isStopping = false;
        return;
    }
    if (!comesBackAtLaunch()) {
        m_isStopping = false;
        m_status.setValue(Status::off());
        return;
    }
    if (m_isStopping || serverEnded) {
        // The program asked for this stop, or the console's server went: a restart, not a failure; the discard
        // above launches anew.
        m_isStopping = false;
        return;
    }
    // A resumed console that never came up may have failed because of its saved session, so the
    // next launch leaves that session aside.
    if (was.resumed && !was.isUp) m_startAnewNext = true;
    failed(describe(exit));
}

// Records a failure and either schedules a restart or gives up. Only failures within failureWindow
// count, so occasional ones far apart do not add up.
void PhoneConsole::failed(const QString& reason) {
    if (m_isQuitting) return;
    if (!comesBackAtLaunch()) {
        m_status.setValue(Status::off());
        return;
    }
    const MonotonicInstant now = monotonicNow();
    QList<MonotonicInstant> kept;
    for (const MonotonicInstant at : std::as_const(m_failures))
        if (now - at < failureWindow) kept.append(at);
    kept.append(now);
    m_failures = kept;
    m_lastFailure = reason;

    // The number of failures in the window picks the delay: the first uses index 0, the second
    // index 1. One failure more than there are delays means giving up, and then only a new launch,
    // such as from tryAgain(), starts it again.
    if (m_failures.size() > qsizetype(restartDelays.size())) {
        m_status.setValue(
            Status::gaveUp(QStringLiteral("Stopped after three failed starts: ") + ConsoleReplies::sentence(reason)));
        return;
    }
    const std::chrono::seconds delay = restartDelays.at(std::size_t(m_failures.size() - 1));
    m_status.setValue(Status::restarting(ConsoleReplies::sentence(reason)));
    // A restart already scheduled is replaced, so two do not run side by side. The new source is
    // tied to m_lifetime's token.
    if (m_restartTask) m_restartTask->cancel();
    m_restartTask.emplace(m_lifetime.token());
    startDetached([](QPointer<PhoneConsole> self, std::shared_ptr<WallClock> clock, CancellationToken cancelled,
                     std::chrono::seconds delay) -> QCoro::Task<void> {
        auto pausing = clock->sleep(delay, cancelled);
        co_await std::move(pausing);
        // Quitting or tryAgain() may have cancelled the restart during the pause, or the console
        // object may be gone, so both are checked before self is used.
        if (cancelled.isCancelled() || !self) co_return;
        try {
            co_await self->launch();
        } catch (const CancellationError&) {
        }
    }(QPointer<PhoneConsole>(this), m_clock, m_restartTask->token(), delay));
}

// Starts over at the person's wish, with the count of failures cleared and any scheduled restart
// cancelled. Processes left from before are stopped first, and the launch follows only if all of
// them ended, so two consoles do not run together.
void PhoneConsole::tryAgain() {
    if (!comesBackAtLaunch() || m_current || m_isLaunching || m_isQuitting) return;
    m_failures.clear();
    m_lastFailure.reset();
    if (m_restartTask) m_restartTask->cancel();
    startDetached([](QPointer<PhoneConsole> self, QList<ExecutionID> left) -> QCoro::Task<void> {
        if (!self) co_return;
        try {
            if (co_await self->stopAll(left) && self) co_await self->launch();
        } catch (const CancellationError&) {
        }
    }(QPointer<PhoneConsole>(this), m_leftRunning));
}

// Prepares for quitting but leaves the console process running, so that a later launch() can take
// it back. m_isQuitting is set first because launch(), ended() and failed() check it and then
// start nothing new.
QCoro::Task<void> PhoneConsole::stopForQuit() {
    m_isQuitting = true;
    if (m_restartTask) m_restartTask->cancel();
    m_restartTask.reset();
    if (m_startupTask) m_startupTask->cancel();
    if (m_tickTask) m_tickTask->cancel();
    letGoOfLaunches();
    m_proposal.reset();
    m_replies.clear();
    if (m_listener) m_listener->revoke();
    co_return;
}

// Quits and ends the console process too. stopForQuit() has to come first: otherwise the end of
// the process would look like a failure and bring a restart.
QCoro::Task<void> PhoneConsole::endForQuit() {
    {
        auto stopping = stopForQuit();
        co_await m_lifetime(std::move(stopping));
    }
    // Survivors of earlier stops are included, with the current console put in front so it is
    // stopped first.
    QList<ExecutionID> executions = m_leftRunning;
    if (m_current) executions.prepend(m_current->execution);
    if (executions.isEmpty()) co_return;
    auto ending = stopAll(executions);
    co_await m_lifetime(std::move(ending));
}

} // namespace corvane
