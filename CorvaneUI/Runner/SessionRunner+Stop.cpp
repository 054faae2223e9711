// Letting go of sessions: forgetting ended entries, stopping one session (and waiting for its end),
// giving up a launch, and the steps with which the application stops its sessions when it quits.
#include "CorvaneUI/Runner/SessionRunner.h"

#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

namespace corvane {

QCoro::Task<void> SessionRunner::forget(SessionKey key) {
    const auto entry = running(key);
    if (!entry || entry->isLive()) co_return;
    const ExecutionID id = entry->id();
    m_terminals->discard(id);
    m_io.remove(id);
    forgetTurns(id);
    if (m_answeredAt.value().contains(id)) {
        QHash<ExecutionID, Date> answered = m_answeredAt.value();
        answered.remove(id);
        m_answeredAt.setValue(answered);
    }
    m_remoteAttachCommands.remove(id);
    m_viewProofs.remove(id);
    QHash<SessionKey, Running> entries = m_running.value();
    entries.remove(key);
    setRunning(entries);
    auto discarding = m_processes->discard(id);
    co_await m_lifetime(std::move(discarding));
}

QCoro::Task<void> SessionRunner::stop(SessionKey key, StopMode mode) {
    const auto entry = running(key);
    if (!entry) co_return;
    if (isRemoteView(*entry) && entry->isLive()) {
        auto stopping = stopRemoteView(*entry);
        co_await std::move(stopping);
        co_return;
    }
    if (entry->isLive()) m_hangingUp.insert(entry->id());
    // Also for an ended execution: the process manager signals only what it holds live.
    auto stopping = m_processes->stop(entry->id(), mode);
    co_await m_lifetime(std::move(stopping));
}

QCoro::Task<bool> SessionRunner::stopAndWait(SessionKey key) {
    const auto entry = running(key);
    if (!entry || !entry->isLive()) co_return true;
    if (isRemoteView(*entry)) {
        auto stopping = stopRemoteView(*entry);
        co_return co_await std::move(stopping);
    }
    const ExecutionID id = entry->id();
    m_hangingUp.insert(id);
    auto stopping = m_processes->stop(id, StopMode::hangUp);
    co_await m_lifetime(std::move(stopping));

    const auto alive = m_lifetime.watch();
    const std::shared_ptr<WallClock> clock = m_clock;
    const auto deadline = clock->monotonicNow() + m_stopTimeout.value();
    // Ended, gone or replaced under the key: the stop is done.
    const auto settled = [&] {
        const auto now = running(key);
        return !now || now->id() != id || !now->isLive();
    };
    while (clock->monotonicNow() < deadline) {
        if (settled()) co_return true;
        auto sleeping = clock->sleep(stopPollInterval, alive.token());
        if (!co_await std::move(sleeping)) co_return false;
    }
    co_return settled();
}

QCoro::Task<void> SessionRunner::waitForEnd(SessionKey key, ExecutionID id, std::chrono::milliseconds within) {
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<WallClock> clock = m_clock;
    const auto deadline = clock->monotonicNow() + within;
    while (clock->monotonicNow() < deadline) {
        if (alive.isGone()) co_return;
        const auto entry = running(key);
        if (!entry || entry->id() != id || !entry->isLive()) co_return;
        auto sleeping = clock->sleep(endPollInterval, alive.token());
        if (!co_await std::move(sleeping)) co_return;
    }
}

QCoro::Task<void> SessionRunner::abandonLaunch(SessionKey key) {
    // Taken before the first wait: once the runner has gone, its guard is gone with it.
    const auto alive = m_lifetime.watch();
    const auto entry = running(key);
    if (!entry) co_return;
    const ExecutionID id = entry->id();
    if (entry->isLive()) {
        m_hangingUp.insert(id);
        auto stopping = m_processes->stop(id, StopMode::hangUp);
        co_await alive(std::move(stopping));
        // The wait ends quietly when the runner goes.
        auto waiting = waitForEnd(key, id, abandonWait);
        co_await std::move(waiting);
        alive.throwIfGone();
    }
    const auto now = running(key);
    if (!now || now->id() != id || now->isLive()) co_return;
    auto forgetting = forget(key);
    co_await std::move(forgetting);
}

QCoro::Task<bool> SessionRunner::stopRemoteView(Running entry) {
    const auto proof = m_viewProofs.constFind(entry.id());
    const auto machine = entry.session.machine();
    if (proof == m_viewProofs.cend() || (machine && !isMachineConnected(machine))) {
        qCInfo(Log::ui).noquote() << "declined to stop" << entry.id().description() +
                                         QStringLiteral(": its machine or its start is not known");
        co_return false;
    }
    auto stopping = m_launcher.stopExternal(proof->process, proof->startedAt, proof->startTicks);
    const bool stopped = co_await m_lifetime(std::move(stopping));
    if (!stopped) co_return false;
    auto closing = closeView(entry.session);
    co_await std::move(closing);
    co_return true;
}

QCoro::Task<void> SessionRunner::closeView(SessionKey key) {
    const auto entry = running(key);
    if (!entry || !isRemoteView(*entry) || !entry->isLive()) co_return;
    auto closing = m_processes->closeView(entry->execution);
    co_await m_lifetime(std::move(closing));
    auto waiting = waitForEnd(key, entry->id(), closeViewWait);
    co_await std::move(waiting);
}

void SessionRunner::noteHangingUpAll() {
    for (const Running& entry : m_running.value())
        if (entry.isLive()) m_hangingUp.insert(entry.id());
}

void SessionRunner::beginStoppingAllToQuit() {
    if (m_isStoppingAllToQuit.value()) return;
    if (onStoppingAllToQuit) onStoppingAllToQuit();
    m_isStoppingAllToQuit.setValue(true);
}

QCoro::Task<ProcessSnapshot> SessionRunner::snapshotForStoppingEverything() {
    auto taking = m_processes->snapshotForStoppingEverything(m_inspector);
    co_return co_await m_lifetime(std::move(taking));
}

QCoro::Task<void> SessionRunner::stopSessionsThatEndWithTheApp() {
    auto stopping = m_processes->stopAll(false, false);
    co_await m_lifetime(std::move(stopping));
}

QCoro::Task<void> SessionRunner::stopAll() {
    noteHangingUpAll();
    auto stopping = m_processes->stopAll(true, false);
    co_await m_lifetime(std::move(stopping));
}

QCoro::Task<void> SessionRunner::stopAllAndTheConsole() {
    noteHangingUpAll();
    auto stopping = m_processes->stopAll(true, true);
    co_await m_lifetime(std::move(stopping));
}

QCoro::Task<void> SessionRunner::releaseEndedSessions() {
    auto releasing = m_processes->releaseEndedHostedSessions();
    co_await m_lifetime(std::move(releasing));
}

QCoro::Task<std::optional<Result<TmuxServer::Ending>>> SessionRunner::endOwnServer() {
    auto ending = m_processes->endOwnServer();
    co_return co_await m_lifetime(std::move(ending));
}

QCoro::Task<ProcessSnapshot::Ending> SessionRunner::endLeftovers(ProcessSnapshot snapshot) {
    auto ending = m_processes->endLeftovers(std::move(snapshot), m_inspector);
    co_return co_await m_lifetime(std::move(ending));
}

} // namespace corvane
