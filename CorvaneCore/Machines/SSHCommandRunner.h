#pragma once

#include "CorvaneCore/Machines/RemoteChannelKind.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "CorvaneModel/Processes/RemoteRunning.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

struct RemoteScript;
struct RemoteRunResult;

// Runs scripts and commands on one other computer, each as a short-lived channel of its ssh master
// (or, in own-connection mode, a whole connection of its own), and turns every way a run can end into a
// result or a `RemoteError`. Whether the computer counts as reachable is its owner's to say: `admits`
// is asked before a call and again after a failed run, and silences are reported before the caller
// sees them. Copies share the budget and the callbacks; the runner itself never changes.
class SSHCommandRunner final : public RemoteRunning, public CommandRunning {
public:
    // A call that found the computer silent.
    struct Unanswered {
        QString reason;
        bool wasProbe = false;
        bool operator==(const Unanswered&) const = default;
    };
    using Admits = std::function<QCoro::Task<bool>()>;
    using ReportUnreachable = std::function<QCoro::Task<void>(Unanswered)>;

    static constexpr std::chrono::seconds defaultTimeout{20};

    // `admits` defaults to always, `onUnreachable` to nothing; a budget given with `ownConnection` is
    // dropped, since such runs never use the master.
    SSHCommandRunner(SSHTransport transport, std::shared_ptr<CommandRunning> runner, Admits admits = {},
                     ReportUnreachable onUnreachable = {}, bool ownConnection = false,
                     std::shared_ptr<RemoteChannelBudget> budget = {});

    // A copy whose calls lease channels of `kind`.
    std::shared_ptr<SSHCommandRunner> leased(RemoteChannelKind kind) const;
    std::shared_ptr<RemoteRunning> leasing(RemoteChannelKind kind) override;
    std::shared_ptr<RemoteChannelBudget> channelBudget() const override { return m_fields.budget; }

    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit) override;
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit, std::shared_ptr<OutputPace> outputPace) override;
    QCoro::Task<RemoteRunResult> run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                     qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                     std::shared_ptr<OutputPace> inputPace) override;
    // The sink is given the channel's output as it is read.
    QCoro::Task<RemoteRunResult> runStreaming(const RemoteScript& script, std::chrono::milliseconds timeout,
                                              qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                              std::shared_ptr<CommandOutputSink> outputSink) override;
    bool feedsInput() const override { return true; }
    // The feed writes on a thread of the command runner's own; the run's time-out counts from its start.
    QCoro::Task<RemoteRunResult> runFeeding(const RemoteScript& script, std::chrono::milliseconds timeout,
                                            qint64 outputLimit, std::shared_ptr<CommandInputFeed> feed,
                                            std::shared_ptr<CommandOutputSink> outputSink) override;
    QCoro::Task<RemoteRunResult> runFeedingPaced(const RemoteScript& script,
                                                 std::chrono::milliseconds timeout, qint64 outputLimit,
                                                 std::shared_ptr<OutputPace> outputPace,
                                                 std::shared_ptr<CommandInputFeed> feed,
                                                 std::shared_ptr<CommandOutputSink> outputSink) override;
    QCoro::Task<std::shared_ptr<RemoteChannel>> open(const RemoteScript& script) override;

    // The command on the other computer: its folder, portable environment, program, arguments and text
    // input carried by one remote command line; its paces are not used.
    QCoro::Task<CommandResult> run(Command command) override;
    using CommandRunning::run;

    // Whether the master answers "-O check" within 5 s.
    QCoro::Task<bool> masterAnswers() const;

    const SSHTransport& transport() const { return m_fields.transport; }
    bool isOwnConnection() const { return m_fields.ownConnection; }
    std::optional<RemoteChannelKind> kind() const { return m_fields.kind; }

    // The last line of the text that is not blank once horizontal white space is trimmed.
    static std::optional<QString> lastLine(const QString& text);
    // Why a local run of ssh failed: ssh could not be started, or it gave no answer in time.
    static QString reason(const std::exception_ptr& error, std::chrono::milliseconds timeout);

    struct Fields {
        SSHTransport transport;
        std::shared_ptr<CommandRunning> runner;
        Admits admits;
        ReportUnreachable reportUnreachable;
        bool ownConnection = false;
        std::shared_ptr<RemoteChannelBudget> budget;
        std::optional<RemoteChannelKind> kind;
    };

private:
    // Calls run on copies of the fields, so a runner dropped by its caller mid-call is no matter.
    static QCoro::Task<RemoteRunResult> runScript(Fields fields, RemoteScript script, std::chrono::milliseconds timeout,
                                                  qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                                  std::shared_ptr<OutputPace> inputPace,
                                                  std::shared_ptr<CommandOutputSink> outputSink,
                                                  std::shared_ptr<CommandInputFeed> inputFeed = {});
    static QCoro::Task<CommandResult> runCommand(Fields fields, Command command);
    static QCoro::Task<bool> checkMaster(Fields fields, std::chrono::milliseconds limit);

    Fields m_fields;
};

} // namespace corvane
