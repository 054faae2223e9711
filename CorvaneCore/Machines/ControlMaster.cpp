#include "CorvaneCore/Machines/ControlMaster.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Machines/ControlDirectory.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <QRegularExpression>

#include <csignal>
#include <limits>

namespace corvane {

namespace {

using namespace std::chrono_literals;

constexpr auto masterPollInterval = 50ms;
constexpr auto masterGoingWait = 1s;

// ssh's line for a host it has no key for when told never to take a new one unasked: it says more than
// the "Host key verification failed." that follows it.
std::optional<QString> strictRefusal(const QString& errorText) {
    // ssh ends the lines it writes to standard error with CR LF.
    static const QRegularExpression pattern(
        QStringLiteral("^No \\S+ host key is known for .+ and you have requested strict checking\\.\r?$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(errorText);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(0).trimmed();
}

} // namespace

MasterStart MasterStart::hostKeyChanged(HostKeyChange change) {
    QString sentence = HostKeys::changedReason(change);
    sentence[0] = sentence[0].toUpper();
    return {Kind::unreachable, sentence + u'.', std::move(change)};
}

ControlMaster::ControlMaster(MachineID id, std::shared_ptr<CommandRunning> local, std::shared_ptr<WallClock> clock)
    : m_id(std::move(id))
    , m_local(std::move(local))
    , m_clock(std::move(clock)) {}

std::shared_ptr<ControlMaster> ControlMaster::make(MachineID id, std::shared_ptr<CommandRunning> local,
                                                   std::shared_ptr<WallClock> clock) {
    return std::shared_ptr<ControlMaster>(new ControlMaster(std::move(id), std::move(local), std::move(clock)));
}

Command ControlMaster::command(const SSHTransport& transport, QStringList arguments, std::chrono::nanoseconds timeout) {
    return Command{
        .executable = transport.executable,
        .arguments = std::move(arguments),
        .environment = transport.environment,
        .timeout = timeout,
        .outputLimit = Command::defaultOutputLimit,
        .inheritsEnvironment = true,
    };
}

QCoro::Task<bool> ControlMaster::answers(SSHTransport transport, std::shared_ptr<CommandRunning> local,
                                         std::chrono::nanoseconds deadline) {
    try {
        Command check = command(transport, transport.checkArguments(), deadline);
        const CommandResult result = co_await local->run(std::move(check));
        co_return result.exitCode == 0;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<bool> ControlMaster::answers(SSHTransport transport) {
    const auto self = shared_from_this();
    // A master being ended still answers until it has gone: it is no master to go on with.
    while (m_endings > 0) co_await m_clock->sleep(masterPollInterval);
    std::optional<CommandResult> result;
    try {
        Command check = command(transport, transport.checkArguments(), checkDeadline);
        result = co_await m_local->run(std::move(check));
    } catch (...) {
        co_return false;
    }
    if (result->exitCode != 0) co_return false;
    if (const auto pid = masterPID(result->errorText())) {
        const SystemProcessInspector inspector;
        // A zombie has no start time: it is no master to record.
        const auto ticks = inspector.startTime(*pid) ? inspector.startTicks(*pid) : std::nullopt;
        if (ticks) m_process = MasterProcess{*pid, *ticks};
    }
    co_return true;
}

QCoro::Task<MasterStart> ControlMaster::start(SSHTransport transport, std::shared_ptr<CommandRunning> local,
                                              std::chrono::nanoseconds deadline, CancellationToken token) {
    co_await removeStaleSocket(transport, local);
    if (token.isCancelled()) co_return MasterStart::unreachable(QStringLiteral("cancelled"));

    std::optional<CommandResult> result;
    std::exception_ptr failure;
    try {
        Command master = command(transport, transport.masterArguments(), deadline);
        result = co_await local->run(std::move(master), token);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        if (token.isCancelled()) co_return MasterStart::unreachable(QStringLiteral("cancelled"));
        // ssh may have been stopped at the deadline just after its master came up.
        if (co_await answers(transport, local, checkDeadline)) co_return MasterStart::up();
        co_return MasterStart::unreachable(
            SSHCommandRunner::reason(failure, std::chrono::duration_cast<std::chrono::milliseconds>(deadline)));
    }

    const QString errors = result->errorText();
    const std::optional<QString> line = SSHCommandRunner::lastLine(errors);
    if (result->exitCode != 0) {
        if (std::optional<HostKeyChange> change = HostKeys::changed(errors))
            co_return MasterStart::hostKeyChanged(std::move(*change));
        // The question batch mode would not put to the person, whom signing in asks.
        if (HostKeys::isNew(errors)) co_return MasterStart::needsYou(HostKeys::newReason());
        const QString last = line.value_or(QStringLiteral("ssh exited %1").arg(result->exitCode));
        const QString said = strictRefusal(errors).value_or(last);
        co_return wantsAPerson(last) ? MasterStart::needsYou(said) : MasterStart::unreachable(said);
    }
    if (co_await answers(transport, local, checkDeadline)) co_return MasterStart::up();
    qCCritical(Log::remote, "ssh ended as if its master were up, and its socket does not answer");
    co_return MasterStart::unreachable(line.value_or(QStringLiteral("ssh ended without a master")));
}

QCoro::Task<void> ControlMaster::removeStaleSocket(SSHTransport transport, std::shared_ptr<CommandRunning> local) {
    std::optional<CommandResult> result;
    try {
        Command configuration = command(transport, transport.configArguments(), configurationDeadline);
        result = co_await local->run(std::move(configuration));
    } catch (...) {
        co_return;
    }
    if (result->exitCode != 0) co_return;
    const std::optional<QString> path = SSHTransport::controlPath(result->outputText());
    if (!path) co_return;
    // The rule waits a tenth of a second between its two tries: on a worker, so the window does not stop.
    auto removing = runOnWorker([socket = *path, folder = transport.controlDirectory] {
        return ControlDirectory::removeStaleSocket(socket, folder);
    });
    co_await std::move(removing);
}

std::optional<qint32> ControlMaster::masterPID(const QString& checkErrorText) {
    static const QRegularExpression pattern(QStringLiteral("pid=(\\d+)"));
    const QRegularExpressionMatch match = pattern.match(checkErrorText);
    if (!match.hasMatch()) return std::nullopt;
    bool parsed = false;
    const qlonglong value = match.captured(1).toLongLong(&parsed);
    if (!parsed || value <= 1 || value > std::numeric_limits<qint32>::max()) return std::nullopt;
    return static_cast<qint32>(value);
}

bool ControlMaster::wantsAPerson(const QString& line) {
    static const QStringList asks{
        QStringLiteral("permission denied"), QStringLiteral("host key verification failed"),
        QStringLiteral("passphrase"),        QStringLiteral("password"),
        QStringLiteral("verification code"), QStringLiteral("touch"),
    };
    const QString lowered = line.toLower();
    for (const QString& ask : asks)
        if (lowered.contains(ask)) return true;
    return false;
}

bool ControlMaster::isStill(const MasterProcess& process) {
    if (::kill(process.pid, 0) != 0) return false;
    const SystemProcessInspector inspector;
    if (!inspector.startTime(process.pid)) return false;
    return inspector.startTicks(process.pid) == process.startTicks;
}

QCoro::Task<bool> ControlMaster::waitForGoing(MasterProcess process) {
    const auto self = shared_from_this();
    const MonotonicInstant deadline = m_clock->monotonicNow() + masterGoingWait;
    while (true) {
        if (!isStill(process)) co_return true;
        if (m_clock->monotonicNow() >= deadline) co_return false;
        // Not cancellable: each wait ends within about a second whatever happens.
        co_await m_clock->sleep(masterPollInterval);
    }
}

QCoro::Task<void> ControlMaster::end(SSHTransport transport) {
    const auto self = shared_from_this();
    ++m_endings;
    struct Ended {
        int& endings;
        ~Ended() { --endings; }
    } ended{m_endings};
    std::optional<CommandResult> exited;
    try {
        Command exit = command(transport, transport.exitArguments(), exitDeadline);
        exited = co_await m_local->run(std::move(exit));
    } catch (...) {
    }
    // Taken before the first wait: a check meanwhile may record a new master, which this ending leaves alone.
    const std::optional<MasterProcess> process = std::exchange(m_process, std::nullopt);
    if (!process) co_return;

    if (exited && exited->exitCode == 0) {
        if (co_await waitForGoing(*process)) co_return;
        ::kill(process->pid, SIGTERM);
        if (co_await waitForGoing(*process)) {
            co_await removeStaleSocket(transport, m_local);
            co_return;
        }
    }
    if (isStill(*process)) {
        qCInfo(Log::remote, "%s's master did not answer; ending it", qUtf8Printable(m_id.rawValue()));
        ::kill(process->pid, SIGKILL);
        co_await waitForGoing(*process);
    }
    co_await removeStaleSocket(transport, m_local);
}

} // namespace corvane
