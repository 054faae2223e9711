// Noticing that a held process ended: its exit watch, the check after arming and the pane sweep.
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/TmuxHeldSessions_p.h"
#include "CorvaneModel/Foundation/Log.h"

#include <QDir>

#include <csignal>
#include <sys/wait.h>

namespace corvane {

namespace {

// tmux marks a pane dead a moment after its process ended: asked this often, this many times more.
constexpr std::chrono::milliseconds hostedDeadPaneRetryInterval{20};
constexpr int hostedDeadPaneRetries = 24;
constexpr int hostedCollectAfterQuestions = 5;
// How long a dead pane's status is waited for, however slowly tmux answers.
constexpr std::chrono::seconds hostedStatusWait{5};

const SystemProcessInspector& hostedKernel() {
    static const SystemProcessInspector inspector;
    return inspector;
}

std::optional<qint32> hostedLocalPid(const Execution& execution) {
    return execution.pid ? execution.pid->localPID() : std::nullopt;
}

ExitStatus hostedExitStatus(int wait) {
    if (WIFEXITED(wait)) return ExitStatus::exited(WEXITSTATUS(wait));
    if (WIFSIGNALED(wait)) return ExitStatus::signalled(WTERMSIG(wait));
    return ExitStatus::unknown();
}

// Whether the process behind `pid` is still the one whose start ticks were noted.
bool hostedStillRuns(qint32 pid, const std::optional<quint64>& ticks) {
    return ticks && hostedKernel().startTicks(pid) == ticks;
}

} // namespace

QString hosted::statusText(const ExitStatus& status) {
    switch (status.kind()) {
    case ExitStatus::Kind::exited:
        return QStringLiteral("exited(code: %1)").arg(*status.code());
    case ExitStatus::Kind::signalled:
        return QStringLiteral("signalled(signal: %1)").arg(*status.signal());
    case ExitStatus::Kind::unknown:
        return QStringLiteral("unknown");
    case ExitStatus::Kind::connectionDropped:
        return QStringLiteral("connectionDropped");
    case ExitStatus::Kind::serverEnded:
        return QStringLiteral("serverEnded");
    }
    return {};
}

void TmuxHeldSessions::armExitWatch(const ExecutionID& id) {
    ProcessEntry* found = entry(id);
    if (!found || !found->hosted) return;
    const std::optional<qint32> pid = hostedLocalPid(found->execution);
    if (!pid) return;
    // A pane that runs its program without the holder dies with the modes the program left on: from the moment
    // the process ends, nothing more may reach its viewer, as a focus report that tmux took for that dead pane
    // would crash tmux before 3.5, and every session with it. The slot asks at each write, before the watch
    // below has been told. A held pane's modes are turned off before it dies, whoever reports focus to it.
    if (found->hosted->kind.isOwn() && !found->hosted->holder)
        found->slot->guard(ProcessExitWatch::runningCheck(*pid));
    // tmux started the process, so it is never ours to wait for: the watch only tells that it ended.
    found->hosted->exitWatch.reset(new ProcessExitWatch(*pid, [anchor = std::weak_ptr(m_anchor), id] {
        hosted::postTo(anchor, [id](TmuxHeldSessions& self) {
            if (ProcessEntry* ended = self.entry(id); ended && ended->hosted && ended->hosted->kind.isOwn())
                ended->slot->seal();
            if (ProcessEntry* watched = self.entry(id); watched && watched->hosted)
                watched->hosted->exitWatch.reset();
            auto recording = self.paneExited(id);
        });
    }));
    found->hosted->processStartTicks = hostedKernel().startTicks(*pid);
    if (::kill(*pid, 0) != 0) {
        auto recording = paneExited(id);
        return;
    }
    m_aliveChecks.append(id);
    if (!m_checkingAlive) {
        m_checkingAlive = true;
        auto checking = checkPanesAlive();
    }
}

QCoro::Task<void> TmuxHeldSessions::checkPanesAlive() {
    // Watches are armed in bursts (adoption holds every session at once): the checks wait a turn and share one
    // listing instead of a tmux run each.
    while (!m_aliveChecks.isEmpty() && m_settings.tmux) {
        auto turn = sleepFor(std::chrono::milliseconds(0), m_lifetime.token());
        co_await m_lifetime(std::move(turn));
        const QList<ExecutionID> checked = std::exchange(m_aliveChecks, {});
        auto listing = m_settings.tmux->panes();
        const Result<QList<TmuxServer::Pane>> panes = co_await m_lifetime(std::move(listing));
        if (!panes) continue;
        for (const ExecutionID& id : checked) {
            ProcessEntry* found = entry(id);
            if (!found || !found->hosted || !found->hosted->kind.isOwn() || !found->execution.isLive()) continue;
            const std::optional<qint32> pid = panePid(*found);
            const auto dead = std::any_of(panes->begin(), panes->end(), [&](const TmuxServer::Pane& pane) {
                return pane.session == found->hosted->session && (!pid || pane.pid == *pid) && pane.isDead;
            });
            if (!dead) continue;
            auto recording = paneExited(id);
            co_await m_lifetime(std::move(recording));
        }
    }
    m_aliveChecks.clear();
    m_checkingAlive = false;
}

void TmuxHeldSessions::startHostedSweep() {
    if (m_sweeping || !m_settings.tmux) return;
    m_sweeping = true;
    auto sweeping = runSweep();
}

QCoro::Task<void> TmuxHeldSessions::runSweep() {
    for (;;) {
        auto waiting = m_settings.clock->sleep(sweepInterval, m_lifetime.token());
        co_await m_lifetime(std::move(waiting));
        auto pass = sweepHostedPanes();
        if (!co_await m_lifetime(std::move(pass))) co_return;
    }
}

QCoro::Task<bool> TmuxHeldSessions::sweepHostedPanes() {
    QList<ExecutionID> running;
    for (const auto& [id, found] : m_entries)
        if (found.hosted && found.hosted->kind.isOwn() && found.execution.isLive()) running.append(id);
    if (running.isEmpty() || !m_settings.tmux) {
        m_sweeping = false;
        co_return false;
    }
    // A watch that could not be armed at the hold (the server did not answer) is tried again here.
    watchServer();
    auto listing = m_settings.tmux->panes();
    const Result<QList<TmuxServer::Pane>> panes = co_await m_lifetime(std::move(listing));
    if (!panes) {
        noteSweep(QStringLiteral("tmux did not list its panes: ") + panes.error());
        co_return true;
    }
    int missing = 0;
    for (const ExecutionID& id : running) {
        ProcessEntry* found = entry(id);
        if (!found || !found->hosted) continue;
        const std::optional<qint32> pid = hostedLocalPid(found->execution);
        const std::optional<qint32> shown = panePid(*found);
        const QString session = found->hosted->session;
        const std::optional<quint64> ticks = found->hosted->processStartTicks;
        const TmuxServer::Pane* pane = nullptr;
        if (shown)
            for (const TmuxServer::Pane& listed : *panes)
                if (listed.session == session && listed.pid == *shown) pane = &listed;
        if (pane && !pane->isDead) continue;
        if (!pane && pid && hostedStillRuns(*pid, ticks)) {
            ++missing;
            continue;
        }
        auto recording = paneExited(id);
        co_await m_lifetime(std::move(recording));
    }
    std::optional<QString> trouble;
    if (missing > 0)
        trouble = QStringLiteral(
                      "tmux listed %1 panes, without %2 of the %3 sessions here, whose processes are running")
                      .arg(panes->size())
                      .arg(missing)
                      .arg(running.size());
    noteSweep(std::move(trouble));
    co_return true;
}

void TmuxHeldSessions::noteSweep(std::optional<QString> trouble) {
    if (trouble == m_sweepTrouble) return;
    m_sweepTrouble = std::move(trouble);
    if (m_sweepTrouble) qCCritical(Log::process, "%s", qUtf8Printable(*m_sweepTrouble));
}

QCoro::Task<void> TmuxHeldSessions::paneExited(ExecutionID id) {
    ProcessEntry* found = entry(id);
    if (!found || !found->execution.isLive() || !found->hosted) co_return;
    if (const auto* foreign = found->hosted->kind.as<HostedKind::Foreign>()) {
        auto ending = foreignProcessExited(id, found->hosted->session, foreign->navigator);
        co_await m_lifetime(std::move(ending));
        co_return;
    }
    if (!m_settings.tmux || found->hosted->readingEnd) co_return;
    // The server's end took its panes with it: that end tells them all.
    if (found->hosted->kind.isOwn() && serverHasEnded()) {
        auto telling = serverEnded(m_server->pid);
        co_await m_lifetime(std::move(telling));
        co_return;
    }
    found->hosted->readingEnd = true;
    found->slot->seal();
    const TmuxServer tmux = *m_settings.tmux;
    const QString session = found->hosted->session;
    const std::optional<qint32> pid = hostedLocalPid(found->execution);
    const std::optional<qint32> shown = panePid(*found);

    // Until tmux reaps the process the kernel holds how it ended: read there, it costs no tmux question,
    // which a loaded machine answers only after tens of milliseconds.
    std::optional<ExitStatus> fromKernel;
    if (pid && found->hosted->processStartTicks)
        if (const auto wait = hostedKernel().unreapedWaitStatus(*pid, *found->hosted->processStartTicks))
            fromKernel = hostedExitStatus(*wait);
    ExitStatus status = fromKernel.value_or(ExitStatus::unknown());
    const auto statusDeadline = std::chrono::steady_clock::now() + hostedStatusWait;
    for (int question = 0; !fromKernel && std::chrono::steady_clock::now() < statusDeadline; ++question) {
        if (question > 0) {
            // Real time: this waits for tmux, which a test's clock does not move.
            auto pausing = sleepFor(hostedDeadPaneRetryInterval, m_lifetime.token());
            co_await m_lifetime(std::move(pausing));
        }
        auto asking = tmux.pane(session, shown);
        const std::optional<TmuxServer::Pane> pane = co_await m_lifetime(std::move(asking));
        if (!pane) break;
        if (pane->isDead) {
            status = pane->exit().value_or(ExitStatus::unknown());
            // tmux shows a pane dead once its terminal has closed, and its status only once it has reaped
            // the process, which a busy server does seconds later: ask again until it has, and make it
            // collect its children in case it missed their signal.
            if (pane->deadStatus || pane->deadSignal) break;
            if (question == hostedCollectAfterQuestions) {
                auto collecting = tmux.collectEndedPanes();
                co_await m_lifetime(std::move(collecting));
            }
        } else if (question >= hostedDeadPaneRetries) {
            break;
        }
    }

    found = entry(id);
    if (!found || !found->execution.isLive() || !found->hosted) co_return;
    if (found->hosted->kind.isOwn()) {
        auto looking = endedWithServer(status, found->escalation.has_value(), session, shown);
        if (co_await m_lifetime(std::move(looking))) {
            if (m_server) {
                auto telling = serverEnded(m_server->pid);
                co_await m_lifetime(std::move(telling));
            }
            co_return;
        }
        found = entry(id);
        if (!found || !found->execution.isLive() || !found->hosted) co_return;
    }
    found->escalation.reset();
    found->hosted->exitWatch.reset();
    found->execution = found->execution.ended(status);
    const Execution ended = found->execution;
    const std::optional<QString> folder = found->supportDirectory;
    const bool viewerAttached = found->terminal != nullptr;
    const std::shared_ptr<OutputBuffer> buffer = found->buffer;
    // The view keeps the screen the viewer last drew: by now tmux has drawn the pane's last output, as it
    // has answered about the pane since. Killed, the viewer leaves without moving tmux's focus, so the dead
    // pane stays, with its screen and status, for whoever reads them until the tab is closed; no viewer is
    // attached to it again.
    found->hosted->releasing = true;
    if (viewerAttached) found->terminal->drop();
    if (folder) {
        auto removing = runOnWorker([path = *folder] { QDir(path).removeRecursively(); });
        co_await m_lifetime(std::move(removing));
    }
    if (!viewerAttached) {
        // Nobody shows the dead pane: the session goes now, and the view's stream ends.
        auto killing = tmux.killSession(session);
        co_await m_lifetime(std::move(killing));
        buffer->finish();
    }
    qCInfo(Log::process, "%s ended in tmux: %s", qUtf8Printable(id.description()),
           qUtf8Printable(hosted::statusText(status)));
    m_hub->postEnded(ended);
    if (fromKernel) {
        // tmux may have missed the process's signal: make it collect the process now, so that no zombie
        // lingers and a pane on show reads dead with the same status.
        auto collecting = tmux.collectEndedPanes();
        co_await m_lifetime(std::move(collecting));
    }
}

QCoro::Task<void> TmuxHeldSessions::foreignProcessExited(ExecutionID id, QString view,
                                                       TmuxNavigator navigator) {
    ProcessEntry* found = entry(id);
    if (!found || !found->execution.isLive()) co_return;
    found->escalation.reset();
    if (found->hosted) {
        found->hosted->exitWatch.reset();
        // The viewer's coming end must not be replaced.
        found->hosted->releasing = true;
    }
    found->execution = found->execution.ended(ExitStatus::unknown());
    const Execution ended = found->execution;
    const std::shared_ptr<OutputBuffer> buffer = found->buffer;
    if (found->terminal) found->terminal->signal(SIGKILL);
    auto closing = navigator.closeView(view);
    co_await m_lifetime(std::move(closing));
    buffer->finish();
    qCInfo(Log::process, "%s, shown from the person's tmux, ended", qUtf8Printable(id.description()));
    m_hub->postEnded(ended);
}

} // namespace corvane
