// Sessions on another computer held by an ssh connection of their own, without tmux: the launch, the end
// of that connection, the process numbers the hosting ticks give and their dating.
#include "CorvaneCore/Processes/RemoteProcesses.h"

#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Processes/ActivityThrottle.h"
#include "CorvaneCore/Processes/RemoteProcesses_p.h"
#include "CorvaneCore/RemoteScripts/RemoteCommandLines.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"
#include "CorvaneCore/RemoteScripts/RemoteStopScripts.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <QCoreApplication>
#include <QPointer>

namespace corvane {

using namespace std::chrono_literals;

namespace {

QStringList environmentLines(const QMap<QString, QString>& variables) {
    QStringList lines;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) lines << it.key() + u'=' + it.value();
    return lines;
}

} // namespace

QCoro::Task<Execution> RemoteProcesses::launchOwnConnection(LaunchSpec spec, QStringList arguments,
                                                           Environment variables, ProviderID provider,
                                                           ExecutionID execution, SessionKey session,
                                                           RemoteHostLink link, ExecutionRole role) {
    const MachineID machine = link.machine;
    const QString folder = link.launchFolder(execution);
    const QString runFile = folder + QStringLiteral("/run");
    QStringList sshArguments;
    try {
        sshArguments = RemoteSessionLines::directSessionArguments(link.transport, runFile);
    } catch (const RemoteQuoting::RefusalError& refusal) {
        throw CorvaneError::launchFailed(provider, QStringLiteral("Corvane's folder there has ") +
                                                       RemoteQuoting::description(refusal.refusal()) +
                                                       QStringLiteral(" in its path, which its login shell would misread"));
    }

    const RemoteHostingScripts::Launch launch{
        .execution = execution,
        .folder = remotePath(spec.workingDirectory),
        .launchFolder = folder,
        .environmentFile = HostedLaunch::environmentFile(
            variables, role == ExecutionRole::shell ? HostedLaunch::serverAddress() : QStringList(),
            {QStringLiteral("TERM")}),
        .supportFiles = spec.supportFiles,
        .executable = remotePath(spec.executable),
        .arguments = arguments,
    };
    RemoteRunResult result;
    try {
        auto running = link.runner->run(RemoteHostingScripts::launchDirect(launch, link.tools), 30s, 65536);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw CorvaneError::launchFailed(provider,
                                         QStringLiteral("its computer stopped answering: ") + remotehosting::errorText(error));
    }
    using Answer = RemoteHostingScripts::LaunchAnswer;
    const std::optional<Answer> answer = RemoteHostingScripts::launchAnswer(result.output);
    if (answer && (answer->kind == Answer::Kind::refused || answer->kind == Answer::Kind::failed))
        throw CorvaneError::launchFailed(provider, answer->reason);
    if (answer && answer->kind == Answer::Kind::folderMissing)
        throw CorvaneError::projectFolderMissing(spec.workingDirectory);
    if (!answer || answer->kind != Answer::Kind::written) {
        auto removing = removeLaunchFolder(folder, machine);
        co_await m_lifetime(std::move(removing));
        throw CorvaneError::launchFailed(provider, QStringLiteral("its computer's answer stopped part way"));
    }

    std::shared_ptr<PseudoTerminal> terminal;
    std::optional<QString> notStarted;
    try {
        terminal = PseudoTerminal::create(link.transport.executable, QStringList{QStringLiteral("ssh")} + sshArguments,
                                          environmentLines(ProcessRegistry::environment(link.transport.environment, {})),
                                          m_registry.configuration.supportDirectory(), 80, 24, CellPixels::nominal());
    } catch (const PseudoTerminal::Failure& failure) {
        notStarted = failure.message();
    }
    if (notStarted) {
        auto removing = removeLaunchFolder(folder, machine);
        co_await m_lifetime(std::move(removing));
        throw CorvaneError::launchFailed(provider, *notStarted);
    }

    const Execution record = ProcessRegistry::launched(
        execution, provider, spec, role, ExecutionHost::remoteDirect(machine), m_registry.clock->now());
    // Its program runs there: what became of it is asked there.
    const auto ended = [self = QPointer<RemoteProcesses>(this)](const ExecutionID& id,
                                                                    PseudoTerminal::Ending ending) {
        if (!self) return;
        auto asking = self->directSessionEnded(id, ending);
    };
    m_registry.keepDirect(record, terminal, std::move(session), ended).direct =
        RemoteDirectSession{.machine = machine, .launchFolder = folder};

    qCInfo(Log::process, "launched %s as %s on %s, held by its own connection, ssh pid %d",
           qUtf8Printable(ProcessRegistry::what(role, provider)), qUtf8Printable(execution.description()),
           qUtf8Printable(machine.rawValue()), int(terminal->pid()));
    m_registry.postStarted(record);
    auto telling = tellMirror(machine);
    co_await m_lifetime(std::move(telling));
    co_return record;
}

QCoro::Task<void> RemoteProcesses::removeLaunchFolder(QString folder, MachineID machine) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || !record->link) co_return;
    const std::shared_ptr<RemoteRunning> runner = record->link->runner;
    const RemoteScript script = RemoteHostingScripts::clear(
        {RemoteHostingScripts::Clearing{.launchFolder = folder}}, std::nullopt, std::nullopt);
    try {
        auto running = runner->run(script, remotehosting::clearTimeout, remotehosting::clearOutputLimit);
        co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // A folder left behind is swept at a later connect.
    }
}

QCoro::Task<void> RemoteProcesses::directSessionEnded(ExecutionID id, PseudoTerminal::Ending ending) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive() || !found->second.direct) co_return;
    const RemoteDirectSession direct = *found->second.direct;
    ExitStatus status = ExitStatus::unknown();
    if (ending.kind() == PseudoTerminal::Ending::Kind::signalled || ending.code() == 255) {
        auto asking = whatBecameOf(direct, found->second.execution.pid);
        status = co_await m_lifetime(std::move(asking));
    } else {
        status = ExitStatus::exited(ending.code());
    }
    const auto again = m_registry.entries.find(id);
    if (again == m_registry.entries.end() || !again->second.execution.isLive()) co_return;
    again->second.escalation.reset();
    again->second.execution = again->second.execution.ended(status);
    const Execution ended = again->second.execution;
    qCInfo(Log::process, "%s on %s ended: %s", qUtf8Printable(id.description()),
           qUtf8Printable(direct.machine.rawValue()), qUtf8Printable(hosted::statusText(status)));
    m_registry.postEnded(ended);
    // After a dropped connection the program may still run there: its folder stays for a later sweep.
    if (status.kind() != ExitStatus::Kind::connectionDropped) {
        auto removing = removeLaunchFolder(direct.launchFolder, direct.machine);
        co_await m_lifetime(std::move(removing));
    }
    auto telling = tellMirror(direct.machine);
    co_await m_lifetime(std::move(telling));
}

QCoro::Task<ExitStatus> RemoteProcesses::whatBecameOf(RemoteDirectSession direct, std::optional<ProcessRef> pid) {
    // The manager may go while this sleeps: only the frame's copies are read after a wait, through `alive`.
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<WallClock> clock = m_registry.clock;
    const MonotonicInstant deadline = clock->monotonicNow() + 3s;
    const std::optional<qint32> number = pid ? std::optional<qint32>(pid->number()) : std::nullopt;
    for (;;) {
        const auto record = m_machines.find(direct.machine);
        if (record == m_machines.end() || !record->link) co_return ExitStatus::connectionDropped();
        const std::shared_ptr<RemoteRunning> runner = record->link->runner;
        std::optional<bool> lives;
        try {
            auto running = runner->run(RemoteHostingScripts::alive(number, direct.launchFolder + QStringLiteral("/pid")),
                                       5s, 4096);
            const RemoteRunResult result = co_await alive(std::move(running));
            lives = RemoteHostingScripts::aliveAnswer(result.output);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
        }
        if (!lives) co_return ExitStatus::connectionDropped();
        if (!*lives) co_return ExitStatus::unknown();
        if (clock->monotonicNow() >= deadline) co_return ExitStatus::connectionDropped();
        auto sleeping = clock->sleep(250ms, alive.token());
        co_await alive(std::move(sleeping));
    }
}

QCoro::Task<void> RemoteProcesses::datePIDs(MachineID machine, qint64 connection) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || !record->link) co_return;
    const RemoteHostLink link = *record->link;
    struct Candidate {
        ExecutionID id;
        qint32 pid;
    };
    QList<Candidate> candidates;
    for (const auto& [id, entry] : m_registry.entries) {
        if (!entry.direct || entry.direct->machine != machine || !entry.execution.isLive() || !entry.execution.pid)
            continue;
        if (entry.direct->start || entry.direct->pidReused || entry.direct->startAsked) continue;
        candidates << Candidate{id, entry.execution.pid->number()};
    }
    for (const Candidate& candidate : candidates) {
        if (const auto entry = m_registry.entries.find(candidate.id); entry != m_registry.entries.end() && entry->second.direct)
            entry->second.direct->startAsked = true;
        std::optional<RemoteHostingScripts::ProcessStartAnswer> answer;
        try {
            auto running = link.runner->run(RemoteHostingScripts::processStart(candidate.pid, link.system), 10s, 4096);
            const RemoteRunResult result = co_await m_lifetime(std::move(running));
            answer = RemoteHostingScripts::processStartAnswer(result.output);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
        }
        const auto again = m_machines.find(machine);
        if (again == m_machines.end() || again->connection != connection) continue;
        const auto entry = m_registry.entries.find(candidate.id);
        if (entry == m_registry.entries.end() || !entry->second.direct || !entry->second.execution.pid ||
            entry->second.execution.pid->number() != candidate.pid)
            continue;
        if (!answer)
            entry->second.direct->startAsked = false;
        else if (answer->kind == RemoteHostingScripts::ProcessStartAnswer::Kind::alive)
            entry->second.direct->start = answer->start;
    }
}

} // namespace corvane
