// Viewer lifecycle: dropping a viewer whose view stopped reading, and replacing one that ended.
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneModel/Foundation/Log.h"

#include <csignal>

namespace corvane {

namespace {

// An end this long after its attach starts the count of quick ends again.
constexpr double viewerQuickEndLimit = 10;
// Replacing stops after this many quick ends in a row.
constexpr int viewerAttachAttempts = 5;
// How long an ended viewer's last output is waited for, in looks: a viewer whose output never ends (a child
// holding its terminal) is let go after half a second.
constexpr std::chrono::milliseconds viewerOutputLook{25};
constexpr int viewerOutputLooks = 20;

} // namespace

QCoro::Task<void> TmuxHeldSessions::readerPaused(ExecutionID id, int pause) {
    // An interrupted sleep counts as elapsed; only the owner's going stops the wait.
    auto waiting = m_settings.clock->sleep(m_settings.stallLimit, m_lifetime.token());
    co_await m_lifetime(std::move(waiting));

    ProcessEntry* found = entry(id);
    if (!found || !found->hosted || !found->execution.isLive() || !found->terminal) co_return;
    // A view that resumed meanwhile, or a later pause, keeps its viewer.
    if (!found->buffer->isReaderPaused() || found->buffer->pauseGeneration() != pause) co_return;
    found->hosted->droppedForStall = true;
    qCInfo(Log::process, "%s: the view stopped reading; dropping its viewer",
           qUtf8Printable(found->hosted->session));
    if (found->hosted->kind.isRemote())
        found->terminal->drop();
    else
        found->terminal->signal(SIGKILL);
}

QCoro::Task<void> TmuxHeldSessions::viewCaughtUp(ExecutionID id) {
    ProcessEntry* found = entry(id);
    if (!found || !found->hosted || !found->hosted->droppedForStall) co_return;
    found->hosted->droppedForStall = false;
    if (!found->execution.isLive()) co_return;
    auto attaching = attach(id);
    co_await m_lifetime(std::move(attaching));
}

QCoro::Task<void> TmuxHeldSessions::viewerEnded(ExecutionID id, int generation,
                                              std::shared_ptr<PseudoTerminal> terminal,
                                              std::shared_ptr<std::atomic<bool>> outputEnded) {
    // The viewer's exit can be heard before its last output is read (tmux's own line at a session's end,
    // which comes after it has left the screen the session drew): closing then would leave the view blank.
    for (int look = 0; terminal && outputEnded && !outputEnded->load() && look < viewerOutputLooks; ++look) {
        auto waiting = sleepFor(viewerOutputLook, m_lifetime.token());
        co_await m_lifetime(std::move(waiting));
    }
    if (terminal) terminal->close();
    ProcessEntry* found = entry(id);
    if (!found || !found->hosted || found->hosted->generation != generation) co_return;
    found->slot->release(terminal);
    found->terminal.reset();
    HostedRecord& record = *found->hosted;
    if (m_settings.remoteViewersChanged) {
        if (const auto* remote = record.kind.as<HostedKind::Remote>())
            m_settings.remoteViewersChanged(remote->machine);
        else if (const auto* remoteForeign = record.kind.as<HostedKind::RemoteForeign>())
            m_settings.remoteViewersChanged(remoteForeign->machine);
    }
    if (!found->execution.isLive() || record.releasing || record.droppedForStall) co_return;
    if (record.kind.as<HostedKind::Remote>()) {
        // Other computers' viewers come back with their connections.
        qCInfo(Log::process, "%s: the viewer ended with its machine's connection",
               qUtf8Printable(record.session));
        co_return;
    }

    const Date now = m_settings.clock->now();
    if (record.lastAttachAt && now.secondsSince(*record.lastAttachAt) > viewerQuickEndLimit)
        record.failedAttaches = 0;
    record.failedAttaches += 1;
    if (record.failedAttaches > viewerAttachAttempts) {
        qCCritical(Log::process, "%s: gave up attaching after %ld viewers ended",
                   qUtf8Printable(record.session), long(viewerAttachAttempts));
        co_return;
    }
    qCInfo(Log::process, "%s: the viewer ended; attaching again", qUtf8Printable(record.session));
    auto later = reattachAfter(id, reattachDelay * record.failedAttaches);
}

QCoro::Task<void> TmuxHeldSessions::reattachAfter(ExecutionID id, std::chrono::milliseconds delay) {
    auto waiting = m_settings.clock->sleep(delay, m_lifetime.token());
    co_await m_lifetime(std::move(waiting));
    auto reattaching = reattachIfDetached(id);
    co_await m_lifetime(std::move(reattaching));
}

QCoro::Task<void> TmuxHeldSessions::reattachIfDetached(ExecutionID id) {
    const auto detached = [this, &id]() -> ProcessEntry* {
        ProcessEntry* found = entry(id);
        if (!found || !found->execution.isLive() || !found->hosted || found->terminal) return nullptr;
        if (found->hosted->droppedForStall || found->hosted->releasing) return nullptr;
        return found;
    };
    ProcessEntry* found = detached();
    if (!found) co_return;
    const std::optional<qint32> pid = found->execution.pid ? found->execution.pid->localPID() : std::nullopt;
    if (found->hosted->kind.isOwn()) {
        if (!m_settings.tmux) co_return;
        auto asking = m_settings.tmux->pane(found->hosted->session, panePid(*found));
        const auto pane = co_await m_lifetime(std::move(asking));
        if (!pane || pane->isDead) co_return;
    } else if (found->hosted->kind.as<HostedKind::Foreign>()) {
        if (!pid || ::kill(*pid, 0) != 0) co_return;
    } else if (found->hosted->kind.as<HostedKind::RemoteForeign>()) {
        // Only that computer can tell whether the process still lives.
        if (!m_settings.reattachRemoteForeign) co_return;
        auto asking = m_settings.reattachRemoteForeign(id);
        co_await m_lifetime(std::move(asking));
        co_return;
    } else {
        co_return;
    }
    auto attaching = attach(id);
    co_await m_lifetime(std::move(attaching));
}

} // namespace corvane
