// The quit question's view of the running sessions, and carrying out the person's answer.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneUI/Runner/SessionRunner_p.h"

#include "CorvaneModel/Foundation/Log.h"

namespace corvane {

QList<QuitPrompt::Session> SessionRunner::quitSessions() const {
    QList<QuitPrompt::Session> sessions;
    const auto& availability = m_availability.value();
    for (const Running& entry : liveSessions()) {
        const ExecutionHost& host = entry.execution.host;
        // Views of a tmux server not the application's own: quitting does not touch them.
        if (!runner::isOwnHost(host)) continue;
        QuitPrompt::Session session{.name = entry.listedName.value_or(entry.displayName)};
        if (const auto instance = entry.session.instance()) {
            const auto probed = availability.constFind(*instance);
            session.isReachableElsewhere = probed != availability.cend() && probed->isInstalled() &&
                                           probed->capabilities().contains(ProviderCapabilities::remoteControl);
        }
        if (const auto machine = entry.session.machine()) session.machine = machineName(*machine);
        const bool direct = host.is<ExecutionHost::RemoteDirect>() || host.is<ExecutionHost::InProcess>();
        session.outlivesTheApp = !direct;
        session.isUnreachable = !direct && !canStop(entry);
        sessions.append(session);
    }
    return sessions;
}

std::optional<QuitPrompt> SessionRunner::quitPrompt() const {
    return QuitPrompt::make(quitSessions(), m_hostingNotice.value(), m_shells->liveCount(),
                            m_shells->busyProgramsEndingWithTheApp());
}

QCoro::Task<bool> SessionRunner::quit(QuitPrompt::Choice choice, std::function<QCoro::Task<void>()> console) {
    // Taken before the first wait: the console's stop is not the runner's, and the runner may go during it.
    const auto alive = m_lifetime.watch();
    if (choice == QuitPrompt::Choice::cancel) co_return false;
    // Every quit that goes ahead stops the console's own work first, so that no scheduled restart or answer
    // from the phone starts anything while the windows close; stopping everything does it where the
    // sessions are stopped.
    if (console && choice != QuitPrompt::Choice::stopEverythingAndQuit) {
        auto stoppingConsole = console();
        co_await std::move(stoppingConsole);
        alive.throwIfGone();
    }
    switch (choice) {
    case QuitPrompt::Choice::cancel:
        co_return false;
    case QuitPrompt::Choice::quit: {
        auto stopping = stopSessionsThatEndWithTheApp();
        co_await std::move(stopping);
        break;
    }
    case QuitPrompt::Choice::stopAllAndQuit: {
        beginStoppingAllToQuit();
        m_launchesStopped.cancel();
        auto settling = settleLaunches();
        co_await std::move(settling);
        auto stopping = stopAll();
        co_await std::move(stopping);
        break;
    }
    case QuitPrompt::Choice::stopEverythingAndQuit: {
        beginStoppingAllToQuit();
        m_launchesStopped.cancel();
        // Taken before anything is stopped, so that what outlives the stop can be found afterwards.
        auto taking = snapshotForStoppingEverything();
        ProcessSnapshot snapshot = co_await std::move(taking);
        if (console) {
            auto stoppingConsole = console();
            co_await std::move(stoppingConsole);
            alive.throwIfGone();
        }
        // What a launch started before it saw the cancel is stopped with the rest, and none starts a
        // tmux server after the server has been ended.
        auto settling = settleLaunches();
        co_await std::move(settling);
        auto stopping = stopAllAndTheConsole();
        co_await std::move(stopping);
        auto releasing = releaseEndedSessions();
        co_await std::move(releasing);
        auto ending = endOwnServer();
        co_await std::move(ending);
        auto leftovers = endLeftovers(std::move(snapshot));
        co_await std::move(leftovers);
        break;
    }
    }
    if (choice != QuitPrompt::Choice::stopEverythingAndQuit) {
        auto releasing = releaseEndedSessions();
        co_await std::move(releasing);
    }
    if (onQuitting) {
        auto quitting = onQuitting();
        co_await std::move(quitting);
    }
    co_return true;
}

QCoro::Task<void> SessionRunner::settleLaunches() {
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<WallClock> clock = m_clock;
    const auto deadline = clock->monotonicNow() + m_stopTimeout.value();
    for (;;) {
        if (m_launching.value().isEmpty()) co_return;
        if (clock->monotonicNow() >= deadline) {
            qCWarning(Log::ui) << "quitting with launches still under way";
            co_return;
        }
        auto sleeping = clock->sleep(stopPollInterval, alive.token());
        co_await std::move(sleeping);
        alive.throwIfGone();
    }
}

} // namespace corvane
