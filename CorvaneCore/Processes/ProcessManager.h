#pragma once

// Built on its two parts' headers, which bring the table, the hub and the hosting records.
#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Processes/ProcessRegistry.h"
#include "CorvaneCore/Processes/ProcessSnapshot.h"
#include "CorvaneCore/Processes/RemoteProcesses.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Providers/LaunchOptions.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

// The one service that owns every agent, shell and console process the program runs on this computer:
// held in the program's own tmux server when there is one (they outlive the program), else run
// directly on a pseudo-terminal of its own. Lives on the main thread. Sessions on other computers are
// its part `remote()`; it hands the calls that concern them there, and shares its table with it.
class ProcessManager : public QObject {
    Q_OBJECT
public:
    using Environment = ProcessRegistry::Environment;
    using OutputLimits = ProcessOutputLimits;

    static constexpr std::chrono::milliseconds defaultStallLimit{5000};
    static constexpr int defaultHangUpGraceSeconds = 5;
    // When a hung-up shell is hung up again, each pause after the last, all within the grace.
    static constexpr std::array<std::chrono::milliseconds, 5> shellHangUpRepeats{
        std::chrono::milliseconds(100), std::chrono::milliseconds(200), std::chrono::milliseconds(400),
        std::chrono::milliseconds(800), std::chrono::milliseconds(1600)};

    // `tmux` absent: sessions run directly and nothing is adopted. Never fails.
    ProcessManager(std::shared_ptr<WallClock> clock, std::shared_ptr<ShellEnvironment> environment,
                   CoreConfiguration configuration, std::optional<TmuxServer> tmux,
                   std::chrono::milliseconds stallLimit = defaultStallLimit, OutputLimits outputLimits = {},
                   int hangUpGraceSeconds = defaultHangUpGraceSeconds, QObject* parent = nullptr);
    ~ProcessManager() override;

    // --- Set-up ---

    const CoreConfiguration& configuration() const { return m_registry.configuration; }
    const std::optional<TmuxServer>& tmux() const { return m_tmux; }
    bool hostsInTmux() const { return m_tmux.has_value(); }
    const QString& shellProgram() const { return m_shellProgram; }
    const QStringList& shellArguments() const { return m_shellArguments; }
    std::chrono::milliseconds stallLimit() const { return m_stallLimit; }
    const OutputLimits& outputLimits() const { return m_registry.outputLimits; }
    int hangUpGraceSeconds() const { return m_registry.hangUpGraceSeconds; }
    // The hosting of sessions on other computers, and what both parts share.
    RemoteProcesses& remote() { return *m_remote; }
    ProcessRegistry& registry() { return m_registry; }

    // Removes a launch folder with its contents, on a worker, one removal at a time; a failure is not
    // reported.
    static QCoro::Task<void> removeSupportDirectory(std::optional<QString> folder);
    // Whether `pid` still is the process that started at `startTicks` (clock ticks).
    static bool stillRuns(qint32 pid, std::optional<quint64> startTicks, const ProcessInspecting& inspector);

    // The program of a pane of `server` whose own process is `pane`: where that is the holder, the job it runs
    // once it has started one (waited for up to `within`, off the main thread), with the holder beside it; else
    // the pane's own process.
    struct PaneProgram {
        qint32 pid = 0;
        std::optional<qint32> holder;
        bool operator==(const PaneProgram&) const = default;
    };
    static PaneProgram paneProgram(const TmuxServer& server, qint32 pane,
                                   std::chrono::milliseconds within = std::chrono::seconds(5));

    // The launch folder of an execution: the lower-case UUID inside the launch-support folder.
    QString launchFolder(const ExecutionID& execution) const;
    // The variables a held session carries in tmux, encoded as they are written there; adoption reads
    // them back after a restart.
    static QMap<QString, QString> sessionMetadata(const Execution& execution,
                                                  const std::optional<SessionKey>& session);

    // --- Launching ---
    // Failures are CorvaneError: `launchFailed` with the provider, or for shells `shellNotStarted`.

    // Starts an agent as `execution` for `session`: on the session's computer; here held in tmux when
    // there is a server, else direct.
    QCoro::Task<Execution> launch(LaunchSpec spec, ProviderID provider, ExecutionID execution,
                                  std::optional<SessionKey> session);
    // Starts the person's login shell in `folder`, beside the session `beside` of `provider`.
    QCoro::Task<Execution> launchShell(QString folder, std::optional<SessionKey> beside, ProviderID provider,
                                       ExecutionID execution);
    // Starts the phone console's agent session, with `token` in its environment and its launch folder.
    QCoro::Task<Execution> launchConsole(LaunchSpec spec, ProviderID provider, ExecutionID execution,
                                         QString token);

    // Announce an execution's start (agents only) or end (by role).
    void postStarted(const Execution& execution) { m_registry.postStarted(execution); }
    void postEnded(const Execution& execution) { m_registry.postEnded(execution); }

    // --- The console's token ---

    QString consoleTokenFile(const ExecutionID& execution) const;
    // Writes the token file (0600) into the execution's launch folder. Throws `launchFailed`.
    QCoro::Task<void> keepConsoleToken(QString token, ExecutionID execution, ProviderID provider);
    // The token of a console execution the manager knows; none for anything else or an unreadable file.
    QCoro::Task<std::optional<QString>> consoleToken(ExecutionID execution);

    // --- Queries ---

    // Every execution the manager knows, here and elsewhere, live or ended and not yet discarded.
    const ExecutionTable& entries() const { return m_registry.entries; }
    ExecutionTable& entries() { return m_registry.entries; }
    // Executions whose held launch is under way.
    const QSet<ExecutionID>& launching() const { return m_registry.launching; }
    std::optional<Execution> execution(const ExecutionID& id) const { return m_registry.execution(id); }
    std::shared_ptr<ExecutionIO> io(const ExecutionID& id) const;
    // Live agents, earliest launch first.
    QList<Execution> liveExecutions() const { return m_registry.live(ExecutionRole::agent); }
    QList<Execution> liveShells() const { return m_registry.live(ExecutionRole::shell); }
    QSet<QString> remoteControlNamesInUse() const;
    // For a live shell on this computer: the program in its foreground, none when the shell is in front.
    static std::optional<QString> foregroundProgram(const Execution& execution);
    // For a live shell on this computer: its current folder.
    static std::optional<QString> workingDirectory(const Execution& execution);
    // Makes a held shell belong to `key` in its session's metadata; the entry keeps its key.
    QCoro::Task<void> moveShell(ExecutionID id, SessionKey key);
    // The shell command that attaches a terminal to the execution's held session; none otherwise.
    QCoro::Task<std::optional<QString>> attachCommand(ExecutionID id);

    // --- Pane input ---

    // The held pane's screen, also of a dead pane; none without an own pane.
    QCoro::Task<std::optional<QString>> screen(ExecutionID id);
    // False without a live own pane or when tmux refuses.
    QCoro::Task<bool> press(QList<TerminalKey> keys, ExecutionID id);
    QCoro::Task<bool> typeLiterally(QString text, ExecutionID id);
    QCoro::Task<bool> paste(QString text, ExecutionID id);

    // --- Ended sessions and relays ---

    // Kills the tmux sessions of every ended held execution; entries stay until discarded.
    QCoro::Task<void> releaseEndedHostedSessions();
    // Every event but activity from now on, until the stream is ended or dropped.
    EventHub::Stream events();
    // Every event, activity included.
    EventHub::Stream eventsWithActivity();
    std::optional<HookDelivery> hookDelivery() const;
    std::optional<StatusLineRelay> statusLineRelay(const ExecutionID& id) const;
    QString statusLineReport(const ExecutionID& id) const;

    TmuxHeldSessions& hostedSessions() { return *m_registry.hosted; }

    // --- Stopping ---
    // Nothing here throws; refusals are log lines.

    // Stops one live execution. A hang-up escalates after the grace to SIGTERM (agents, consoles) or
    // SIGKILL (shells) unless the program ended; a held pane's process is signalled only while it is
    // provably the one launched. A view of the person's own pane is only closed.
    QCoro::Task<void> stop(ExecutionID id, StopMode mode);
    // Hangs up an agent process the program did not start, once its start (within `tolerance` seconds)
    // proves it is the one that was seen; true when it ended within 5 seconds.
    QCoro::Task<bool> stopExternal(ProcessRef process, Date startedAt,
                                   std::shared_ptr<ProcessInspecting> inspector, double tolerance);
    // Forgets an ended execution and releases what held it; a live one is left alone.
    QCoro::Task<void> discard(ExecutionID id);
    // Closes a view of a pane of the person's tmux, here or on another computer.
    QCoro::Task<void> closeView(Execution execution);
    // True (and logged) when `pid` is Codex's shared background service, which is never signalled.
    static bool isCodexService(qint32 pid, const ProcessInspecting& inspector);

    // --- Adoption at start ---

    // Holds again every session of the program's tmux server that carries its metadata (consoles only
    // when `takingConsoles`), clears those that ended while away, and removes launch folders no session
    // owns.
    QCoro::Task<HostedSurvey> adoptHostedSessions(bool takingConsoles);
    // Holds again the live console sessions; none when the server could not be read completely.
    QCoro::Task<std::optional<QList<HostedSurvey::Adoption>>> adoptConsoles();
    // An execution rebuilt from a held session's metadata (read back, decoded); none without a known
    // provider.
    static std::optional<Execution> hostedExecution(const ExecutionID& id, const TmuxServer::Pane& pane,
                                                    const QMap<QString, QString>& metadata,
                                                    const QString& socket, Date now);

    // --- Stopping everything at quit ---

    // Hangs up every live execution the flags select (direct ones always, held ones with
    // `includingHosted`, a held console only with `includingConsoles` too; views never) and waits for them:
    // held ones up to 5 s, then SIGKILL. Answers the executions on other computers that could not be reached.
    QCoro::Task<QList<Execution>> stopAll(bool includingHosted, bool includingConsoles);
    // Notes every process under the tmux server and the live executions before a stop-everything.
    QCoro::Task<ProcessSnapshot> snapshotForStoppingEverything(std::shared_ptr<ProcessInspecting> inspector);
    // Ends what of `snapshot` outlived the stop: SIGTERM, up to 1 s, SIGKILL, up to 0.5 s.
    QCoro::Task<ProcessSnapshot::Ending> endLeftovers(ProcessSnapshot snapshot,
                                                      std::shared_ptr<ProcessInspecting> inspector);
    // Ends the program's own tmux server (within 2 s); none without one.
    QCoro::Task<std::optional<Result<TmuxServer::Ending>>> endOwnServer();
    // The processes of live agents, and of live consoles, with their executions.
    QHash<ProcessRef, ExecutionID> liveProcesses() const;
    QSet<ProcessRef> livePIDs() const;
    QHash<ProcessRef, ExecutionID> liveConsoleProcesses() const;

private:
    struct OwnPane {
        TmuxServer server;
        QString pane;
        bool isDead = false;
    };

    QCoro::Task<Environment> agentEnvironment(const LaunchSpec& spec, const ExecutionID& execution);
    QCoro::Task<Execution> start(LaunchSpec spec, Environment variables, ProviderID provider,
                                 ExecutionID execution, std::optional<SessionKey> session,
                                 ExecutionRole role);
    QCoro::Task<Execution> launchDirect(LaunchSpec spec, Environment variables, ProviderID provider,
                                        ExecutionID execution, std::optional<SessionKey> session,
                                        ExecutionRole role);
    QCoro::Task<Execution> launchHosted(LaunchSpec spec, Environment variables, ProviderID provider,
                                        ExecutionID execution, std::optional<SessionKey> session,
                                        ExecutionRole role, TmuxServer server);
    QCoro::Task<std::optional<OwnPane>> ownPane(ExecutionID id);
    // Records how the program of a direct execution here ended; once.
    void recordEnding(const ExecutionID& id, PseudoTerminal::Ending ending);

    // Signals the held pane's process (its group, else itself) when it still is the one launched.
    bool signalHeldProcess(const ProcessEntry& entry, int signal) const;
    void startEscalation(ProcessEntry& entry);
    void pauseInputWhileEnding(ProcessEntry& entry);
    void escalate(const ExecutionID& id);
    // The hang-up once more, for a shell that may have been starting at the first.
    void hangUpAgain(const ExecutionID& id);
    QList<Execution> live() const { return m_registry.live(); }
    bool isKnown(const ExecutionID& id) const;
    // The launch folder when something exists at its path, looked for on a worker.
    QCoro::Task<std::optional<QString>> existingLaunchFolder(const ExecutionID& id) const;
    // The folders of `found` whose executions are neither kept nor known to the manager.
    QStringList launchFoldersToSweep(const QHash<ExecutionID, QString>& found, const QSet<ExecutionID>& keeping) const;
    QCoro::Task<void> settleHosted(QList<Execution> executions);

    std::shared_ptr<ShellEnvironment> m_environment;
    std::optional<TmuxServer> m_tmux;
    QString m_shellProgram;
    QStringList m_shellArguments;
    std::chrono::milliseconds m_stallLimit;
    // Below both parts, and after the remote part goes.
    ProcessRegistry m_registry;
    std::unique_ptr<RemoteProcesses> m_remote;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
