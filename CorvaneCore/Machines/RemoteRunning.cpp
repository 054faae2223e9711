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

QCoro::Task<RemoteRunResult> RemoteRunning::runStreaming(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                         qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                                         std::shared_ptr<CommandOutputSink> outputSink) {
    RemoteRunResult result = co_await run(script, timeout, outputLimit, std::move(outputPace));
    if (outputSink) {
        outputSink->take(QByteArray(script.startMark.toUtf8() + '\n'));
        outputSink->take(result.output);
    }
    co_return result;
}

std::shared_ptr<RemoteRunning> RemoteRunning::leasing(RemoteChannelKind) {
    return shared_from_this();
}

} // namespace corvane
