#pragma once

#include "CorvaneCore/Git/GitMachine.h"
#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace corvane {

class GitMachineWatching;
class MachineConnection;
class RemoteMachines;
class SSHCommandRunner;

// What another computer's git service is given: the machine record's callbacks and the runners over
// the computer's connection. Nothing here keeps the machines service or the connection alive.
namespace RemoteGitServices {

// Runs each command over the connection's runner as it is when the command runs, so that a runner made
// before a reconnection uses the new master.
class ConnectionRunner final : public CommandRunning {
public:
    using Make = std::function<QCoro::Task<std::shared_ptr<SSHCommandRunner>>()>;
    explicit ConnectionRunner(Make make)
        : m_make(std::move(make)) {}

    // Fails with RemoteError::notConnected once the connection is gone; other failures are the runner's.
    QCoro::Task<CommandResult> run(Command command) override;

private:
    Make m_make;
};

// The callbacks answer their fallbacks ("the computer", no writes, reachable, no runtime folder) once the
// service is gone; the service must be used on its own thread.
GitServiceMachine machine(MachineID machine, std::shared_ptr<GitMachineWatching> watcher,
                          RemoteMachines& machines, const std::shared_ptr<MachineConnection>& connection);

// Commands lease channels of `kind` from the connection's budget.
std::shared_ptr<CommandRunning> runner(const std::shared_ptr<MachineConnection>& connection,
                                       RemoteChannelKind kind);

} // namespace RemoteGitServices

} // namespace corvane
