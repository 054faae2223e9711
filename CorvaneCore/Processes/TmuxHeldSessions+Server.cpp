// The program's own tmux server, watched while it holds sessions: when it ends (a crash, a kill-server, the
// out-of-memory killer), every session it held ended with it, which is told at once and as such.
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/TmuxHeldSessions_p.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/wait.h>

namespace corvane {

namespace {

// The keeper writes the server's end down as soon as it has collected it; the watch may hear of it first.
constexpr std::chrono::milliseconds recordWait{1000};
constexpr std::chrono::milliseconds recordLook{50};
// How long a hung-up program's end waits to learn whether its server is ending too.
constexpr std::chrono::milliseconds serverEndLook{1000};

std::optional<ExitStatus> statusOfWait(int wait) {
    if (WIFEXITED(wait)) return ExitStatus::exited(WEXITSTATUS(wait));
    if (WIFSIGNALED(wait)) return ExitStatus::signalled(WTERMSIG(wait));
    return std::nullopt;
}

} // namespace

bool TmuxHeldSessions::serverHasEnded() const {
    return m_server && m_server->runs && !m_server->runs();
}

void TmuxHeldSessions::watchServer() {
    if (m_server || m_watchingServer || !m_settings.tmux) return;
    m_watchingServer = true;
    auto arming = armServerWatch();
}

QCoro::Task<void> TmuxHeldSessions::armServerWatch() {
    const TmuxServer tmux = *m_settings.tmux;
    auto asking = tmux.serverProcess();
    const Result<qint32> pid = co_await m_lifetime(std::move(asking));
    m_watchingServer = false;
    if (!pid || m_server) co_return;
    auto watched = std::make_unique<ServerWatch>();
    watched->pid = *pid;
    watched->startTicks = SystemProcessInspector().startTicks(*pid);
    watched->runs = ProcessExitWatch::runningCheck(*pid);
    watched->watch.reset(new ProcessExitWatch(*pid, [anchor = std::weak_ptr(m_anchor), pid = *pid] {
        hosted::postTo(anchor, [pid](TmuxHeldSessions& self) { auto telling = self.serverEnded(pid); });
    }));
    m_server = std::move(watched);
    // A server that ended while it was asked about is told now; its sessions may already be gone.
    if (!m_server->runs()) {
        auto telling = serverEnded(*pid);
    }
}

QCoro::Task<bool> TmuxHeldSessions::endedWithServer(ExitStatus status, bool stopping, QString session,
                                                   std::optional<qint32> pid) {
    if (!m_server) co_return false;
    if (!m_server->runs()) co_return true;
    if (stopping) co_return false;
    // A server that ends closes its panes' terminals first, so a program's end by that hang-up can be heard
    // of before the server's own. Ended otherwise (many programs exit 0 when hung up), it is the server's only
    // where the server no longer shows its pane.
    const bool hungUp = status == ExitStatus::signalled(SIGHUP) || status == ExitStatus::exited(128 + SIGHUP) ||
                        status == ExitStatus::unknown();
    if (!hungUp && m_settings.tmux) {
        auto asking = m_settings.tmux->pane(session, pid);
        const std::optional<TmuxServer::Pane> pane = co_await m_lifetime(std::move(asking));
        if (pane) co_return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + serverEndLook;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!m_server || !m_server->runs()) co_return true;
        // Real time: this waits for tmux's own end, which a test's clock does not move.
        auto pausing = sleepFor(recordLook, m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
    }
    co_return !m_server || !m_server->runs();
}

QCoro::Task<void> TmuxHeldSessions::serverEnded(qint32 pid) {
    if (!m_server || m_server->pid != pid) co_return;
    const std::optional<quint64> startTicks = m_server->startTicks;
    m_server.reset();
    const TmuxServer tmux = *m_settings.tmux;

    // Every session it held ended with it: nothing reaches their viewers any more, and the views keep what they
    // showed.
    QList<Execution> ended;
    QList<QString> folders;
    for (auto& [id, held] : m_entries) {
        if (!held.hosted || !held.hosted->kind.isOwn() || !held.execution.isLive()) continue;
        held.slot->seal();
        held.hosted->releasing = true;
        held.hosted->readingEnd = true;
        held.hosted->exitWatch.reset();
        held.escalation.reset();
        if (held.terminal) held.terminal->drop();
        held.execution = held.execution.ended(ExitStatus::serverEnded());
        ended << held.execution;
        if (held.supportDirectory) folders << *held.supportDirectory;
    }

    for (const Execution& execution : std::as_const(ended))
        m_hub->postEnded(execution);

    // How it ended: from the process while its keeper has not collected it, else from the line the keeper wrote
    // before it did. A record or a process of another start is never taken for it.
    std::optional<ExitStatus> how;
    const auto deadline = std::chrono::steady_clock::now() + recordWait;
    while (tmux.helper() && startTicks) {
        const SystemProcessInspector kernel;
        const std::optional<int> unreaped = kernel.unreapedWaitStatus(pid, *startTicks);
        const bool collected = kernel.startTicks(pid) != startTicks;
        if (const auto wait = unreaped ? unreaped : TmuxServer::recordedEnd(tmux.endsRecord(), pid, *startTicks)) {
            how = statusOfWait(*wait);
            break;
        }
        // Collected with no line written: its keeper had gone, and nobody wrote its end down.
        if (collected || std::chrono::steady_clock::now() >= deadline) break;
        // Real time: this waits for the keeper, which a test's clock does not move.
        auto pausing = sleepFor(recordLook, m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
    }
    // Read from the process, its keeper writes the line still, right before it collects it: the record is
    // cleared after that, or it would hold that line for good.
    while (tmux.helper() && startTicks && how && std::chrono::steady_clock::now() < deadline) {
        const SystemProcessInspector kernel;
        if (kernel.startTicks(pid) != startTicks) break;
        auto pausing = sleepFor(recordLook, m_lifetime.token());
        co_await m_lifetime(std::move(pausing));
    }
    // Read once: the next server's keeper writes a record of its own.
    if (tmux.helper()) {
        auto clearing = runOnWorker([record = tmux.endsRecord()] { QFile::remove(record); });
        co_await m_lifetime(std::move(clearing));
    }

    if (!ended.isEmpty()) {
        qCCritical(Log::process, "tmux, which held %lld sessions here, ended unexpectedly: %s",
                   qlonglong(ended.size()), how ? qUtf8Printable(hosted::statusText(*how)) : "how is not known");
        m_hub->post({ProcessEvent::ServerEnded{.machine = std::nullopt, .how = how, .ended = ended}});
    }
    if (!folders.isEmpty()) {
        auto removing = runOnWorker([folders] {
            for (const QString& folder : folders)
                QDir(folder).removeRecursively();
        });
        co_await m_lifetime(std::move(removing));
    }
}

} // namespace corvane
