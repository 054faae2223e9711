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
