// The quit question's view of the running sessions, and carrying out the person's answer.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneUI/Runner/SessionRunner_p.h"

namespace corvane {

QList<QuitPrompt::Session> SessionRunner::quitSessions() const {
    QList<QuitPrompt::Session> sessions;
    const auto& availability = m_availability.value();
    for (const Running& entry : liveSessions()) {
        const ExecutionHost& host = entry.execution.host;
        // Views of a tmux server not the application's own: quitting does not touch them.
        if (!runner::isOwnHost(host)) continue;
        QuitPrompt::Session session{.name = entry.displayName};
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
        auto stopping = stopAll();
        co_await std::move(stopping);
        break;
    }
    case QuitPrompt::Choice::stopEverythingAndQuit: {
        beginStoppingAllToQuit();
        // Taken before anything is stopped, so that what outlives the stop can be found afterwards.
        auto taking = snapshotForStoppingEverything();
        ProcessSnapshot snapshot = co_await std::move(taking);
        if (console) {
            auto stoppingConsole = console();
            co_await std::move(stoppingConsole);
            m_lifetime.watch().throwIfGone();
        }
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

} // namespace corvane
