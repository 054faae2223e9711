#pragma once

#include "CorvaneCore/Platform/HistoryControl.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneCore/Processes/HostedSurvey.h"
#include "CorvaneCore/Processes/ProcessRegistry.h"
#include "CorvaneCore/Processes/RemoteHostingEvent.h"
#include "CorvaneCore/RemoteScripts/HostingRecords.h"
#include "CorvaneCore/RemoteScripts/HostingTick.h"
#include "CorvaneCore/RemoteScripts/MachineHosting.h"
#include "CorvaneCore/RemoteScripts/RemoteProbeScripts.h"
#include "CorvaneCore/RemoteScripts/StopMode.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// The hosting of sessions on other computers: launched in the system's tmux there or held by an ssh
// connection of their own, views of the person's own tmux there, their shells, stops, ends, adoption at
// connect and removal. Keeps its entries in the registry's table beside this computer's, and speaks to
// each computer through the link the machines service hands it. Lives on the main thread.
class RemoteProcesses : public QObject, public MachineHosting {
public:
    using Environment = ProcessRegistry::Environment;

    explicit RemoteProcesses(ProcessRegistry& registry);
    ~RemoteProcesses() override;

    // --- Launching there ---
    // Failures are CorvaneError: `launchFailed` with the provider, or for shells `shellNotStarted`.

    // Starts an agent for `session`, a session of the computer it names.
    QCoro::Task<Execution> launch(LaunchSpec spec, ProviderID provider, ExecutionID execution, SessionKey session);
    // Starts the login shell there in `folder`, beside the session `beside` of that computer.
    QCoro::Task<Execution> launchShell(QString folder, SessionKey beside, ProviderID provider, ExecutionID execution);

    // --- Questions about a computer's sessions ---

    // The record of each computer seen to connect.
    const QHash<MachineID, RemoteMachineRecord>& machines() const { return m_machines; }
    // The record of one computer, for the machines service's connection changes; none when never seen.
    RemoteMachineRecord* machineRecord(const MachineID& machine);
    // Whether sessions are held in tmux on `machine`; none while the computer is not connected.
    std::optional<bool> holdsSessionsInTmux(const MachineID& machine) const;
    // The system's tmux there; none while the computer is not connected or holds nothing in tmux.
    std::optional<TmuxServer> remoteServer(const MachineID& machine) const;
    // The shell command that attaches a terminal to the session held there; none while not connected.
    std::optional<QString> attachCommand(const ExecutionHost::RemoteTmux& held) const;
    // For a live shell there: the program in its foreground, asked there (5 s, 4096 bytes); none at its
    // prompt, for any other execution, and while the computer is not connected.
    QCoro::Task<std::optional<QString>> remoteForegroundProgram(Execution execution);
    // The login shell there as its connection reported it; none while there is no link to it.
    QCoro::Task<std::optional<QString>> shellProgram(MachineID machine);
    // Makes the held shell `session` there belong to `key` in its metadata, now or at the next connect.
    QCoro::Task<void> moveShell(QString session, SessionKey key, MachineID machine);

    // The login shell there: $SHELL of its login environment when absolute, else /bin/sh.
    static QString loginShell(const RemoteHostLink& link);
    // Names a shell there keeps ("LC_*" a pattern); PATH is rebuilt.
    static const QStringList& minimalEnvironmentNames();
    // The sh program (for "/bin/sh -c", the program to run as $0 and its arguments after) that drops every
    // variable but the kept ones, sets a PATH it can trust and becomes the program.
    static QString minimalEnvironment(const QString& env, const QString& sed, const QString& defaults);
    // A path as a program or folder is named there: without trailing "/".
    static QString remotePath(const QString& path);
    // Whether the listing counts as naming every session of the system there, and why not; none when it does.
    static bool listsCompletely(const RemoteHostedListing& listing, const RemoteHostLink& link);
    static std::optional<QString> shortfall(const RemoteHostedListing& listing, const RemoteHostLink& link);
    // Live executions of `role` there held by connections of their own: their pids, and with their starts.
    static QList<qint32> boundPIDs(const ExecutionTable& entries, const MachineID& machine, ExecutionRole role);
    static QList<RemoteHostingScripts::BoundProcess> boundProcesses(const ExecutionTable& entries,
                                                                   const MachineID& machine, ExecutionRole role);

    // --- Events ---

    // What the hosting announces from now on, to this reader; buffered without bound.
    Channel<RemoteHostingEvent> remoteEvents();
    // Hands the event to every reader subscribed before it.
    void postRemote(const RemoteHostingEvent& event);

    // --- Stopping and clearing ---

    // Stops a live session held in tmux there: the stop ladder runs there, detached; a pane found ended is
    // read. A view is never stopped, only closed.
    QCoro::Task<void> stop(ExecutionID id, StopMode mode);
    // Forgets an ended session held or shown there and clears what it leaves there; a live one is left alone.
    QCoro::Task<void> discard(ExecutionID id);
    // Clears there the tmux sessions of every ended session held there; entries stay until discarded.
    QCoro::Task<void> releaseEnded();
    // Removes the launch folder of a session held by its own connection; a failure waits for a later sweep.
    QCoro::Task<void> removeLaunchFolder(QString folder, MachineID machine);

    // --- Views of the person's tmux there ---

    // The address of the pane there that holds the process (the recorded one when it still resolves); none
    // while that computer is not connected.
    QCoro::Task<std::optional<QString>> remotePaneAddress(ProcessRef process, std::optional<QString> recorded);
    // Opens a view of that pane. Throws `launchFailed` with the reason it cannot be shown.
    QCoro::Task<Execution> openRemoteView(QString paneAddress, ProcessRef process, ProviderID provider,
                                          QString workingDirectory);
    // The person's tmux there; none while it is not connected or has no usable tmux. Runs nothing.
    std::optional<TmuxNavigator> personsNavigator(const MachineID& machine) const;
    // Whether each part of the pane's address can stand in a terminal command line there.
    static bool canView(const TmuxNavigator::Target& target);
    // Ends a view: its viewer and view session, never the process it shows.
    QCoro::Task<void> endForeignView(ExecutionID id);
    // Checks, with a script there, whether the process a view shows still lives; answers asked under
    // another connection than `connection` are dropped.
    QCoro::Task<void> checkForeignProcess(ExecutionID id, qint64 connection);
    // The view's viewer ended while the view lives: attach again once its computer shows the process alive.
    QCoro::Task<void> reattachForeignView(ExecutionID id);
    // Ends every live view of the computer, one after another.
    QCoro::Task<void> foreignViewsRemoved(MachineID machine);

    // Fills in what the hosted sessions ask of this part: the ssh viewers of sessions and views there, a
    // view's attach again, and the news that a viewer there attached or ended. The callbacks hold this part
    // by address: once it has gone, the hosted sessions must call nothing (they go right after it).
    void serve(TmuxHeldSessions::Settings& settings);

    // --- The machines service ---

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
    // One hosting tick of the computer's connection `connection`: ends of held sessions, the pids of
    // sessions held by their own connections. A tick of another connection does nothing.
    QCoro::Task<void> receive(HostingTick tick, MachineID machine, qint64 connection);
    // The same in two parts: what the tick settles, done at once, and the task of what it leaves (exits to
    // read, processes of views to check, pids to date), none when it leaves nothing. Most ticks leave nothing,
    // and their follower then makes no coroutine.
    std::optional<QCoro::Task<void>> receiveAtOnce(const HostingTick& tick, const MachineID& machine,
                                                   qint64 connection);

private:
    QCoro::Task<Execution> launchRemote(LaunchSpec spec, ProviderID provider, ExecutionID execution,
                                        SessionKey session, MachineID machine, ExecutionRole role);
    QCoro::Task<Execution> launchHeld(LaunchSpec spec, QStringList arguments, Environment variables,
                                      ProviderID provider, ExecutionID execution, SessionKey session,
                                      RemoteHostLink link, RemoteHeldTmux server, ExecutionRole role);
    QCoro::Task<Execution> launchOwnConnection(LaunchSpec spec, QStringList arguments, Environment variables,
                                               ProviderID provider, ExecutionID execution, SessionKey session,
                                               RemoteHostLink link, ExecutionRole role);
    std::optional<TmuxHeldSessions::RemoteViewer> remoteViewer(const MachineID& machine, const QString& session) const;
    std::optional<TmuxHeldSessions::RemoteViewer> remoteForeignViewer(const MachineID& machine,
                                                                    const TmuxNavigator::Target& target,
                                                                    const QString& view) const;
    HistoryControl remoteHistory(const MachineID& machine, const QString& session);
    QCoro::Task<void> tellMirror(MachineID machine);
    // Starts telling the mirror, not waited for: from places that cannot wait.
    void tellMirrorLater(const MachineID& machine);
    QCoro::Task<void> writePendingMoves(MachineID machine, qint64 connection);
    QCoro::Task<void> stopRemote(ExecutionID id, MachineID machine, StopMode mode);
    // Clears there what ended sessions leave (their tmux sessions, launch folders), and with `sweeping` the
    // launch folders of executions not in it; kept for the next connect when the computer does not answer.
    QCoro::Task<void> clearRemote(QList<RemoteClearItem> items, MachineID machine,
                                  std::optional<QSet<ExecutionID>> sweeping);
    void deferClears(const QList<RemoteClearItem>& items, const MachineID& machine, bool sweeping);

    QCoro::Task<void> readExits(QList<ExecutionID> ids, MachineID machine, qint64 connection);
    // Resets the dead panes of these sessions there and then ends their viewers, frozen already; a viewer whose
    // panes could not be reset is kept, frozen, for the clear that ends its session.
    QCoro::Task<void> settleDeadViews(QList<ExecutionID> ids, MachineID machine);
    QCoro::Task<void> heldEnded(ExecutionID id, ExitStatus status, MachineID machine, bool clearsPane);
    QCoro::Task<void> directSessionEnded(ExecutionID id, PseudoTerminal::Ending ending);
    QCoro::Task<ExitStatus> whatBecameOf(RemoteDirectSession direct, std::optional<ProcessRef> pid);
    QCoro::Task<void> datePIDs(MachineID machine, qint64 connection);
    QCoro::Task<void> launchesSettled(MachineID machine);
    QCoro::Task<void> stopForRemoval(MachineID machine, bool agentsToo, std::optional<RemoteRemovalReach> reach);
    HistoryControl remoteForeignHistory(const MachineID& machine, const QString& address);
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
    // What a tick left to do: the dead panes on show to settle, the exits to read, the views' steps, the pids to
    // date.
    QCoro::Task<void> followTick(QList<ExecutionID> missing, QList<ExecutionID> dead, QList<ForeignStep> foreignSteps,
                                 bool undated, MachineID machine, qint64 connection);
    void foreignViewsConnected(const MachineID& machine);

    QCoro::Task<HostedSurvey> adopt(RemoteHostLink link, RemoteHostedListing listing,
                                    QMap<QString, RemotePendingClear> clearing);
    HostedSurvey announcement(const MachineID& machine, const HostedSurvey& survey);
    void followTicks(const MachineID& machine, qint64 connection, Channel<HostingTick> ticks);

    ProcessRegistry& m_registry;
    // Every view made, apart from the large entries, for the ticks that most often find nothing to do; one
    // whose entry has gone (only this reference is left) is dropped by a later tick.
    struct IndexedView {
        qint32 pid = 0;
        std::shared_ptr<RemoteForeignView> view;
    };
    std::vector<IndexedView> m_views;
    QList<ChannelSender<RemoteHostingEvent>> m_remoteReaders;
    QHash<MachineID, RemoteMachineRecord> m_machines;
    // View sessions whose opening waits for their viewer's signal that they show their pane.
    QSet<QString> m_awaitedViews;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
