// The defaults of the remote runner's interface, beside the records its calls take and give.

#include "CorvaneModel/Processes/RemoteRunning.h"

#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"

namespace corvane {

// The pace is dropped here: a runner that does not override this overload runs the script unpaced.
QCoro::Task<RemoteRunResult> RemoteRunning::run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                qint64 outputLimit, std::shared_ptr<OutputPace>) {
    co_return co_await run(script, timeout, outputLimit);
}

// Only the first pace is handed on, to the overload above; the second is ignored.
QCoro::Task<RemoteRunResult> RemoteRunning::run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                                std::shared_ptr<OutputPace>) {
    co_return co_await run(script, timeout, outputLimit, std::move(outputPace));
}

QCoro::Task<RemoteRunResult> RemoteRunning::runStreaming(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                         qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                                         std::shared_ptr<CommandOutputSink> outputSink) {
    // The run finishes before the sink is told anything, so by this default the sink gets the
    // output in one go, not as it is printed.
    RemoteRunResult result = co_await run(script, timeout, outputLimit, std::move(outputPace));
    if (outputSink) {
        // The result's output begins after the start mark, so the mark and its line feed are put
        // back for a sink that looks for them.
        outputSink->take(QByteArray(script.startMark.toUtf8() + '\n'));
        outputSink->take(result.output);
    }
    co_return result;
}

QCoro::Task<RemoteRunResult> RemoteRunning::runFeeding(const RemoteScript&, std::chrono::milliseconds, qint64,
                                                       std::shared_ptr<CommandInputFeed>,
                                                       std::shared_ptr<CommandOutputSink>) {
    throw RemoteError::refused(QStringLiteral("this runner cannot write a script's input as it runs"));
    // Never reached, but the co_return makes this function a coroutine, so the exception above is
    // kept in the task and surfaces where the task is awaited.
    co_return RemoteRunResult{};
}

QCoro::Task<RemoteRunResult> RemoteRunning::runFeedingPaced(const RemoteScript& script,
                                                            std::chrono::milliseconds timeout,
                                                            qint64 outputLimit, std::shared_ptr<OutputPace>,
                                                            std::shared_ptr<CommandInputFeed> feed,
                                                            std::shared_ptr<CommandOutputSink> outputSink) {
    // Without an override of runFeeding this ends in the refusal thrown there.
    co_return co_await runFeeding(script, timeout, outputLimit, std::move(feed), std::move(outputSink));
}

// Each channel kind gets this same runner. It must already be owned by a shared_ptr, or
// shared_from_this throws.
std::shared_ptr<RemoteRunning> RemoteRunning::leasing(RemoteChannelKind) {
    return shared_from_this();
}

} // namespace corvane
