#include "CorvaneModel/Processes/CommandRunning.h"

namespace corvane {

CommandRunning::~CommandRunning() = default;

QCoro::Task<CommandResult> CommandRunning::run(Command command, CancellationToken) {
    auto running = run(std::move(command));
    co_return co_await std::move(running);
}

} // namespace corvane
