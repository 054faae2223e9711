// Launching on another computer: in the system's tmux there, the checks every launch shares, what the
// mirror is told of what is held there, and the small questions about a computer's sessions.
#include "CorvaneCore/Processes/RemoteProcesses.h"

#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneCore/Processes/RemoteProcesses_p.h"
#include "CorvaneCore/RemoteScripts/MachineMirroring.h"
#include "CorvaneCore/RemoteScripts/RemoteCommandLines.h"
#include "CorvaneCore/RemoteScripts/RemoteLaunchScripts.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

using namespace std::chrono_literals;

QString remotehosting::errorText(const std::exception& error) {
    if (const auto* remote = dynamic_cast<const RemoteError*>(&error)) return remote->description();
    return QString::fromUtf8(error.what());
}

bool remotehosting::isOnMachine(const Execution& execution, const MachineID& machine) {
    const ExecutionHost& host = execution.host;
    if (!host.is<ExecutionHost::RemoteTmux>() && !host.is<ExecutionHost::RemoteForeignTmux>() &&
        !host.is<ExecutionHost::RemoteDirect>())
        return false;
    return host.machine() == machine;
}

std::optional<ExecutionID> remotehosting::executionOfSession(const QString& name) {
    return TmuxServer::executionFromSessionName(name);
}

namespace {

// Lowers the computer's count of launches under way on every way out of a launch, unless the manager went.
class RemoteLaunchingMark {
public:
    RemoteLaunchingMark(QHash<MachineID, RemoteMachineRecord>& machines, MachineID machine,
                        LifetimeGuard::Watch alive)
        : m_machines(machines)
        , m_machine(std::move(machine))
        , m_alive(std::move(alive)) {}
    ~RemoteLaunchingMark() {
        if (m_alive.isGone()) return;
        if (const auto record = m_machines.find(m_machine); record != m_machines.end()) record->launching -= 1;
    }
    RemoteLaunchingMark(const RemoteLaunchingMark&) = delete;
    RemoteLaunchingMark& operator=(const RemoteLaunchingMark&) = delete;

private:
    QHash<MachineID, RemoteMachineRecord>& m_machines;
    MachineID m_machine;
    LifetimeGuard::Watch m_alive;
};

} // namespace

RemoteProcesses::RemoteProcesses(ProcessRegistry& registry)
    : m_registry(registry) {}

RemoteProcesses::~RemoteProcesses() = default;

void RemoteProcesses::serve(TmuxHeldSessions::Settings& settings) {
    settings.remoteViewer = [this](const MachineID& machine, const QString& session) {
        return remoteViewer(machine, session);
    };
    settings.remoteForeignViewer = [this](const MachineID& machine, const TmuxNavigator::Target& target,
                                          const QString& view) { return remoteForeignViewer(machine, target, view); };
    settings.reattachRemoteForeign = [this](ExecutionID id) { return reattachForeignView(std::move(id)); };
    settings.remoteViewersChanged = [this](const MachineID& machine) { tellMirrorLater(machine); };
}

QCoro::Task<Execution> RemoteProcesses::launch(LaunchSpec spec, ProviderID provider, ExecutionID execution,
                                                    SessionKey session) {
    const MachineID machine = *session.machine();
    auto remote = launchRemote(std::move(spec), provider, execution, std::move(session), machine, ExecutionRole::agent);
    co_return co_await m_lifetime(std::move(remote));
}

QString RemoteProcesses::remotePath(const QString& path) {
    QString text = path;
    while (text.size() > 1 && text.endsWith(u'/')) text.chop(1);
    return text;
}

RemoteMachineRecord* RemoteProcesses::machineRecord(const MachineID& machine) {
    const auto found = m_machines.find(machine);
    return found == m_machines.end() ? nullptr : &*found;
}

QCoro::Task<Execution> RemoteProcesses::launchRemote(LaunchSpec spec, ProviderID provider, ExecutionID execution,
                                                    SessionKey session, MachineID machine, ExecutionRole role) {
    const auto record = m_machines.find(machine);
    if (record != m_machines.end() && record->isRemoving)
        throw CorvaneError::launchFailed(provider, QStringLiteral("its computer is being removed"));
    if (record == m_machines.end() || !record->link)
        throw CorvaneError::launchFailed(provider, QStringLiteral("its computer is not connected"));
    // The link read now serves the whole launch, whatever happens to the connection meanwhile.
    const RemoteHostLink link = *record->link;
    record->launching += 1;
    const RemoteLaunchingMark mark(m_machines, machine, m_lifetime.watch());

    Environment variables = ProcessRegistry::environment(link.environment, spec.environment);
    if (role != ExecutionRole::shell)
        variables.insert(QStringLiteral("CORVANE_EXECUTION_ID"), execution.description());
    QStringList arguments =
        ProcessRegistry::substitutePlaceholders(spec.arguments, spec.supportFiles, link.launchFolder(execution));
    if (link.tmux) {
        auto holding = launchHeld(std::move(spec), std::move(arguments), std::move(variables), provider, execution,
                                  std::move(session), link, *link.tmux, role);
        co_return co_await m_lifetime(std::move(holding));
    }
    auto starting = launchOwnConnection(std::move(spec), std::move(arguments), std::move(variables), provider,
                                        execution, std::move(session), link, role);
    co_return co_await m_lifetime(std::move(starting));
}

QCoro::Task<Execution> RemoteProcesses::launchHeld(LaunchSpec spec, QStringList arguments, Environment variables,
                                                  ProviderID provider, ExecutionID execution, SessionKey session,
                                                  RemoteHostLink link, RemoteHeldTmux server, ExecutionRole role) {
    const Date launchedAt = m_registry.clock->now();
    const RemoteHostingScripts::Launch launch{
        .execution = execution,
        .folder = remotePath(spec.workingDirectory),
        .launchFolder = link.launchFolder(execution),
        .environmentFile = HostedLaunch::environmentFile(
            variables, role == ExecutionRole::shell ? HostedLaunch::serverAddress() : QStringList(),
            HostedLaunch::tmuxOwned()),
        .supportFiles = spec.supportFiles,
        .executable = remotePath(spec.executable),
        .arguments = arguments,
    };
    const QString name = RemoteHostingScripts::sessionName(execution);
    Execution record =
        ProcessRegistry::launched(execution, provider, spec, role,
                                  ExecutionHost::remoteTmux(link.machine, server.socket, name), launchedAt);
    const RemoteScript script = RemoteHostingScripts::launchHeld(
        launch, server, ProcessRegistry::sessionVariables(record, session.unqualified().rawValue()),
        link.tools);

    RemoteRunResult result;
    try {
        auto running = link.runner->run(script, 30s, 65536);
        result = co_await m_lifetime(std::move(running));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        throw CorvaneError::launchFailed(
            provider, QStringLiteral("its computer stopped answering, and the session may have started there: ") +
                          remotehosting::errorText(error));
    }

    using Answer = RemoteHostingScripts::LaunchAnswer;
    const std::optional<Answer> answer = RemoteHostingScripts::launchAnswer(result.output);
    const Answer::Kind kind = answer ? answer->kind : Answer::Kind::written;
    switch (kind) {
    case Answer::Kind::started:
        break;
    case Answer::Kind::refused:
        throw CorvaneError::launchFailed(provider,
                                         QStringLiteral("tmux there would not start the session: ") + answer->reason);
    case Answer::Kind::failed:
        throw CorvaneError::launchFailed(provider, answer->reason);
    case Answer::Kind::folderMissing:
        throw CorvaneError::projectFolderMissing(spec.workingDirectory);
    case Answer::Kind::noPane: {
        auto clearing = clearRemote({RemoteClearItem{.session = name, .endsSession = true, .id = execution}},
                                    link.machine, std::nullopt);
        co_await m_lifetime(std::move(clearing));
        throw CorvaneError::launchFailed(provider, QStringLiteral("tmux there did not report the new session"));
    }
    case Answer::Kind::written:
        // The session may exist there: the next adoption settles it, so nothing is cleared.
        throw CorvaneError::launchFailed(
            provider, QStringLiteral("its computer's answer stopped part way, and the session may have started there"));
    }

    record.pid = ProcessRef::remote(link.machine, answer->pid);
    auto holding = m_registry.hosted->hold(record, HostedKind{HostedKind::Remote{link.machine}}, name, std::nullopt,
                                  remoteHistory(link.machine, name), session);
    co_await m_lifetime(std::move(holding));
    qCInfo(Log::process, "launched %s as %s on %s in tmux, pid %d", qUtf8Printable(ProcessRegistry::what(role, provider)),
           qUtf8Printable(execution.description()), qUtf8Printable(link.machine.rawValue()), int(answer->pid));
    m_registry.postStarted(record);
    auto telling = tellMirror(link.machine);
    co_await m_lifetime(std::move(telling));
    co_return record;
}

QCoro::Task<void> RemoteProcesses::tellMirror(MachineID machine) {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || !record->link) co_return;
    const std::shared_ptr<MachineMirroring> mirror = record->link->mirror;
    const std::shared_ptr<RemoteRunning> runner = record->link->runner;
    bool hostsSessions = false;
    bool viewerAttached = false;
    int terminals = 0;
    for (const auto& [id, entry] : m_registry.entries) {
        if (!remotehosting::isOnMachine(entry.execution, machine)) continue;
        if (entry.execution.isLive()) hostsSessions = true;
        if (entry.hosted && entry.terminal) {
            viewerAttached = true;
            ++terminals;
        }
    }
    if (runner)
        if (const auto budget = runner->channelBudget()) budget->setTerminals(terminals);

    if (const auto again = m_machines.find(machine);
        again != m_machines.end() && again->toldHostsSessions != hostsSessions) {
        again->toldHostsSessions = hostsSessions;
        if (mirror) {
            auto telling = mirror->setHostsSessions(hostsSessions);
            co_await m_lifetime(std::move(telling));
        }
    }
    if (const auto again = m_machines.find(machine);
        again != m_machines.end() && again->toldViewerAttached != viewerAttached) {
        again->toldViewerAttached = viewerAttached;
        if (mirror) {
            auto telling = mirror->setViewerAttached(viewerAttached);
            co_await m_lifetime(std::move(telling));
        }
    }
}

void RemoteProcesses::tellMirrorLater(const MachineID& machine) {
    auto telling = [](QPointer<RemoteProcesses> self, MachineID machine) -> QCoro::Task<void> {
        if (!self) co_return;
        auto inner = self->tellMirror(machine);
        co_await std::move(inner);
    }(QPointer<RemoteProcesses>(this), machine);
}

std::optional<TmuxServer> RemoteProcesses::remoteServer(const MachineID& machine) const {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || !record->link || !record->link->tmux) return std::nullopt;
    const RemoteHeldTmux& tmux = *record->link->tmux;
    return TmuxServer(tmux.executable, tmux.socket, tmux.configuration,
                      std::make_shared<RemoteCommands>(record->link->runner),
                      std::make_shared<SystemProcessInspector>(),
                      record->link->system == RemoteSystem::darwin ? TmuxServer::SignalTable::macOSSignals
                                                                   : TmuxServer::SignalTable::linuxSignals);
}

std::optional<TmuxHeldSessions::RemoteViewer> RemoteProcesses::remoteViewer(const MachineID& machine,
                                                                         const QString& session) const {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || !record->link || !record->link->tmux) return std::nullopt;
    const RemoteHostLink& link = *record->link;
    QStringList arguments;
    try {
        arguments = RemoteSessionLines::viewerArguments(link.transport, *link.tmux, session);
    } catch (const RemoteQuoting::RefusalError& refusal) {
        qCCritical(Log::process, "could not attach to %s on %s: its command line would hold %s",
                   qUtf8Printable(session), qUtf8Printable(machine.rawValue()),
                   qUtf8Printable(RemoteQuoting::description(refusal.refusal())));
        return std::nullopt;
    }
    QStringList environmentList;
    const Environment variables = ProcessRegistry::environment(link.transport.environment, {});
    for (auto it = variables.cbegin(); it != variables.cend(); ++it) environmentList << it.key() + u'=' + it.value();
    return TmuxHeldSessions::RemoteViewer{link.transport.executable, QStringList{QStringLiteral("ssh")} + arguments,
                                        environmentList};
}

HistoryControl RemoteProcesses::remoteHistory(const MachineID& machine, const QString& session) {
    const QPointer<RemoteProcesses> self(this);
    return HistoryControl{
        .scroll = [self, machine, session](int lines) -> QCoro::Task<void> {
            if (!self) co_return;
            const auto server = self->remoteServer(machine);
            if (!server) co_return;
            auto scrolling = server->scrollHistory(session, lines);
            co_await std::move(scrolling);
        },
        .leave = [self, machine, session]() -> QCoro::Task<void> {
            if (!self) co_return;
            const auto server = self->remoteServer(machine);
            if (!server) co_return;
            auto leaving = server->leaveHistory(session);
            co_await std::move(leaving);
        },
        .tracksMouse = [self, machine, session]() -> QCoro::Task<std::optional<bool>> {
            if (!self) co_return std::nullopt;
            const auto server = self->remoteServer(machine);
            if (!server) co_return std::nullopt;
            auto asking = server->programTracksMouse(session);
            co_return co_await std::move(asking);
        },
    };
}

std::optional<bool> RemoteProcesses::holdsSessionsInTmux(const MachineID& machine) const {
    const auto record = m_machines.find(machine);
    if (record == m_machines.end() || !record->link) return std::nullopt;
    return record->link->tmux.has_value();
}

} // namespace corvane

// --- Remote hosting events, attach commands and remote views ---

namespace corvane {

Channel<RemoteHostingEvent> RemoteProcesses::remoteEvents() {
    Channel<RemoteHostingEvent> channel;
    m_remoteReaders.append(channel.sender());
    return channel;
}

void RemoteProcesses::postRemote(const RemoteHostingEvent& event) {
    m_remoteReaders.removeIf([](const auto& reader) { return reader.isConsumerGone(); });
    for (const auto& reader : std::as_const(m_remoteReaders)) reader.send(event);
}

std::optional<QString> RemoteProcesses::attachCommand(const ExecutionHost::RemoteTmux& held) const {
    const auto record = m_machines.find(held.machine);
    if (record == m_machines.end() || !record->link || !record->link->tmux) return std::nullopt;
    return RemoteAttachCommand::make(record->link->transport.destination, record->link->tmux->executable, held.socket,
                                     record->link->home, held.session);
}

} // namespace corvane
