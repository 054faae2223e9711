#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <chrono>
#include <memory>

namespace corvane {

// Defined with the machine connection.
struct RemoteScript;
struct RemoteRunResult;
class RemoteChannel;
class RemoteChannelBudget;
class OutputPace;
class CommandOutputSink;
class CommandInputFeed;
enum class RemoteChannelKind;

// The runner of scripts on one other computer over its ssh connection. Implementations are shared
// (`std::shared_ptr<RemoteRunning>`, which `leasing`'s default relies on) by everything that reaches that
// computer. The paced forms and `leasing` have defaults for runners that neither pace nor lease.
class RemoteRunning : public std::enable_shared_from_this<RemoteRunning> {
public:
    virtual ~RemoteRunning() = default;

    // Runs the framed script on the computer within `timeout`, keeping at most `outputLimit` bytes of
    // output; the result's output is the script's standard output after its start mark. Throws
    // (`RemoteError` among others) when the connection is not usable, the channel is refused, the
    // start mark never comes or the time runs out.
    virtual QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                             qint64 outputLimit) = 0;
    // By default the pace is not used.
    virtual QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                             qint64 outputLimit, std::shared_ptr<OutputPace> outputPace);
    virtual QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                             qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                             std::shared_ptr<OutputPace> inputPace);
    // As the paced `run`, and the sink is given the script's standard output while it comes: from its
    // start-mark line on, possibly after what a login printed before it. By default it is given the mark's
    // line and the whole output once the run has answered; a run that throws may have given it a part.
    virtual QCoro::Task<RemoteRunResult> runStreaming(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                      qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                                      std::shared_ptr<CommandOutputSink> outputSink);
    // Whether `runFeeding` can write a script's standard input as it runs; by default not.
    virtual bool feedsInput() const { return false; }
    // As `runStreaming`, and `feed` writes what follows the framed script on its standard input (the script reads
    // it: `readsInput`). By default refused, with nothing run.
    virtual QCoro::Task<RemoteRunResult> runFeeding(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                    qint64 outputLimit, std::shared_ptr<CommandInputFeed> feed,
                                                    std::shared_ptr<CommandOutputSink> outputSink);
    // As `runFeeding`, its output read at `outputPace`. By default the pace is not used.
    virtual QCoro::Task<RemoteRunResult>
    runFeedingPaced(const RemoteScript& script, std::chrono::milliseconds timeout, qint64 outputLimit,
                    std::shared_ptr<OutputPace> outputPace, std::shared_ptr<CommandInputFeed> feed,
                    std::shared_ptr<CommandOutputSink> outputSink);
    // A long-lived channel running the script until it ends or is closed.
    virtual QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) = 0;
    // A runner whose calls lease channels of the kind; by default this runner itself.
    virtual std::shared_ptr<RemoteRunning> leasing(RemoteChannelKind kind);
    // The budget the calls lease from, or none.
    virtual std::shared_ptr<RemoteChannelBudget> channelBudget() const = 0;

protected:
    RemoteRunning() = default;
    RemoteRunning(const RemoteRunning&) = default;
    RemoteRunning& operator=(const RemoteRunning&) = default;
};

} // namespace corvane
