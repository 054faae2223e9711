// The seam of sessions held on other computers. No computer is connected on this side yet, so every
// remote launch is refused and every remote question answers nothing.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneModel/Identity/CorvaneError.h"

namespace corvane {

QCoro::Task<Execution> ProcessManager::launchRemote(LaunchSpec, ProviderID provider, ExecutionID, SessionKey,
                                                    MachineID, ExecutionRole) {
    throw CorvaneError::launchFailed(provider, QStringLiteral("its computer is not connected"));
    co_return Execution{};
}

std::optional<TmuxServer> ProcessManager::remoteServer(const MachineID&) const {
    return std::nullopt;
}

std::optional<bool> ProcessManager::holdsSessionsInTmux(const MachineID& machine) const {
    if (remoteServer(machine)) return true;
    return std::nullopt;
}

QCoro::Task<void> ProcessManager::moveRemoteShell(QString, SessionKey, MachineID) {
    co_return;
}

QCoro::Task<std::optional<QString>> ProcessManager::remoteForegroundProgram(Execution) {
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> ProcessManager::shellProgram(MachineID) {
    co_return std::nullopt;
}

} // namespace corvane

// --- Remote hosting events, attach commands and remote views ---

#include "CorvaneCore/Machines/RemoteQuoting.h"

#include <algorithm>

namespace corvane {

Channel<RemoteHostingEvent> ProcessManager::remoteEvents() {
    Channel<RemoteHostingEvent> channel;
    m_remoteReaders.append(channel.sender());
    return channel;
}

void ProcessManager::postRemote(const RemoteHostingEvent& event) {
    m_remoteReaders.removeIf([](const auto& reader) { return reader.isConsumerGone(); });
    for (const auto& reader : std::as_const(m_remoteReaders)) reader.send(event);
}

QCoro::Task<std::optional<QString>> ProcessManager::attachCommand(ExecutionID id) {
    const auto entry = m_entries.find(id);
    if (entry == m_entries.end() || !entry->second.hosted || !m_tmux) co_return std::nullopt;
    if (!entry->second.hosted->kind.isOwn()) co_return std::nullopt;
    QStringList words = m_tmux->attachArguments(entry->second.hosted->session);
    std::transform(words.begin(), words.end(), words.begin(), RemoteQuoting::singleQuoted);
    co_return words.join(u' ');
}

QCoro::Task<void> ProcessManager::closeView(Execution) {
    co_return;
}

} // namespace corvane

// --- Panes of the person's tmux on other computers ---

namespace corvane {

QCoro::Task<std::optional<QString>> ProcessManager::remotePaneAddress(ProcessRef, std::optional<QString>) {
    co_return std::nullopt;
}

QCoro::Task<Execution> ProcessManager::openRemoteView(QString, ProcessRef, ProviderID provider, QString) {
    throw CorvaneError::launchFailed(provider, QStringLiteral("its computer is not connected"));
    co_return Execution{};
}

} // namespace corvane
