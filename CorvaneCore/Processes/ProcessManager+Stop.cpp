// Stopping one execution: the hang-up, its grace and escalation, outside processes, and discarding.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/CodexService.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QDir>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <signal.h>

namespace corvane {

namespace {

void signalGroupElseProcess(qint32 pid, int signal) {
    if (::kill(-pid, signal) != 0) ::kill(pid, signal);
}

// How long a held program's input is held back after it is signalled: long enough for one that obeys to have
// ended, after which one that ignored the signal takes keys again.
constexpr std::chrono::milliseconds signalledInputPause{2000};

const char* signalName(int signal) {
    return signal == SIGKILL ? "SIGKILL" : "SIGTERM";
}

// Off the manager: holds it weakly, and ends without escalating once cancelled.
QCoro::Task<void> escalateAfterGrace(QPointer<ProcessManager> manager, std::shared_ptr<WallClock> clock,
                                     std::chrono::seconds grace, ExecutionID id, CancellationToken token,
                                     std::function<void(ProcessManager&, const ExecutionID&)> escalate) {
    auto sleeping = clock->sleep(grace, token);
    co_await std::move(sleeping);
    if (token.isCancelled() || !manager) co_return;
    escalate(*manager, id);
}

// A login shell that takes a hang-up while it is still starting (bash, setting up its line editor) only
// notes it, and acts on it at the next line typed: the hang-up is sent again until the shell is at its
// prompt, where it ends at once. Real time: this waits on the shell's own start, which a test's clock does
// not move.
QCoro::Task<void> hangUpAgainWhileStarting(QPointer<ProcessManager> manager, ExecutionID id,
                                           CancellationToken token,
                                           std::function<void(ProcessManager&, const ExecutionID&)> again) {
    for (const auto pause : ProcessManager::shellHangUpRepeats) {
        auto sleeping = sleepFor(pause, token);
        co_await std::move(sleeping);
        if (token.isCancelled() || !manager) co_return;
        again(*manager, id);
    }
}

} // namespace

bool ProcessManager::isCodexService(qint32 pid, const ProcessInspecting& inspector) {
    if (!CodexService::isService(pid, inspector)) return false;
    qCCritical(
        Log::process,
        "declined to signal pid %d: it is Codex's background service, which every Codex session open here "
        "shares",
        int(pid));
    return true;
}

bool ProcessManager::signalHeldProcess(const ProcessEntry& entry, int signal) const {
    if (!entry.execution.pid || !entry.execution.pid->isLocal() || !entry.hosted) return false;
    const qint32 pid = entry.execution.pid->number();
    // Through the exit watch's pidfd, the process itself is proven alive at the moment it is asked; its group,
    // which it leads, cannot have been reused while it lives.
    if (const auto& watch = entry.hosted->exitWatch)
        if (const std::optional<bool> alive = watch->signal(0)) {
            if (!*alive) return false;
            if (::kill(-pid, signal) != 0) return watch->signal(signal).value_or(false);
            return true;
        }
    SystemProcessInspector inspector;
    // A pid that no longer shows the launched process's start has ended; its end is the exit watch's.
    if (!stillRuns(pid, entry.hosted->processStartTicks, inspector)) return false;
    signalGroupElseProcess(pid, signal);
    return true;
}

void ProcessManager::pauseInputWhileEnding(ProcessEntry& entry) {
    // A held pane never dies with the modes its program set: what reaches it while its program ends is harmless.
    if (!entry.slot || (entry.hosted && entry.hosted->holder)) return;
    entry.slot->setPaused(true);
    const quint64 pause = ++entry.inputPauses;
    QTimer::singleShot(signalledInputPause, this, [this, id = entry.execution.id, pause] {
        const auto found = m_registry.entries.find(id);
        if (found == m_registry.entries.end()) return;
        ProcessEntry& paused = found->second;
        if (paused.inputPauses != pause || !paused.slot || !paused.execution.isLive() || !paused.hosted ||
            paused.hosted->readingEnd || !paused.execution.pid)
            return;
        SystemProcessInspector inspector;
        if (stillRuns(paused.execution.pid->number(), paused.hosted->processStartTicks, inspector))
            paused.slot->setPaused(false);
    });
}

void ProcessManager::startEscalation(ProcessEntry& entry) {
    entry.escalation.reset();
    entry.escalation.emplace();
    auto waiting = escalateAfterGrace(
        QPointer<ProcessManager>(this), m_registry.clock, std::chrono::seconds(m_registry.hangUpGraceSeconds),
        entry.execution.id, entry.escalation->token(),
        [](ProcessManager& manager, const ExecutionID& id) { manager.escalate(id); });
    if (entry.execution.role != ExecutionRole::shell) return;
    auto repeating = hangUpAgainWhileStarting(
        QPointer<ProcessManager>(this), entry.execution.id, entry.escalation->token(),
        [](ProcessManager& manager, const ExecutionID& id) { manager.hangUpAgain(id); });
}

void ProcessManager::hangUpAgain(const ExecutionID& id) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive()) return;
    ProcessEntry& entry = found->second;
    if (entry.hosted && entry.execution.pid && entry.execution.pid->isLocal())
        signalHeldProcess(entry, SIGHUP);
    else if (!entry.hosted && entry.terminal)
        entry.terminal->signal(SIGHUP);
}

QCoro::Task<void> ProcessManager::stop(ExecutionID id, StopMode mode) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive()) co_return;
    ProcessEntry& entry = found->second;
    const QString name = id.description();

    if (!entry.hosted) {
        if (!entry.terminal) co_return;
        if (mode == StopMode::kill) {
            entry.escalation.reset();
            entry.terminal->signal(SIGKILL);
            qCInfo(Log::process, "killed %s", qUtf8Printable(name));
        } else {
            entry.terminal->signal(SIGHUP);
            startEscalation(entry);
            qCInfo(Log::process, "hung up %s", qUtf8Printable(name));
        }
        co_return;
    }

    const HostedKind kind = entry.hosted->kind;
    if (const auto* foreign = kind.as<HostedKind::Foreign>()) {
        // The person's own program is never signalled from a view: the view is closed.
        auto ending = m_registry.hosted->foreignProcessExited(id, entry.hosted->session, foreign->navigator);
        co_await m_lifetime(std::move(ending));
        co_return;
    }
    if (kind.isRemote()) {
        auto stopping = m_remote->stop(id, mode);
        co_await m_lifetime(std::move(stopping));
        co_return;
    }
    if (!entry.execution.pid || !entry.execution.pid->isLocal()) co_return;
    // Nothing is typed into a session without a holder that is being stopped, and no focus report reaches its
    // viewer: taken for the pane once it is dead, one could crash tmux, and every session with it.
    pauseInputWhileEnding(entry);
    if (mode == StopMode::kill) entry.escalation.reset();
    // A pid that is no longer the launched process is left to the exit watch, and nothing is said to be sent.
    if (!signalHeldProcess(entry, mode == StopMode::kill ? SIGKILL : SIGHUP)) {
        qCInfo(Log::process, "%s had already ended in tmux: nothing to stop", qUtf8Printable(name));
        co_return;
    }
    if (mode == StopMode::kill) {
        qCInfo(Log::process, "killed %s in tmux", qUtf8Printable(name));
    } else {
        startEscalation(entry);
        qCInfo(Log::process, "hung up %s in tmux", qUtf8Printable(name));
    }
}

void ProcessManager::escalate(const ExecutionID& id) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive()) return;
    ProcessEntry& entry = found->second;
    const int signal = entry.execution.role == ExecutionRole::shell ? SIGKILL : SIGTERM;
    qCInfo(Log::process, "%s ignored SIGHUP; sending %s", qUtf8Printable(id.description()),
           signalName(signal));
    if (entry.hosted && entry.execution.pid && entry.execution.pid->isLocal()) {
        if (entry.hosted->kind.isOwn()) pauseInputWhileEnding(entry);
        signalHeldProcess(entry, signal);
    } else if (entry.terminal) {
        entry.terminal->signal(signal);
    }
}

QCoro::Task<bool> ProcessManager::stopExternal(ProcessRef process, Date startedAt,
                                               std::shared_ptr<ProcessInspecting> inspector,
                                               double tolerance) {
    if (process.isRemote()) {
        qCWarning(Log::process, "declined to stop %s: it is on another machine",
                  qUtf8Printable(process.description()));
        co_return false;
    }
    const qint32 pid = process.number();
    const auto isOther = [&](const std::optional<Date>& start) {
        return !start || std::abs(start->secondsSince(startedAt)) > tolerance;
    };
    if (isOther(inspector->startTime(pid))) {
        qCWarning(Log::process, "declined to stop pid %d: it is not the process that was seen", int(pid));
        co_return false;
    }
    if (isCodexService(pid, *inspector)) co_return false;
    if (::kill(pid, SIGHUP) != 0) {
        qCWarning(Log::process, "could not hang up pid %d", int(pid));
        co_return false;
    }
    qCInfo(Log::process, "hung up external pid %d", int(pid));
    // The manager may go while this waits: from here on only the frame's copies are read.
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<WallClock> clock = m_registry.clock;
    const Date deadline = clock->now().addingSeconds(5);
    while (clock->now().secondsSince(deadline) < 0) {
        auto pausing = clock->sleep(std::chrono::milliseconds(100), alive.token());
        co_await alive(std::move(pausing));
        if (isOther(inspector->startTime(pid))) co_return true;
    }
    co_return false;
}

QCoro::Task<void> ProcessManager::discard(ExecutionID id) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || found->second.execution.isLive()) co_return;
    ProcessEntry& entry = found->second;
    if (entry.hosted && entry.hosted->kind.isRemote()) {
        auto discarding = m_remote->discard(id);
        co_await m_lifetime(std::move(discarding));
        co_return;
    }
    entry.buffer->abandon();
    if (!entry.hosted) {
        if (entry.terminal) entry.terminal->close();
        const std::optional<QString> folder = entry.supportDirectory;
        const std::optional<RemoteDirectSession> direct = entry.direct;
        m_registry.entries.erase(found);
        auto removingHere = removeSupportDirectory(folder);
        co_await m_lifetime(std::move(removingHere));
        if (direct) {
            auto removing = m_remote->removeLaunchFolder(direct->launchFolder, direct->machine);
            co_await m_lifetime(std::move(removing));
        }
        co_return;
    }
    entry.hosted->releasing = true;
    if (entry.slot) entry.slot->seal();
    // Killed, not hung up: a hung-up tmux client leaves its session, which moves the focus off its pane.
    if (entry.terminal) entry.terminal->drop();
    const HostedKind kind = entry.hosted->kind;
    const QString session = entry.hosted->session;
    const std::optional<QString> folder = entry.supportDirectory;
    if (kind.isOwn()) {
        if (m_tmux) {
            auto killing = m_tmux->killSession(session);
            const Result<void> killed = co_await m_lifetime(std::move(killing));
            Q_UNUSED(killed);
        }
    } else if (const auto* foreign = kind.as<HostedKind::Foreign>()) {
        auto closing = foreign->navigator.closeView(session);
        co_await m_lifetime(std::move(closing));
    }
    m_registry.entries.erase(id);
    auto removing = removeSupportDirectory(folder);
    co_await m_lifetime(std::move(removing));
}

QCoro::Task<void> ProcessManager::closeView(Execution execution) {
    const auto found = m_registry.entries.find(execution.id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive() || !found->second.hosted) co_return;
    const HostedKind kind = found->second.hosted->kind;
    if (const auto* foreign = kind.as<HostedKind::Foreign>()) {
        auto ending =
            m_registry.hosted->foreignProcessExited(execution.id, found->second.hosted->session, foreign->navigator);
        co_await m_lifetime(std::move(ending));
    } else if (kind.as<HostedKind::RemoteForeign>()) {
        auto ending = m_remote->endForeignView(execution.id);
        co_await m_lifetime(std::move(ending));
    }
}

} // namespace corvane
