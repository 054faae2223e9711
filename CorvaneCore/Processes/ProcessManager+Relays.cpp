// Ended held sessions, the event streams and the paths through which agents report back.
#include "CorvaneCore/Processes/ProcessManager.h"

#include <QDir>

namespace corvane {

QCoro::Task<void> ProcessManager::releaseEndedHostedSessions() {
    // The walks work on the table as it is now (the remote part's at once, as it starts); kills are made
    // one after the other.
    QStringList ownSessions;
    for (auto& [id, entry] : m_registry.entries) {
        if (entry.execution.isLive() || !entry.hosted || !entry.hosted->kind.isOwn()) continue;
        ownSessions << entry.hosted->session;
        // An ended session's viewer leaves by a kill, which tmux does not take for its focus moving.
        entry.hosted->releasing = true;
        if (entry.slot) entry.slot->seal();
        if (entry.terminal) entry.terminal->drop();
    }
    auto clearing = m_remote->releaseEnded();
    co_await m_lifetime(std::move(clearing));
    if (!m_tmux) co_return;
    const TmuxServer server = *m_tmux;
    for (const QString& session : ownSessions) {
        // A session tmux could not kill is left to the next release or the sweep.
        auto killing = server.killSession(session);
        co_await m_lifetime(std::move(killing));
    }
}

EventHub::Stream ProcessManager::events() {
    return m_registry.hub->subscribe(false);
}

EventHub::Stream ProcessManager::eventsWithActivity() {
    return m_registry.hub->subscribe(true);
}

std::optional<HookDelivery> ProcessManager::hookDelivery() const {
    if (!m_registry.configuration.hookHelperURL()) return std::nullopt;
    return HookDelivery{*m_registry.configuration.hookHelperURL(), m_registry.configuration.hookSocketURL()};
}

std::optional<StatusLineRelay> ProcessManager::statusLineRelay(const ExecutionID& id) const {
    if (!m_registry.configuration.statusLineHelperURL()) return std::nullopt;
    return StatusLineRelay{*m_registry.configuration.statusLineHelperURL(), statusLineReport(id)};
}

QString ProcessManager::statusLineReport(const ExecutionID& id) const {
    return QDir(launchFolder(id)).filePath(QStringLiteral("statusline.json"));
}

} // namespace corvane
