// The defaults of the remote runner's interface, beside the records its calls take and give.

#include "CorvaneModel/Processes/RemoteRunning.h"

#include "CorvaneCore/Machines/RemoteScript.h"

namespace corvane {

QCoro::Task<RemoteRunResult> RemoteRunning::run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                qint64 outputLimit, std::shared_ptr<OutputPace>) {
    co_return co_await run(script, timeout, outputLimit);
}

QCoro::Task<RemoteRunResult> RemoteRunning::run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                                std::shared_ptr<OutputPace>) {
    co_return co_await run(script, timeout, outputLimit, std::move(outputPace));
}

std::shared_ptr<RemoteRunning> RemoteRunning::leasing(RemoteChannelKind) {
    return shared_from_this();
}

} // namespace corvane
