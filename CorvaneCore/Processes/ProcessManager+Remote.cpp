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
