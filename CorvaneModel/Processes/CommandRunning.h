#pragma once

#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Processes/Command.h"
#include "CorvaneModel/Processes/CommandResult.h"

#include <QCoro/QCoroTask>

namespace corvane {

// Runs commands to completion on one computer. Each call of `run` is independent; many may run at
// once.
class CommandRunning {
public:
    virtual ~CommandRunning();

    // Starts the command, waits until it has ended and its output has been read, and gives the result.
    // Throws when the command cannot be started, and when it still runs at its timeout (the runner
    // then stops it first). A non-zero exit status is a result, not an error.
    virtual QCoro::Task<CommandResult> run(Command command) = 0;
    // The same; cancelling `token` while the command runs stops it, and the run throws. The default
    // cannot stop a command early: it runs it to its end whatever the token says.
    virtual QCoro::Task<CommandResult> run(Command command, CancellationToken token);

protected:
    CommandRunning() = default;
    CommandRunning(const CommandRunning&) = default;
    CommandRunning& operator=(const CommandRunning&) = default;
};

} // namespace corvane
