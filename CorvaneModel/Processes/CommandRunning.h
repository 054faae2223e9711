#pragma once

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

protected:
    CommandRunning() = default;
    CommandRunning(const CommandRunning&) = default;
    CommandRunning& operator=(const CommandRunning&) = default;
};

} // namespace corvane
