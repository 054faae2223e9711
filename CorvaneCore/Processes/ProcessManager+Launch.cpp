// Starting agents, shells and the console: held in the program's tmux server, or direct.
#include "CorvaneCore/Processes/ProcessManager.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminalIO.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Platform/TerminalSlot.h"
#include "CorvaneCore/Processes/ActivityThrottle.h"
#include "CorvaneCore/Platform/HostedLaunch.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneCore/Platform/SessionMetadata.h"
#include "CorvaneCore/Processes/ShellLaunch.h"
#include "CorvaneCore/Support/PrivateFolder.h"
#include "CorvaneCore/Support/WholeFile.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProcessEnvironment>

#include <thread>

namespace corvane {

namespace {

// Makes the launch folder (0700) and writes each support file into it whole, in order; what was written
// stays when one fails. Answers the failure's description.
std::optional<QString> writeSupportFiles(const QString& folder, const QList<SupportFile>& files) {
    // An empty text from createPrivateFolder is success; any other text is the failure and is
    // passed on as it is.
    const QString made = createPrivateFolder(folder);
    if (!made.isEmpty()) return made;
    for (const SupportFile& file : files)
        if (const auto failure =
                writeWholeFile(QDir(folder).filePath(file.name), file.contents, {.syncsFolder = false}))
            return failure->description();
    return std::nullopt;
}

// Creates (or replaces) a file of the person's secrets, 0600 from the start. Answers the failure's
// description.
std::optional<QString> writePrivateFile(const QString& path, const QByteArray& contents) {
    if (const auto failure = writeWholeFile(path, contents, {.mode = 0600, .syncsFolder = false}))
        return failure->description();
    return std::nullopt;
}

// The variables of this process itself, which launchShell builds a shell's environment from;
// agents and the console start from the captured ones in agentEnvironment instead.
QMap<QString, QString> ownProcessVariables() {
    QMap<QString, QString> result;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& name : own.keys())
        result.insert(name, own.value(name));
    return result;
}

bool isLaunchFailed(const CorvaneError& error) {
    return error.kind() == CorvaneError::Kind::launchFailed;
}

// Removes an execution from `launching` on every way out of a held launch, unless the manager has gone.
class LaunchingMark {
public:
    // From here on isKnown answers true for the execution, although it has no entry yet. The set
    // is held by reference and must belong to the manager that the watch follows.
    LaunchingMark(QSet<ExecutionID>& set, ExecutionID id, LifetimeGuard::Watch alive)
        : m_set(set)
        , m_id(std::move(id))
        , m_alive(std::move(alive)) {
        m_set.insert(m_id);
    }
    // A launch's coroutine can be torn down after the manager, and the set would then be gone with
    // it, so the watch is asked before the set is touched.
    ~LaunchingMark() {
        if (!m_alive.isGone()) m_set.remove(m_id);
    }
    // A copy would take the id out of the set when it ends, while the launch is still running.
    LaunchingMark(const LaunchingMark&) = delete;
    LaunchingMark& operator=(const LaunchingMark&) = delete;

private:
    QSet<ExecutionID>& m_set;
    ExecutionID m_id;
    LifetimeGuard::Watch m_alive;
};

// A pane's process is tmux's own copy until it runs the pane's command, and names itself as tmux's server does.
bool isTmuxBeforeItsCommand(qint32 pid) {
    // A process named "tmux: server" answers true and one named "claude" false. A file that cannot
    // be opened, as when the process has ended, also answers false.
    QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
    return name.open(QIODevice::ReadOnly) && name.read(64).startsWith("tmux");
}

} // namespace

// Finds the process to follow for a pane, looking again until the answer is settled or the time is
// up. A pane 500 whose holder runs job 512 gives {512, 500}; a pane 500 that runs the program
// itself gives {500, none}. It sleeps between looks, so it belongs on a worker.
ProcessManager::PaneProgram ProcessManager::paneProgram(const TmuxServer& server, qint32 pane,
                                                        std::chrono::milliseconds within) {
    const SystemProcessInspector kernel;
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        const std::optional<QStringList> arguments = kernel.arguments(pane);
        // Ended: the pane's own process is all there is to follow.
        if (!arguments) return {pane, std::nullopt};
        if (server.isPaneHolder(*arguments)) {
            // A holder that has not started its job yet has none to report; the loop then waits
            // and looks again.
            if (const auto job = kernel.heldJob(pane)) return {*job, pane};
        } else if (!isTmuxBeforeItsCommand(pane)) {
            // The program runs as the pane's own process.
            return {pane, std::nullopt};
        }
        // The time is checked after the look, so even a wait of zero, as adoption passes, looks
        // once. When time runs out the pane's own process is followed, with no holder.
        if (std::chrono::steady_clock::now() >= deadline) return {pane, std::nullopt};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The variables stored with the tmux session, from which a later adoption rebuilds the execution.
// Only the values are encoded, the names stay as they are; adoption passes what it reads through
// SessionMetadata::read before using it.
QMap<QString, QString> ProcessManager::sessionMetadata(const Execution& execution,
                                                       const std::optional<SessionKey>& session) {
    QMap<QString, QString> metadata = ProcessRegistry::sessionVariables(
        execution, session ? std::optional<QString>(session->rawValue()) : std::nullopt);
    for (QString& value : metadata)
        value = SessionMetadata::encoded(value);
    return metadata;
}

QCoro::Task<ProcessManager::Environment> ProcessManager::agentEnvironment(const LaunchSpec& spec,
                                                                          const ExecutionID& execution) {
    // The spec and the id arrive by reference, so what is needed of them is copied before the
    // wait.
    const Environment overrides = spec.environment;
    const QString id = execution.description();
    auto capturing = m_environment->values();
    const Environment captured = co_await m_lifetime(std::move(capturing));
    Environment variables = ProcessRegistry::environment(captured, overrides);
    // Inserted last, so that it replaces a value of the same name from the captured variables or
    // the spec's overrides.
    variables.insert(QStringLiteral("CORVANE_EXECUTION_ID"), id);
    co_return variables;
}

QCoro::Task<Execution> ProcessManager::launch(LaunchSpec spec, ProviderID provider, ExecutionID execution,
                                              std::optional<SessionKey> session) {
    if (session) {
        // A session on another computer is launched wholly by m_remote. The spec is moved only on
        // this path, which returns, so the local path below still has it whole.
        if (session->machine()) {
            auto remote = m_remote->launch(std::move(spec), provider, execution, *session);
            co_return co_await m_lifetime(std::move(remote));
        }
    }
    // agentEnvironment reads the spec by reference; it has to finish before start takes the spec
    // by move.
    auto building = agentEnvironment(spec, execution);
    Environment variables = co_await m_lifetime(std::move(building));
    auto starting = start(std::move(spec), std::move(variables), provider, execution, std::move(session),
                          ExecutionRole::agent);
    co_return co_await m_lifetime(std::move(starting));
}

QCoro::Task<Execution> ProcessManager::launchShell(QString folder, std::optional<SessionKey> beside,
                                                   ProviderID provider, ExecutionID execution) {
    if (beside && beside->machine()) {
        auto remote = m_remote->launchShell(std::move(folder), *beside, provider, execution);
        co_return co_await m_lifetime(std::move(remote));
    }
    LaunchSpec spec{.executable = m_shellProgram, .arguments = m_shellArguments, .workingDirectory = folder};
    Environment variables = ShellLaunch::environment(ownProcessVariables(), QLocale::system().name());
    // Asked before the start so that a vanished folder gets a message of its own, and on a worker
    // because a file system can be slow to answer.
    auto checking = runOnWorker([folder] { return QFileInfo(folder).isDir(); });
    const bool isFolder = co_await m_lifetime(std::move(checking));
    if (!isFolder) throw CorvaneError::shellNotStarted(folder + QStringLiteral(" is not a folder any more."));
    // The wait stays inside the try, so that a failure of the started coroutine is caught here. A
    // failed launch becomes a shell's own error with the same underlying text; other kinds pass
    // unchanged.
    try {
        auto starting = start(std::move(spec), std::move(variables), provider, execution, std::move(beside),
                              ExecutionRole::shell);
        co_return co_await m_lifetime(std::move(starting));
    } catch (const CorvaneError& error) {
        if (!isLaunchFailed(error)) throw;
        throw CorvaneError::shellNotStarted(error.underlying().value_or(QString()));
    }
}

QCoro::Task<Execution> ProcessManager::launchConsole(LaunchSpec spec, ProviderID provider,
                                                     ExecutionID execution, QString token) {
    // Without tmux the console is refused before anything is written, as start would otherwise
    // fall back to a direct launch.
    if (!m_tmux) {
        throw CorvaneError::launchFailed(provider,
                                         QStringLiteral("the Claude app's console needs Corvane's own tmux"));
    }
    auto building = agentEnvironment(spec, execution);
    Environment variables = co_await m_lifetime(std::move(building));
    variables.insert(QStringLiteral("CORVANE_CONSOLE_TOKEN"), token);
    // The token is on disk before the session starts. If it cannot be kept, the error leaves from
    // here and no console runs whose token consoleToken could not find.
    auto keeping = keepConsoleToken(token, execution, provider);
    co_await m_lifetime(std::move(keeping));
    auto starting = start(std::move(spec), std::move(variables), provider, execution, std::nullopt,
                          ExecutionRole::console);
    co_return co_await m_lifetime(std::move(starting));
}

QCoro::Task<Execution> ProcessManager::start(LaunchSpec spec, Environment variables, ProviderID provider,
                                             ExecutionID execution, std::optional<SessionKey> session,
                                             ExecutionRole role) {
    // launch and launchShell have already sent such sessions to m_remote; this keeps a remote
    // session's key from being attached to a local process.
    if (session && session->machine())
        throw CorvaneError::launchFailed(provider, QStringLiteral("that session is on another computer"));
    // With a tmux server every role is held in it; the direct path is taken only when there is
    // none.
    if (m_tmux) {
        auto hosted = launchHosted(std::move(spec), std::move(variables), provider, execution,
                                   std::move(session), role, *m_tmux);
        co_return co_await m_lifetime(std::move(hosted));
    }
    auto direct =
        launchDirect(std::move(spec), std::move(variables), provider, execution, std::move(session), role);
    co_return co_await m_lifetime(std::move(direct));
}

QCoro::Task<Execution> ProcessManager::launchDirect(LaunchSpec spec, Environment variables,
                                                    ProviderID provider, ExecutionID execution,
                                                    std::optional<SessionKey> session, ExecutionRole role) {
    std::optional<QString> folder;
    // Without support files no folder is made, and the empty optional goes on to the placeholders
    // and the entry.
    if (!spec.supportFiles.isEmpty()) {
        folder = launchFolder(execution);
        auto writing = runOnWorker(
            [folder = *folder, files = spec.supportFiles] { return writeSupportFiles(folder, files); });
        if (const auto failure = co_await m_lifetime(std::move(writing)))
            throw CorvaneError::launchFailed(provider, QStringLiteral("support files: ") + *failure);
    }
    // The first argument is the program's bare name, as programs expect: an executable
    // /usr/bin/claude gets "claude" here, while its full path is passed separately.
    const QStringList arguments = QStringList{QFileInfo(spec.executable).fileName()} +
                                  ProcessRegistry::substitutePlaceholders(spec.arguments, spec.supportFiles, folder);
    QStringList environmentList;
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environmentList << it.key() + u'=' + it.value();

    std::shared_ptr<PseudoTerminal> terminal;
    std::optional<QString> failure;
    // The failure is carried out of the handler, because C++ allows no co_await inside a catch and
    // removing the folder needs one.
    try {
        terminal = PseudoTerminal::create(spec.executable, arguments, environmentList, spec.workingDirectory,
                                          80, 24, CellPixels::nominal());
    } catch (const PseudoTerminal::Failure& thrown) {
        failure = thrown.message();
    }
    if (failure) {
        auto removing = removeSupportDirectory(folder);
        co_await m_lifetime(std::move(removing));
        throw CorvaneError::launchFailed(provider, *failure);
    }

    const Execution record = ProcessRegistry::launched(execution, provider, spec, role,
                                                       ExecutionHost::inProcess(), m_registry.clock->now())
                                 .withPid(ProcessRef::local(terminal->pid()));
    // The manager is reached from the terminal only while it lives.
    const auto ended = [self = QPointer<ProcessManager>(this)](const ExecutionID& id, PseudoTerminal::Ending ending) {
        // The pointer is null once the manager is destroyed, and an ending reported after that is
        // dropped.
        if (self) self->recordEnding(id, ending);
    };
    // The folder is noted on the new entry because recordEnding reads it from there to remove it
    // when the program ends.
    m_registry.keepDirect(record, terminal, std::move(session), ended).supportDirectory = folder;

    qCInfo(Log::process, "launched %s as %s, pid %d", qUtf8Printable(ProcessRegistry::what(role, provider)),
           qUtf8Printable(execution.description()), int(terminal->pid()));
    // Announced only after the entry is in the table, so that a listener that looks the execution
    // up finds it.
    postStarted(record);
    co_return record;
}

QCoro::Task<Execution> ProcessManager::launchHosted(LaunchSpec spec, Environment variables,
                                                    ProviderID provider, ExecutionID execution,
                                                    std::optional<SessionKey> session, ExecutionRole role,
                                                    TmuxServer server) {
    // Held until the coroutine ends, which covers the time when tmux already has the session but
    // the table has no entry. An adoption pass running meanwhile sees the execution as known, so
    // it neither takes the session nor sweeps its folder.
    const LaunchingMark mark(m_registry.launching, execution, m_lifetime.watch());
    const QString folder = launchFolder(execution);
    const QString environmentPath = QDir(folder).filePath(HostedLaunch::environmentFileName);
    // Only a shell gets a list of variables to unset; for an agent or the console it is empty.
    const QStringList unsetting =
        role == ExecutionRole::shell ? HostedLaunch::serverAddress() : QStringList();
    const QByteArray environmentBytes =
        HostedLaunch::environmentFile(variables, unsetting, HostedLaunch::tmuxOwned());

    // Unlike a direct launch this runs even without support files, because it also makes the
    // folder that the environment file goes into.
    auto writing =
        runOnWorker([folder, files = spec.supportFiles] { return writeSupportFiles(folder, files); });
    if (const auto failure = co_await m_lifetime(std::move(writing)))
        throw CorvaneError::launchFailed(provider, QStringLiteral("support files: ") + *failure);
    auto writingEnvironment = runOnWorker(
        [environmentPath, environmentBytes] { return writePrivateFile(environmentPath, environmentBytes); });
    // The folder goes as a whole, with the support files already written to it.
    if (const auto failure = co_await m_lifetime(std::move(writingEnvironment))) {
        auto removing = removeSupportDirectory(folder);
        co_await m_lifetime(std::move(removing));
        throw CorvaneError::launchFailed(provider, QStringLiteral("the launch's environment: ") + *failure);
    }

    const QStringList arguments = ProcessRegistry::substitutePlaceholders(spec.arguments, spec.supportFiles, folder);
    const QString name = TmuxServer::sessionName(execution);
    Execution record = ProcessRegistry::launched(
        execution, provider, spec, role, ExecutionHost::tmux(server.socket(), name), m_registry.clock->now());
    // With sh -c the word after the script becomes $0, so the wrapper sees the environment file as
    // $1, the working folder as $2, the executable as $3 and the program's arguments from $4 on.
    // The variables travel in the file, and the command line carries only its path.
    const QStringList command = server.paneCommand(QStringList{QStringLiteral("/bin/sh"),
                                                               QStringLiteral("-c"),
                                                               HostedLaunch::wrapper(),
                                                               QStringLiteral("corvane-env"),
                                                               environmentPath,
                                                               spec.workingDirectory,
                                                               spec.executable} +
                                                   arguments);

    // Kept outside the try for the waits below, which a catch handler may not contain.
    std::optional<TmuxServer::Failure> failure;
    try {
        auto creating = server.createSession(name, spec.workingDirectory, command,
                                             sessionMetadata(record, session), 80, 24);
        co_await m_lifetime(std::move(creating));
    } catch (const TmuxServer::Failure& thrown) {
        failure = thrown;
    }
    // A refusal is taken as proof that no session was made, so the folder can go at once without
    // asking tmux again.
    if (failure && failure->kind() == TmuxServer::Failure::Kind::refused) {
        auto removing = removeSupportDirectory(folder);
        co_await m_lifetime(std::move(removing));
        throw CorvaneError::launchFailed(provider, QStringLiteral("tmux would not start the session: ") +
                                                       failure->text());
    }
    // Other failures leave open whether the session was made, so tmux is asked. No answer fails
    // the launch but keeps the folder, an absent session fails it and removes the folder, and a
    // present one lets the launch go on.
    if (failure) {
        auto asking = server.presence(name);
        const Result<TmuxServer::Presence> presence = co_await m_lifetime(std::move(asking));
        if (!presence) {
            // The session may exist: adoption and the sweeps settle it, so its folder stays.
            throw CorvaneError::launchFailed(
                provider, QStringLiteral("tmux could not be reached, and the session may have started: ") +
                              presence.error());
        }
        if (*presence == TmuxServer::Presence::absent) {
            auto removing = removeSupportDirectory(folder);
            co_await m_lifetime(std::move(removing));
            throw CorvaneError::launchFailed(provider, QStringLiteral("tmux did not start the session: ") +
                                                           failure->text());
        }
        qCWarning(Log::process, "tmux did not answer, but %s exists; carrying on", qUtf8Printable(name));
    }

    auto finding = server.pane(name, std::nullopt);
    const std::optional<TmuxServer::Pane> pane = co_await m_lifetime(std::move(finding));
    // A session without a pane to follow cannot be held. It is killed before its folder is
    // removed, and the launch fails whether or not the kill succeeds.
    if (!pane) {
        auto killing = server.killSession(name);
        const Result<void> killed = co_await m_lifetime(std::move(killing));
        Q_UNUSED(killed);
        auto removing = removeSupportDirectory(folder);
        co_await m_lifetime(std::move(removing));
        throw CorvaneError::launchFailed(provider, QStringLiteral("tmux did not report the new session"));
    }
    // What follows the program (its end, its signals, the sessions counted) follows the job the holder runs.
    PaneProgram program{pane->pid, std::nullopt};
    // Without a helper the pane's own pid stands, and the launch is spared the wait for a holder's
    // job.
    if (server.helper()) {
        // paneProgram may sleep between its looks, which would hold up the event loop if it ran
        // here.
        auto finding = runOnWorker([server, pid = pane->pid] { return paneProgram(server, pid); });
        program = co_await m_lifetime(std::move(finding));
    }
    record.pid = ProcessRef::local(program.pid);
    // The pid is proven by its start before any signal is sent to it.
    const std::optional<quint64> startTicks =
        server.inspector() ? server.inspector()->startTicks(program.pid) : std::nullopt;

    // No window size is passed for a new session, whereas adoption passes the size the pane
    // already has.
    auto holding = m_registry.hosted->hold(record, name, folder, server, std::move(session), std::nullopt,
                                           program.holder);
    co_await m_lifetime(std::move(holding));
    // The entry is looked up only after the wait, since it may have been removed while hold ran.
    // The ticks read earlier fill in only where hold left none.
    if (auto found = m_registry.entries.find(execution);
        found != m_registry.entries.end() && found->second.hosted && !found->second.hosted->processStartTicks) {
        found->second.hosted->processStartTicks = startTicks;
    }
    qCInfo(Log::process, "launched %s as %s in tmux, pid %d", qUtf8Printable(ProcessRegistry::what(role, provider)),
           qUtf8Printable(execution.description()), int(program.pid));
    postStarted(record);
    co_return record;
}

// Records how a directly run program ended and announces it. An unknown execution, or one whose
// end is already recorded, is left as it is, so that a repeated report announces nothing twice.
void ProcessManager::recordEnding(const ExecutionID& id, PseudoTerminal::Ending ending) {
    const auto found = m_registry.entries.find(id);
    if (found == m_registry.entries.end() || !found->second.execution.isLive()) return;
    ProcessEntry& entry = found->second;
    // Dropping the source cancels a stop still under way, which would otherwise go on against a
    // process that has ended.
    entry.escalation.reset();
    // An exit with code 3 becomes exited(3); a program ended by signal 9 becomes signalled(9).
    const ExitStatus status = ending.kind() == PseudoTerminal::Ending::Kind::exited
                                  ? ExitStatus::exited(ending.code())
                                  : ExitStatus::signalled(ending.signal());
    entry.execution = entry.execution.ended(status);
    // Nothing waits for the folder to go: the execution is over either way.
    startDetached(removeSupportDirectory(entry.supportDirectory));
    qCInfo(Log::process, "%s ended: %s", qUtf8Printable(id.description()),
           qUtf8Printable(status.code() ? QStringLiteral("exit code %1").arg(*status.code())
                                        : QStringLiteral("signal %1").arg(status.signal().value_or(0))));
    // A copy rather than a reference into the table, so that it stays valid even if the entry is
    // removed while the end is announced.
    const Execution ended = entry.execution;
    postEnded(ended);
}

} // namespace corvane
