// Stopping everything at quit: the many stops and their waits, what outlived them, and the tmux server.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QFile>

#include <signal.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr std::chrono::seconds quitHostedWait{5};
constexpr std::chrono::milliseconds quitPollInterval{100};

// A zombie has ended: only its parent (tmux, for a pane) has yet to collect it.
bool isStillRunning(qint32 pid) {
    if (::kill(pid, 0) != 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const auto status = SystemProcessInspector::status(stat.readAll());
    return status && status->state != 'Z';
}

struct HeldProcess {
    qint32 pid = 0;
    std::optional<quint64> startTicks;
};

} // namespace

QCoro::Task<QList<Execution>> ProcessManager::stopAll(bool includingHosted, bool includingConsoles) {
    QList<Execution> selection;
    for (const Execution& execution : live()) {
        const ExecutionHost& host = execution.host;
        if (host.is<ExecutionHost::ForeignTmux>() || host.is<ExecutionHost::RemoteForeignTmux>()) continue;
        if (host.is<ExecutionHost::Tmux>() || host.is<ExecutionHost::RemoteTmux>()) {
            if (!includingHosted) continue;
            if (execution.role == ExecutionRole::console && !includingConsoles) continue;
        }
        selection << execution;
    }
    QList<Execution> unreachable;
    for (const Execution& execution : selection) {
        if (const auto* remote = execution.host.as<ExecutionHost::RemoteTmux>()) {
            const auto& machines = m_remote->machines();
            const auto record = machines.find(remote->machine);
            if (record == machines.end() || !record->link) {
                unreachable << execution;
                continue;
            }
        }
        auto stopping = stop(execution.id, StopMode::hangUp);
        co_await m_lifetime(std::move(stopping));
    }
    QList<Execution> held;
    for (const Execution& execution : selection) {
        const auto found = m_registry.entries.find(execution.id);
        if (found == m_registry.entries.end()) continue;
        if (found->second.hosted) {
            held << execution;
        } else if (const std::shared_ptr<PseudoTerminal> terminal = found->second.terminal) {
            // The hang-up has been delivered once the terminal's queue has passed it.
            auto settling = terminal->settle();
            co_await m_lifetime(std::move(settling));
        }
    }
    auto settling = settleHosted(std::move(held));
    co_await m_lifetime(std::move(settling));
    co_return unreachable;
}

QCoro::Task<void> ProcessManager::settleHosted(QList<Execution> executions) {
    QList<HeldProcess> waiting;
    for (const Execution& execution : executions) {
        if (!execution.pid || !execution.pid->isLocal()) continue;
        const auto found = m_registry.entries.find(execution.id);
        const std::optional<quint64> ticks = found != m_registry.entries.end() && found->second.hosted
                                                 ? found->second.hosted->processStartTicks
                                                 : std::nullopt;
        waiting << HeldProcess{execution.pid->number(), ticks};
    }
    if (waiting.isEmpty()) co_return;
    // The manager may go while this waits: from here on only the frame's copies are read, and a manager
    // gone ends the wait before anything is killed for it.
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<WallClock> clock = m_registry.clock;
    const Date deadline = clock->now().addingSeconds(double(quitHostedWait.count()));
    while (clock->now().secondsSince(deadline) < 0) {
        auto pausing = clock->sleep(quitPollInterval, alive.token());
        co_await alive(std::move(pausing));
        waiting.removeIf([](const HeldProcess& held) { return !isStillRunning(held.pid); });
        if (waiting.isEmpty()) co_return;
    }
    SystemProcessInspector inspector;
    for (const HeldProcess& held : waiting) {
        // A pid that no longer shows the launched process's start belongs to another program now.
        if (!stillRuns(held.pid, held.startTicks, inspector)) continue;
        qCWarning(Log::process, "pid %d ignored the hang-up; killing it before the app goes", int(held.pid));
        if (::kill(-held.pid, SIGKILL) != 0) ::kill(held.pid, SIGKILL);
    }
    auto pausing = clock->sleep(quitPollInterval, alive.token());
    co_await alive(std::move(pausing));
}

QCoro::Task<ProcessSnapshot>
ProcessManager::snapshotForStoppingEverything(std::shared_ptr<ProcessInspecting> inspector) {
    QSet<qint32> roots;
    if (m_tmux) {
        auto asking = m_tmux->serverProcess();
        const Result<qint32> server = co_await m_lifetime(std::move(asking));
        if (server) roots.insert(*server);
    }
    QSet<qint32> trees;
    for (const Execution& execution : live()) {
        if (!execution.host.is<ExecutionHost::Tmux>() && !execution.host.is<ExecutionHost::InProcess>())
            continue;
        if (execution.pid && execution.pid->isLocal()) trees.insert(execution.pid->number());
    }
    ProcessSnapshot snapshot = ProcessSnapshot::take(roots, trees, *inspector, qint32(::getpid()));
    qCInfo(Log::process, "noted %lld processes under Corvane before stopping everything",
           qlonglong(snapshot.processes().size()));
    co_return snapshot;
}

QCoro::Task<ProcessSnapshot::Ending>
ProcessManager::endLeftovers(ProcessSnapshot snapshot, std::shared_ptr<ProcessInspecting> inspector) {
    auto ending = snapshot.endLeftovers(inspector, std::chrono::seconds(1), std::chrono::milliseconds(500),
                                        [](qint32 pid, int signal) { ::kill(pid, signal); });
    const ProcessSnapshot::Ending counts = co_await m_lifetime(std::move(ending));
    if (counts.found > 0) {
        qCWarning(Log::process, "%d processes outlived the stop: %d ended on SIGTERM, %d killed, %d left",
                  counts.found, counts.endedByTerm, counts.killed, counts.left);
    }
    co_return counts;
}

QCoro::Task<std::optional<Result<TmuxServer::Ending>>> ProcessManager::endOwnServer() {
    if (!m_tmux) co_return std::nullopt;
    auto ending = m_tmux->endIfAnswering(std::chrono::seconds(2));
    const Result<TmuxServer::Ending> result = co_await m_lifetime(std::move(ending));
    if (!result) {
        qCWarning(Log::process, "the tmux server could not be asked to end: %s",
                  qUtf8Printable(Log::privateText(result.error())));
    } else if (*result == TmuxServer::Ending::nothingAnswered) {
        qCInfo(Log::process, "no tmux server was left to end");
    } else if (*result == TmuxServer::Ending::ended) {
        qCWarning(Log::process, "ended the tmux server, with what was left on it");
    } else {
        qCWarning(Log::process, "the tmux server was told to end and was still there");
    }
    co_return result;
}

QHash<ProcessRef, ExecutionID> ProcessManager::liveProcesses() const {
    QHash<ProcessRef, ExecutionID> result;
    QSet<ExecutionID> unannounced;
    for (const RemoteMachineRecord& record : m_remote->machines())
        for (const ExecutionID& id : record.unannounced) unannounced.insert(id);
    for (const Execution& execution : liveExecutions()) {
        if (execution.host.is<ExecutionHost::ForeignTmux>() ||
            execution.host.is<ExecutionHost::RemoteForeignTmux>())
            continue;
        // Adopted on another computer but not announced yet: nothing else knows it.
        if (unannounced.contains(execution.id)) continue;
        if (execution.pid) result.insert(*execution.pid, execution.id);
    }
    return result;
}

QSet<ProcessRef> ProcessManager::livePIDs() const {
    const auto processes = liveProcesses();
    return QSet<ProcessRef>(processes.keyBegin(), processes.keyEnd());
}

QHash<ProcessRef, ExecutionID> ProcessManager::liveConsoleProcesses() const {
    QHash<ProcessRef, ExecutionID> result;
    for (const Execution& execution : live()) {
        if (execution.role != ExecutionRole::console) continue;
        const ExecutionHost& host = execution.host;
        if (!host.is<ExecutionHost::Tmux>() && !host.is<ExecutionHost::RemoteTmux>() &&
            !host.is<ExecutionHost::RemoteDirect>() && !host.is<ExecutionHost::InProcess>())
            continue;
        if (execution.pid && execution.pid->isLocal()) result.insert(*execution.pid, execution.id);
    }
    return result;
}

} // namespace corvane
