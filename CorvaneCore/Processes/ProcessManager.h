#pragma once

#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Processes/EventHub.h"
#include "CorvaneCore/Processes/HostedSessions.h"
#include "CorvaneCore/Processes/HostedSurvey.h"
#include "CorvaneCore/Processes/ProcessEntry.h"
#include "CorvaneCore/Processes/ProcessSnapshot.h"
#include "CorvaneCore/Processes/RemoteHostingEvent.h"
#include "CorvaneCore/RemoteHosting/HostingRecords.h"
#include "CorvaneCore/RemoteHosting/HostingTick.h"
#include "CorvaneCore/RemoteHosting/MachineHosting.h"
#include "CorvaneCore/RemoteHosting/RemoteProbeScripts.h"
#include "CorvaneCore/Platform/HistoryControl.h"
#include "CorvaneCore/RemoteHosting/StopMode.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneCore/Support/CoreConfiguration.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Providers/LaunchOptions.h"
#include "CorvaneModel/Providers/LaunchSpec.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class HostedSessions;

// High- and low-water marks, in bytes, of every output buffer the process manager makes.
struct ProcessOutputLimits {
    qint64 high = 4'194'304;
    qint64 low = 1'048'576;
    bool operator==(const ProcessOutputLimits&) const = default;
};

// The one service that owns every agent, shell and console process the program runs on this computer:
// held in the program's own tmux server when there is one (they outlive the program), else run
// directly on a pseudo-terminal of its own. Lives on the main thread.
class ProcessManager : public QObject, public MachineHosting {
    Q_OBJECT
public:
    using Environment = QMap<QString, QString>;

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

    const CoreConfiguration& configuration() const { return m_configuration; }
    const std::optional<TmuxServer>& tmux() const { return m_tmux; }
    bool hostsInTmux() const { return m_tmux.has_value(); }
    const QString& shellProgram() const { return m_shellProgram; }
    const QStringList& shellArguments() const { return m_shellArguments; }
    std::chrono::milliseconds stallLimit() const { return m_stallLimit; }
    const OutputLimits& outputLimits() const { return m_outputLimits; }
    int hangUpGraceSeconds() const { return m_hangUpGraceSeconds; }

    // Variables an agent sets for its own children, never passed on to anything launched here.
    static const QSet<QString>& inheritedAgentMarkers();
    // The environment of every process launched on this computer: `captured` with `overrides` over
    // it, the terminal variables set, and what names another terminal, tmux or agent removed.
    static Environment environment(const Environment& captured, const Environment& overrides);
    // Each support file's placeholder replaced by its path in `folder`; unchanged without a folder.
    static QStringList substitutePlaceholders(const QStringList& arguments, const QList<SupportFile>& files,
                                              const std::optional<QString>& folder);
    // Words for logs naming what runs.
    static QString what(ExecutionRole role, ProviderID provider);
    // Removes a launch folder with its contents; a failure is not reported.
    static void removeSupportDirectory(const std::optional<QString>& folder);
    // Whether `pid` still is the process that started at `startTicks` (clock ticks).
    static bool stillRuns(qint32 pid, std::optional<quint64> startTicks, const ProcessInspecting& inspector);

    // The launch folder of an execution: the lower-case UUID inside the launch-support folder.
    QString launchFolder(const ExecutionID& execution) const;
    // The variables a held session carries in tmux, encoded as they are written there; adoption reads
    // them back after a restart.
    static QMap<QString, QString> sessionMetadata(const Execution& execution,
                                                  const std::optional<SessionKey>& session);

    // --- Launching ---
    // Failures are CorvaneError: `launchFailed` with the provider, or for shells `shellNotStarted`.

    // Starts an agent as `execution` for `session`: held in tmux when there is a server, else direct.
    QCoro::Task<Execution> launch(LaunchSpec spec, ProviderID provider, ExecutionID execution,
                                  std::optional<SessionKey> session);
    // Starts the person's login shell in `folder`, beside the session `beside` of `provider`.
    QCoro::Task<Execution> launchShell(QString folder, std::optional<SessionKey> beside, ProviderID provider,
                                       ExecutionID execution);
    // Starts the phone console's agent session, with `token` in its environment and its launch folder.
    QCoro::Task<Execution> launchConsole(LaunchSpec spec, ProviderID provider, ExecutionID execution,
                                         QString token);

    // Announce an execution's start (agents only) or end (by role).
    void postStarted(const Execution& execution);
    void postEnded(const Execution& execution);

    // Records how the program of a direct execution ended; once.
    void recordEnding(const ExecutionID& id, PseudoTerminal::Ending ending);
    // Keeps a direct execution's terminal with its output buffer and entry, and pumps its output there.
    ProcessEntry& keepDirect(const Execution& record, std::shared_ptr<PseudoTerminal> terminal,
                             std::optional<SessionKey> session);

    // --- The console's token ---

    QString consoleTokenFile(const ExecutionID& execution) const;
    // Writes the token file (0600) into the execution's launch folder. Throws `launchFailed`.
    QCoro::Task<void> keepConsoleToken(QString token, ExecutionID execution, ProviderID provider);
    // The token of a console execution the manager knows; none for anything else or an unreadable file.
    QCoro::Task<std::optional<QString>> consoleToken(ExecutionID execution);

    // --- Queries ---

    // Every execution the manager knows, live or ended and not yet discarded.
    const ExecutionTable& entries() const { return m_entries; }
    ExecutionTable& entries() { return m_entries; }
    // Executions whose held launch is under way.
    const QSet<ExecutionID>& launching() const { return m_launching; }
    std::optional<Execution> execution(const ExecutionID& id) const;
    std::shared_ptr<ExecutionIO> io(const ExecutionID& id) const;
    // Live agents, earliest launch first.
    QList<Execution> liveExecutions() const;
    QList<Execution> liveShells() const;
    QSet<QString> remoteControlNamesInUse() const;
    // Whether sessions are held in tmux on `machine`; none while the computer is not connected.
    std::optional<bool> holdsSessionsInTmux(const MachineID& machine) const;
    // For a live shell on this computer: the program in its foreground, none when the shell is in front.
    static std::optional<QString> foregroundProgram(const Execution& execution);
    // For a live shell on this computer: its current folder.
    static std::optional<QString> workingDirectory(const Execution& execution);
    // Makes a held shell belong to `key` in its session's metadata; the entry keeps its key.
    QCoro::Task<void> moveShell(ExecutionID id, SessionKey key);
    // For a live shell on another computer: the program in its foreground, asked there (5 s, 4096 bytes);
    // none at its prompt, for any other execution, and while the computer is not connected.
    QCoro::Task<std::optional<QString>> remoteForegroundProgram(Execution execution);
    // The login shell of another computer as its connection reported it; none while there is no link to it.
    QCoro::Task<std::optional<QString>> shellProgram(MachineID machine);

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

    HostedSessions& hostedSessions() { return *m_hosted; }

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
    // True (and logged) when `pid` is Codex's shared background service, which is never signalled.
    static bool isCodexService(qint32 pid, const ProcessInspecting& inspector);

    // --- Panes of the person's tmux on other computers ---

    // The address of the pane on the process's computer that holds it (the recorded one when it still
    // resolves); none while that computer is not connected.
    QCoro::Task<std::optional<QString>> remotePaneAddress(ProcessRef process, std::optional<QString> recorded);
    // Opens a view of that pane. Throws `launchFailed` with the reason it cannot be shown.
    QCoro::Task<Execution> openRemoteView(QString paneAddress, ProcessRef process, ProviderID provider,
                                          QString workingDirectory);
    // The person's tmux on that computer; none while it is not connected or has no usable tmux. Runs nothing.
    std::optional<TmuxNavigator> personsNavigator(const MachineID& machine) const;
    // Whether each part of the pane's address can stand in a terminal command line there.
    static bool canView(const TmuxNavigator::Target& target);
    // Ends a view of another computer's pane: its viewer and view session, never the process it shows.
    QCoro::Task<void> endForeignView(ExecutionID id);
    // Checks, with a script there, whether the process a view shows still lives; answers asked under
    // another connection than `connection` are dropped.
    QCoro::Task<void> checkForeignProcess(ExecutionID id, qint64 connection);
    // The view's viewer ended while the view lives: attach again once its computer shows the process alive.
    QCoro::Task<void> reattachForeignView(ExecutionID id);
    // Ends every live view of the computer, one after another.
    QCoro::Task<void> foreignViewsRemoved(MachineID machine);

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

    // --- Sessions on other computers ---

    // What the hosting on other computers announces from now on, to this reader; buffered without bound.
    Channel<RemoteHostingEvent> remoteEvents();
    // Hands the event to every reader subscribed before it.
    void postRemote(const RemoteHostingEvent& event);
    // The shell command that attaches a terminal to the execution's held session here; none otherwise.
    QCoro::Task<std::optional<QString>> attachCommand(ExecutionID id);
    // Closes a view of a pane on another computer.
    QCoro::Task<void> closeView(Execution execution);

    // A connection to the computer is established: its record renewed, what this side holds there checked
    // again, the sessions left there adopted, and its hosting ticks followed. Never fails.
    QCoro::Task<void> machineConnected(RemoteHostLink link, RemoteHostedListing listing) override;
    // The connection is lost: its record forgets the link and its follower; what runs there goes on.
    QCoro::Task<void> machineDisconnected(MachineID machine) override;
    // Live agents held there, by launch, under their session keys (a launch not yet matched: its own key).
    QCoro::Task<QList<SessionKey>> runningSessions(MachineID machine) override;
    // Pids of live shells there held by connections of their own.
    QCoro::Task<QList<qint32>> connectionBoundShells(MachineID machine) override;
    // Stops what the program runs there (the agents too with `stoppingSessions`), ends every execution of
    // the computer and forgets it. The stop is best effort; the rest always happens.
    QCoro::Task<void> machineRemoved(MachineID machine, bool stoppingSessions,
                                     std::optional<RemoteRemovalReach> reachedOver) override;
    // Live executions of `role` there held by connections of their own: their pids, and with their starts.
    static QList<qint32> boundPIDs(const ExecutionTable& entries, const MachineID& machine, ExecutionRole role);
    static QList<RemoteHostingScripts::BoundProcess> boundProcesses(const ExecutionTable& entries,
                                                                   const MachineID& machine, ExecutionRole role);
    // One hosting tick of the computer's connection `connection`: ends of held sessions, the pids of
    // sessions held by their own connections. A tick of another connection does nothing.
    QCoro::Task<void> receive(HostingTick tick, MachineID machine, qint64 connection);
    // The same in two parts: what the tick settles, done at once, and the task of what it leaves (exits to
    // read, processes of views to check, pids to date), none when it leaves nothing. Most ticks leave nothing,
    // and their follower then makes no coroutine.
    std::optional<QCoro::Task<void>> receiveAtOnce(const HostingTick& tick, const MachineID& machine,
                                                   qint64 connection);
    // The manager's record of each computer it has seen connect.
    const QHash<MachineID, RemoteMachineRecord>& machines() const { return m_machines; }
    // The record of one computer, for the machines service's connection changes; none when never seen.
    RemoteMachineRecord* machineRecord(const MachineID& machine);
    // Whether the listing counts as naming every session of the system there.
    static bool listsCompletely(const RemoteHostedListing& listing, const RemoteHostLink& link);
    // Why it does not; none when it does.
    static std::optional<QString> shortfall(const RemoteHostedListing& listing, const RemoteHostLink& link);

    // The login shell there: $SHELL of its login environment when absolute, else /bin/sh.
    static QString loginShell(const RemoteHostLink& link);
    // Names a shell there keeps ("LC_*" a pattern); PATH is rebuilt.
    static const QStringList& minimalEnvironmentNames();
    // The sh program (for "/bin/sh -c", the program to run as $0 and its arguments after) that drops every
    // variable but the kept ones, sets a PATH it can trust and becomes the program.
    static QString minimalEnvironment(const QString& env, const QString& sed, const QString& defaults);
    // A path as a program or folder is named there: without trailing "/".
    static QString remotePath(const QString& path);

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

    // Signals the held pane's process (its group, else itself) when it still is the one launched.
    bool signalHeldProcess(const ProcessEntry& entry, int signal) const;
    void startEscalation(ProcessEntry& entry);
    void escalate(const ExecutionID& id);
    // The hang-up once more, for a shell that may have been starting at the first.
    void hangUpAgain(const ExecutionID& id);
    QList<Execution> live() const;
    bool isKnown(const ExecutionID& id) const;
    // The launch folder when something exists at its path.
    std::optional<QString> existingLaunchFolder(const ExecutionID& id) const;
    // The launch folders that exist now, by the execution their names give.
    QHash<ExecutionID, QString> launchFolderOwners() const;
    // Removes the folders of `found` whose executions are neither kept nor known to the manager.
    void sweepLaunchFolders(const QHash<ExecutionID, QString>& found, const QSet<ExecutionID>& keeping) const;
    QCoro::Task<void> settleHosted(QList<Execution> executions);

    // --- Sessions on other computers ---

    QCoro::Task<Execution> launchRemote(LaunchSpec spec, ProviderID provider, ExecutionID execution,
                                        SessionKey session, MachineID machine, ExecutionRole role);
    QCoro::Task<Execution> launchHeld(LaunchSpec spec, QStringList arguments, Environment variables,
                                      ProviderID provider, ExecutionID execution, SessionKey session,
                                      RemoteHostLink link, RemoteHeldTmux server, ExecutionRole role);
    QCoro::Task<Execution> launchOwnConnection(LaunchSpec spec, QStringList arguments, Environment variables,
                                               ProviderID provider, ExecutionID execution, SessionKey session,
                                               RemoteHostLink link, ExecutionRole role);
    QCoro::Task<void> removeLaunchFolder(QString folder, MachineID machine);
    std::optional<TmuxServer> remoteServer(const MachineID& machine) const;
    std::optional<HostedSessions::RemoteViewer> remoteViewer(const MachineID& machine, const QString& session) const;
    HistoryControl remoteHistory(const MachineID& machine, const QString& session);
    QCoro::Task<void> tellMirror(MachineID machine);
    // Starts telling the mirror, not waited for: from places that cannot wait.
    void tellMirrorLater(const MachineID& machine);
    QCoro::Task<void> moveRemoteShell(QString session, SessionKey key, MachineID machine);
    QCoro::Task<void> writePendingMoves(MachineID machine, qint64 connection);

    QCoro::Task<void> stopRemote(ExecutionID id, MachineID machine, StopMode mode);
    QCoro::Task<void> clearRemote(QList<RemoteClearItem> items, MachineID machine,
                                  std::optional<QSet<ExecutionID>> sweeping);
    void deferClears(const QList<RemoteClearItem>& items, const MachineID& machine, bool sweeping);

    QCoro::Task<void> readExits(QList<ExecutionID> ids, MachineID machine, qint64 connection);
    QCoro::Task<void> heldEnded(ExecutionID id, ExitStatus status, MachineID machine, bool clearsPane);
    QCoro::Task<void> directSessionEnded(ExecutionID id, PseudoTerminal::Ending ending);
    QCoro::Task<ExitStatus> whatBecameOf(RemoteDirectSession direct, std::optional<ProcessRef> pid);
    QCoro::Task<void> datePIDs(MachineID machine, qint64 connection);
    QCoro::Task<void> launchesSettled(MachineID machine);
    QCoro::Task<void> stopForRemoval(MachineID machine, bool agentsToo, std::optional<RemoteRemovalReach> reach);
    HistoryControl remoteForeignHistory(const MachineID& machine, const QString& address);
    std::optional<HostedSessions::RemoteViewer> remoteForeignViewer(const MachineID& machine,
                                                                    const TmuxNavigator::Target& target,
                                                                    const QString& view) const;
    QCoro::Task<void> reattachAnswered(ExecutionID id);
    // What a view of the person's tmux there still needs after a tick's agent table: a check of its process
    // there, its end (another process has the pid), or its viewer again.
    struct ForeignStep {
        enum class Kind { check, end, reattach };
        ExecutionID id;
        Kind kind;
    };
    // Views of the person's tmux there learn from the tick's agent table whether their processes live: what
    // the table settles is recorded here and now, the rest is handed back, in the views' order.
    using ForeignViews = QVarLengthArray<ProcessEntry*, 64>;
    // Whether every view of the index on that machine finds its process listed in the table as it was, with
    // no viewer awaited, told from the index alone (no table: they are); `held` is how many views it holds.
    bool viewsSettled(const QHash<qint32, QString>* agents, const MachineID& machine, std::size_t& held);
    void receiveForeign(const QHash<qint32, QString>& agents, const ForeignViews& views, const MachineID& machine,
                        QList<ForeignStep>& steps);
    QCoro::Task<void> followForeignSteps(QList<ForeignStep> steps, qint64 connection);
    // What a tick left to do: the exits to read, the views' steps, the pids to date.
    QCoro::Task<void> followTick(QList<ExecutionID> missing, QList<ForeignStep> foreignSteps, bool undated,
                                 MachineID machine, qint64 connection);
    void foreignViewsConnected(const MachineID& machine);

    QCoro::Task<HostedSurvey> adopt(RemoteHostLink link, RemoteHostedListing listing,
                                    QMap<QString, RemotePendingClear> clearing);
    HostedSurvey announcement(const MachineID& machine, const HostedSurvey& survey);
    void followTicks(const MachineID& machine, qint64 connection, Channel<HostingTick> ticks);

    std::shared_ptr<WallClock> m_clock;
    std::shared_ptr<ShellEnvironment> m_environment;
    CoreConfiguration m_configuration;
    std::optional<TmuxServer> m_tmux;
    QString m_shellProgram;
    QStringList m_shellArguments;
    std::chrono::milliseconds m_stallLimit;
    int m_hangUpGraceSeconds;
    OutputLimits m_outputLimits;
    std::shared_ptr<EventHub> m_hub;
    ExecutionTable m_entries;
    // Every view made, apart from the large entries, for the ticks that most often find nothing to do; one
    // whose entry has gone (only this reference is left) is dropped by a later tick.
    struct IndexedView {
        qint32 pid = 0;
        std::shared_ptr<RemoteForeignView> view;
    };
    std::vector<IndexedView> m_views;
    QSet<ExecutionID> m_launching;
    // After the table, which it works on.
    std::unique_ptr<HostedSessions> m_hosted;
    QList<ChannelSender<RemoteHostingEvent>> m_remoteReaders;
    QHash<MachineID, RemoteMachineRecord> m_machines;
    // View sessions whose opening waits for their viewer's signal that they show their pane.
    QSet<QString> m_awaitedViews;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
