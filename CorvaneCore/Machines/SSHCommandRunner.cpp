#include "CorvaneCore/Machines/SSHCommandRunner.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/LinkProgress.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/RemoteScriptEnd.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Platform/SystemError.h"

#include <QRegularExpression>

#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace corvane {

namespace {

using namespace std::chrono_literals;

// What the other computer may print before the start mark, and after the script's end, beyond the caller's limit:
// room for a login shell that prints a screenful of banner, or a line of a megabyte, around every command.
constexpr qint64 preambleRoom = 4 * 1024 * 1024;

bool isPortableName(const QString& name) {
    if (name.isEmpty()) return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(letter || (i > 0 && digit))) return false;
    }
    return true;
}

// ssh reads a destination it cannot be given as an option or a second word: nothing is started for it.
RemoteError unusableDestination() {
    return RemoteError::refused(QStringLiteral("the destination cannot be given to ssh"));
}

bool isSpawnFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SystemError& failure) {
        return failure.operation() == QStringLiteral("spawn");
    } catch (...) {
    }
    return false;
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

QCoro::Task<bool> admitted(const SSHCommandRunner::Fields& fields) {
    if (!fields.admits) co_return true;
    co_return co_await fields.admits();
}

using Clock = std::chrono::steady_clock;

// A silence's report may take its owner long (a probe, the computer's services let go, its master ended);
// the caller hears of the call by its limit all the same, and the report goes on without it.
constexpr auto reportGrace = 1s;
// The shortest master check after a run that used up its time.
constexpr auto shortestCheck = 1s;
constexpr auto longestCheck = 5s;

std::chrono::milliseconds left(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

QCoro::Task<void> reportOn(SSHCommandRunner::ReportUnreachable report, SSHCommandRunner::Unanswered unanswered,
                           std::shared_ptr<CancellationSource> done) {
    try {
        co_await report(std::move(unanswered));
    } catch (...) {
    }
    done->cancel();
}

// A plain function over copies: the callback that starts it may be gone before it ends.
QCoro::Task<void> reportChannelEnd(SSHCommandRunner::ReportUnreachable report, QString reason) {
    if (!report) co_return;
    // Named, never a braced temporary in the awaited expression: GCC 12 destroys those twice.
    SSHCommandRunner::Unanswered unanswered{std::move(reason), false};
    co_await report(std::move(unanswered));
}

// Reports and waits for the report until `deadline` and its grace at most.
QCoro::Task<void> report(const SSHCommandRunner::Fields& fields, SSHCommandRunner::Unanswered unanswered,
                         Clock::time_point deadline) {
    if (!fields.reportUnreachable) co_return;
    const auto done = std::make_shared<CancellationSource>();
    startDetached(reportOn(fields.reportUnreachable, std::move(unanswered), done));
    if (done->isCancelled()) co_return;
    auto waiting = SystemWallClock::shared().sleep(left(deadline) + reportGrace, done->token());
    co_await std::move(waiting);
}

// Counts what the command runner handed over while the command ran, so that a runner that does not stream
// has the rest handed over from its result; hands on nothing from the script's end on.
class CountingSink final : public CommandOutputSink {
public:
    CountingSink(std::shared_ptr<CommandOutputSink> sink, const QString& startMark)
        : m_sink(std::move(sink))
        , m_end(startMark) {}
    void take(QByteArrayView bytes) override {
        m_given += bytes.size();
        if (const QByteArray answer = m_end.take(bytes); !answer.isEmpty()) m_sink->take(answer);
    }
    void completeFrom(const QByteArray& output) {
        if (m_given < output.size()) take(QByteArrayView(output).sliced(m_given));
        if (const QByteArray held = m_end.rest(); !held.isEmpty()) m_sink->take(held);
    }

private:
    std::shared_ptr<CommandOutputSink> m_sink;
    // Taken from on the runner's reading thread while the command runs, then on the caller's once it has ended.
    RemoteScriptEnd m_end;
    std::atomic<qint64> m_given = 0;
};

// The channel's input, held open after the script until the run has ended: its end there, however it comes (the
// run given up here, the program gone, the connection lost), tells the script's watchdog that nothing waits for
// it any more.
class HeldInput final : public CommandInputFeed {
public:
    explicit HeldInput(std::chrono::milliseconds limit)
        : m_limit(limit) {}
    bool feed(const std::function<bool(QByteArrayView)>&) override {
        std::unique_lock lock(m_lock);
        m_ended.wait(lock, [this] { return m_stopped; });
        return true;
    }
    void stop() override {
        {
            std::lock_guard lock(m_lock);
            m_stopped = true;
        }
        m_ended.notify_all();
    }
    std::chrono::milliseconds stallLimit() const override { return m_limit; }

private:
    const std::chrono::milliseconds m_limit;
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_stopped = false;
};

// The limit there: the run's own and a few seconds, so that a run given up here is told as given up, never as
// a connection that ended.
constexpr auto farGrace = 3s;

std::chrono::seconds farLimit(std::chrono::milliseconds run) {
    return std::chrono::ceil<std::chrono::seconds>(run) + farGrace;
}

} // namespace

SSHCommandRunner::SSHCommandRunner(SSHTransport transport, std::shared_ptr<CommandRunning> runner, Admits admits,
                                   ReportUnreachable onUnreachable, bool ownConnection,
                                   std::shared_ptr<RemoteChannelBudget> budget)
    : m_fields{std::move(transport), std::move(runner),  std::move(admits), std::move(onUnreachable),
               ownConnection,        ownConnection ? nullptr : std::move(budget), std::nullopt} {}

std::shared_ptr<SSHCommandRunner> SSHCommandRunner::leased(RemoteChannelKind kind) const {
    auto copy = std::make_shared<SSHCommandRunner>(*this);
    copy->m_fields.kind = kind;
    return copy;
}

std::shared_ptr<RemoteRunning> SSHCommandRunner::leasing(RemoteChannelKind kind) { return leased(kind); }

QCoro::Task<RemoteRunResult> SSHCommandRunner::run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                   qint64 outputLimit) {
    return runScript(m_fields, script, timeout, outputLimit, nullptr, nullptr, nullptr);
}

QCoro::Task<RemoteRunResult> SSHCommandRunner::run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                   qint64 outputLimit, std::shared_ptr<OutputPace> outputPace) {
    return runScript(m_fields, script, timeout, outputLimit, std::move(outputPace), nullptr, nullptr);
}

QCoro::Task<RemoteRunResult> SSHCommandRunner::run(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                   qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                                   std::shared_ptr<OutputPace> inputPace) {
    return runScript(m_fields, script, timeout, outputLimit, std::move(outputPace), std::move(inputPace), nullptr);
}

QCoro::Task<RemoteRunResult> SSHCommandRunner::runStreaming(const RemoteScript& script,
                                                            std::chrono::milliseconds timeout, qint64 outputLimit,
                                                            std::shared_ptr<OutputPace> outputPace,
                                                            std::shared_ptr<CommandOutputSink> outputSink) {
    return runScript(m_fields, script, timeout, outputLimit, std::move(outputPace), nullptr, std::move(outputSink));
}

QCoro::Task<RemoteRunResult> SSHCommandRunner::runFeeding(const RemoteScript& script, std::chrono::milliseconds timeout,
                                                          qint64 outputLimit, std::shared_ptr<CommandInputFeed> feed,
                                                          std::shared_ptr<CommandOutputSink> outputSink) {
    return runScript(m_fields, script, timeout, outputLimit, nullptr, nullptr, std::move(outputSink), std::move(feed));
}

QCoro::Task<RemoteRunResult>
SSHCommandRunner::runFeedingPaced(const RemoteScript& script, std::chrono::milliseconds timeout,
                                  qint64 outputLimit, std::shared_ptr<OutputPace> outputPace,
                                  std::shared_ptr<CommandInputFeed> feed,
                                  std::shared_ptr<CommandOutputSink> outputSink) {
    return runScript(m_fields, script, timeout, outputLimit, std::move(outputPace), nullptr,
                     std::move(outputSink), std::move(feed));
}

QCoro::Task<RemoteRunResult> SSHCommandRunner::runScript(Fields fields, RemoteScript script,
                                                         std::chrono::milliseconds timeout, qint64 outputLimit,
                                                         std::shared_ptr<OutputPace> outputPace,
                                                         std::shared_ptr<OutputPace> inputPace,
                                                         std::shared_ptr<CommandOutputSink> outputSink,
                                                         std::shared_ptr<CommandInputFeed> inputFeed) {
    if (!SSHTransport::isUsableDestination(fields.transport.destination)) throw unusableDestination();
    // One limit for the whole call: the wait for a channel, the run, the master's check and the report.
    const auto deadline = Clock::now() + timeout;
    if (!co_await admitted(fields)) throw RemoteError::notConnected();
    const bool isProbe = QStringView(script.body).trimmed() == u"true";

    std::shared_ptr<RemoteChannelLease> lease;
    if (fields.budget) {
        const RemoteChannelKind kind =
            fields.kind.value_or(isProbe ? RemoteChannelKind::probe : RemoteChannelKind::script);
        lease = co_await fields.budget->lease(kind, left(deadline));
    }
    const auto start = Clock::now();

    const qint64 limit = std::max<qint64>(0, outputLimit);
    const auto counting =
        outputSink ? std::make_shared<CountingSink>(std::move(outputSink), script.startMark) : nullptr;
    // A lease that took all the time leaves the run a moment, in which a quick answer still counts.
    const auto runLimit = std::max(left(deadline), std::chrono::milliseconds(1));
    // Input written at a pace, or fed, ends when it has all been written: such runs are bounded by their limit there.
    // A probe runs a builtin alone, which nothing there need end: its bytes are kept few for a narrow link.
    const bool holdsInput = !isProbe && !inputFeed && !inputPace && !script.readsInput;
    const RemoteScript::Bounds bounds =
        isProbe ? RemoteScript::Bounds{} : RemoteScript::Bounds{.limit = farLimit(runLimit), .endsWithInput = holdsInput};
    // A run whose input is all here waits its turn behind the bytes of the master's other channels (a copy's, on a
    // narrow link): its limit counts the link's progress.
    const std::shared_ptr<LinkProgress> link = fields.budget ? fields.budget->link() : nullptr;
    const bool waitsItsTurn = link && !inputFeed && !inputPace && !script.readsInput;
    Command command{
        .executable = fields.transport.executable,
        .arguments = fields.ownConnection ? fields.transport.ownConnectionArguments(RemoteScript::entryCommand)
                                          : fields.transport.channelArguments(RemoteScript::entryCommand, false),
        .environment = fields.transport.environment,
        .timeout = runLimit,
        .outputLimit = limit > std::numeric_limits<qint64>::max() - preambleRoom ? std::numeric_limits<qint64>::max()
                                                                                : limit + preambleRoom,
        .inheritsEnvironment = true,
        .standardInput = script.data(bounds),
        .outputPace = std::move(outputPace),
        .inputPace = std::move(inputPace),
        // Noted on the link as it arrives; a run that waits its turn is noted by that wait.
        .outputSink = waitsItsTurn ? counting : LinkProgress::noting(link, counting),
        .inputFeed = holdsInput ? std::make_shared<HeldInput>(runLimit) : std::move(inputFeed),
    };

    std::optional<CommandResult> ran;
    std::exception_ptr failure;
    try {
        if (waitsItsTurn) {
            auto running = LinkProgress::run(link, fields.runner, std::move(command));
            ran = co_await std::move(running);
        } else {
            ran = co_await fields.runner->run(std::move(command));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const bool spawnFailed = isSpawnFailure(failure);
        if (isCancellation(failure)) {
            if (lease) lease->release(true);
            std::rethrow_exception(failure);
        }
        const QString why = reason(failure, timeout);
        const Unanswered unanswered{why, isProbe};
        // Given up while the link still carried other bytes, it met no silence.
        if (spawnFailed || !link || !link->movedWithin(LinkProgress::stillness(runLimit)))
            co_await report(fields, unanswered, deadline);
        const bool stillAdmitted = spawnFailed || isProbe ? false : co_await admitted(fields);
        if (lease) lease->release(!spawnFailed);
        if (stillAdmitted) throw RemoteError::timedOut(timeout);
        throw RemoteError::unreachable(why);
    }

    const auto elapsed = Clock::now() - start;
    if (counting) counting->completeFrom(ran->standardOutput);
    const int status = ran->exitCode;
    const QString errorText = ran->errorText();
    const std::optional<QString> line = lastLine(errorText);
    const std::optional<RemoteScriptFrame::Answer> answer =
        RemoteScriptFrame::answer(ran->standardOutput, script.startMark);
    // Waited on past its limit, a run that the limit there ended was given up there.
    if (waitsItsTurn && elapsed > runLimit && answer && !answer->isWhole && !ran->isTruncated) {
        if (lease) lease->release(false);
        throw RemoteError::timedOut(timeout);
    }

    // Everything below ends with the lease given back as not timed out.
    std::optional<RemoteError> error;
    std::optional<RemoteRunResult> result;
    auto resultOf = [&](const RemoteScriptFrame::Answer& answered) {
        const QByteArray& output = answered.bytes;
        RemoteRunResult made;
        made.exitStatus = status;
        made.output = output.size() > limit ? output.left(limit) : output;
        made.errorText = errorText;
        // What was cut after the script's end was never the script's.
        made.isTruncated = (ran->isTruncated && !answered.isWhole) || output.size() > limit;
        made.elapsed = elapsed;
        made.outputSpan = ran->outputSpan;
        return made;
    };

    if (answer) {
        if (status != 255) {
            result = resultOf(*answer);
        } else if (!fields.ownConnection &&
                   co_await checkMaster(fields, std::clamp<std::chrono::milliseconds>(left(deadline), shortestCheck,
                                                                                      longestCheck))) {
            result = resultOf(*answer);
        } else {
            const QString why = line.value_or(QStringLiteral("the connection ended"));
            const Unanswered unanswered{why, isProbe};
            co_await report(fields, unanswered, deadline);
            error = RemoteError::unreachable(why);
        }
    } else if (status != 255) {
        QString why = QStringLiteral("the script did not start (exit %1)").arg(status);
        if (line) why += QStringLiteral(": ") + *line;
        error = RemoteError::unreadable(why);
    } else if (!SSHTransport::isRefusedSession(errorText)) {
        const QString why = line.value_or(QStringLiteral("ssh exited 255"));
        const Unanswered unanswered{why, isProbe};
        co_await report(fields, unanswered, deadline);
        error = RemoteError::unreachable(why);
    } else {
        if (fields.budget && !(lease && lease->refusalExpected())) fields.budget->noteRefused();
        if (isProbe) {
            RemoteRunResult probed;
            probed.exitStatus = 0;
            probed.errorText = errorText;
            probed.elapsed = elapsed;
            result = probed;
        } else {
            error = RemoteError::refused(
                QStringLiteral("the computer refused another channel: every one it allows is in use"));
        }
    }
    if (lease) lease->release(false);
    if (error) throw *error;
    co_return *result;
}

QCoro::Task<std::shared_ptr<RemoteChannel>> SSHCommandRunner::open(const RemoteScript& script) {
    if (m_fields.ownConnection)
        throw RemoteError::refused(QStringLiteral("a channel is only ever opened over the master"));
    const Fields fields = m_fields;
    const RemoteScript framed = script;
    if (!SSHTransport::isUsableDestination(fields.transport.destination)) throw unusableDestination();
    if (!co_await admitted(fields)) throw RemoteError::notConnected();
    std::shared_ptr<RemoteChannelLease> lease;
    if (fields.budget) lease = co_await fields.budget->lease(fields.kind.value_or(RemoteChannelKind::watch), defaultTimeout);

    auto onUnreachable = [report = fields.reportUnreachable](QString reason) {
        return reportChannelEnd(report, std::move(reason));
    };
    auto onEnd = [budget = fields.budget, lease](bool refused) {
        if (refused && budget) budget->noteRefused();
        if (lease) lease->release(false);
    };
    try {
        co_return std::make_shared<SSHChannel>(fields.transport, framed, std::move(onUnreachable), std::move(onEnd));
    } catch (const std::exception& error) {
        if (lease) lease->release(false);
        const QString text = [&] {
            if (const auto* system = dynamic_cast<const SystemError*>(&error)) return system->description();
            return QString::fromUtf8(error.what());
        }();
        throw RemoteError::unreachable(QStringLiteral("ssh could not be started: ") + text);
    }
}

QCoro::Task<CommandResult> SSHCommandRunner::run(Command command) { return runCommand(m_fields, std::move(command)); }

QCoro::Task<CommandResult> SSHCommandRunner::runCommand(Fields fields, Command command) {
    for (auto it = command.environment.begin(); it != command.environment.end();) {
        if (isPortableName(it.key()))
            ++it;
        else
            it = command.environment.erase(it);
    }
    command.outputPace.reset();
    command.inputPace.reset();
    const QString startMark = RemoteToken::make(QStringLiteral("CORVANE_"));
    QString body;
    try {
        body = RemoteScript::commandLine(command);
    } catch (const RemoteScript::CommandLineRefusal& refusal) {
        throw RemoteError::refused(refusal.description());
    }
    const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(command.timeout);
    // Named arguments: GCC 12 destroys a temporary aggregate in a co_await expression twice.
    const RemoteScript script{startMark, body};
    const RemoteRunResult result = co_await runScript(fields, script, timeout, command.outputLimit, nullptr, nullptr, nullptr);
    CommandResult answered;
    answered.exitCode = result.exitStatus;
    answered.standardOutput = result.output;
    answered.standardError = result.errorText.toUtf8();
    answered.isTruncated = result.isTruncated;
    co_return answered;
}

QCoro::Task<bool> SSHCommandRunner::masterAnswers() const { return checkMaster(m_fields, longestCheck); }

QCoro::Task<bool> SSHCommandRunner::checkMaster(Fields fields, std::chrono::milliseconds limit) {
    Command check{
        .executable = fields.transport.executable,
        .arguments = fields.transport.checkArguments(),
        .environment = fields.transport.environment,
        .timeout = limit,
        .outputLimit = 16 * 1024 * 1024,
        .inheritsEnvironment = true,
    };
    try {
        const CommandResult result = co_await fields.runner->run(std::move(check));
        co_return result.exitCode == 0;
    } catch (...) {
        co_return false;
    }
}

std::optional<QString> SSHCommandRunner::lastLine(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    static const QRegularExpression edges(QStringLiteral("^[\\h]+|[\\h]+$"));
    const QStringList pieces = text.split(breaks, Qt::SkipEmptyParts);
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) {
        QString trimmed = *it;
        trimmed.remove(edges);
        if (!trimmed.isEmpty()) return trimmed;
    }
    return std::nullopt;
}

QString SSHCommandRunner::reason(const std::exception_ptr& error, std::chrono::milliseconds timeout) {
    try {
        std::rethrow_exception(error);
    } catch (const SystemError& failure) {
        if (failure.operation() == QStringLiteral("spawn"))
            return QStringLiteral("ssh could not be started: ") + failure.message().value_or(failure.description());
    } catch (...) {
    }
    return RemoteError::noAnswer(timeout);
}

} // namespace corvane
