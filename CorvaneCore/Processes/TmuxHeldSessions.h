#pragma once

#include <atomic>

#include "CorvaneCore/Platform/HistoryControl.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Processes/EventHub.h"
#include "CorvaneCore/Processes/ProcessEntry.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Foundation/WallClock.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The hosted side of the process manager: it registers executions held in tmux, keeps a viewer
// terminal attached to each (dropping it when the view stops reading, replacing it when it ends while
// the session runs), and notices when a held process ends, recording how and announcing it.
//
// It works on the manager's table of entries, which must outlive it, and lives on the main thread
// with the manager. Callbacks from terminal threads reach it through the event loop and are dropped
// once it has gone.
class TmuxHeldSessions {
public:
    static constexpr std::chrono::seconds defaultStallLimit{5};
    static constexpr std::chrono::milliseconds reattachDelay{200};
    static constexpr std::chrono::seconds sweepInterval{3};
    // CAN, then ESC "c": resets the view's emulator before a new remote viewer redraws.
    static const QByteArray viewReset;

    // The program, arguments and environment of a viewer on another computer's session.
    struct RemoteViewer {
        QString executable;
        QStringList arguments;
        QStringList environment;
    };

    struct Settings {
        std::shared_ptr<WallClock> clock;
        // The program's own tmux server, when there is one.
        std::optional<TmuxServer> tmux;
        // Viewers run in the support folder.
        QString supportDirectory;
        // The environment viewers start with: the login environment with the launch rules applied.
        std::function<QCoro::Task<QMap<QString, QString>>()> viewerEnvironment;
        // The ssh viewer of a session held on another computer; none while that computer cannot be reached.
        std::function<std::optional<RemoteViewer>(const MachineID& machine, const QString& session)> remoteViewer;
        // The ssh viewer of a view of the person's tmux on another computer, showing `target` through the
        // view session `view`; none while that computer cannot be reached.
        std::function<std::optional<RemoteViewer>(const MachineID& machine, const TmuxNavigator::Target& target,
                                                  const QString& view)>
            remoteForeignViewer;
        // A view of another computer's pane whose viewer ended: that computer decides whether it comes back.
        std::function<QCoro::Task<void>(ExecutionID id)> reattachRemoteForeign;
        // Called after a viewer of a session on another computer attached or ended.
        std::function<void(const MachineID& machine)> remoteViewersChanged;
        std::chrono::milliseconds stallLimit = defaultStallLimit;
        qint64 highWaterMark = 4 * 1024 * 1024;
        qint64 lowWaterMark = 1024 * 1024;
    };

    // A terminal's size in cells.
    struct Size {
        int columns = 80;
        int rows = 24;
    };

    TmuxHeldSessions(ExecutionTable& entries, std::shared_ptr<EventHub> hub, Settings settings);
    // Hangs up the viewers in the table; the sessions run on in tmux.
    ~TmuxHeldSessions();
    TmuxHeldSessions(const TmuxHeldSessions&) = delete;
    TmuxHeldSessions& operator=(const TmuxHeldSessions&) = delete;

    // Registers a hosted execution (replacing an entry of the same id), attaches its first viewer and
    // starts watching for its end. A first viewer that fails leaves the execution held without one.
    // The viewer starts at `size` (80 by 24 without one) and keeps it until a view reports its own: a
    // session held before, at the size its window has, is not redrawn smaller meanwhile.
    // `holder` is the pane's own process where it runs the execution's program as its job.
    QCoro::Task<void> hold(Execution execution, HostedKind kind, QString session,
                           std::optional<QString> supportDirectory, HistoryControl history,
                           std::optional<SessionKey> key, std::optional<Size> size = std::nullopt,
                           std::optional<qint32> holder = std::nullopt);
    // A session of the program's own tmux server.
    QCoro::Task<void> hold(Execution execution, QString session, std::optional<QString> supportDirectory,
                           TmuxServer server, std::optional<SessionKey> key,
                           std::optional<Size> size = std::nullopt, std::optional<qint32> holder = std::nullopt);

    // The pid tmux shows for an entry's pane: its holder's, else the program's own.
    static std::optional<qint32> panePid(const ProcessEntry& entry);

    // Shows a pane of the person's own tmux as an agent execution: the program `pid` in `target`,
    // through view sessions of its own. The program is only shown, never taken over: its end ends
    // the view. Throws CorvaneError (launchFailed) when no viewer could be attached.
    QCoro::Task<Execution> openView(TmuxNavigator::Target target, TmuxNavigator navigator, qint32 pid,
                                    ProviderID provider, QString workingDirectory);

    // Starts a viewer for a hosted execution that has none: false when there is nothing to attach, a
    // viewer is attached, the session is releasing, something it needs is missing or the viewer
    // failed to start.
    QCoro::Task<bool> attach(ExecutionID id);

    // Records the end of a held process with the status tmux gives its pane, tidies up and announces
    // it. Recorded once: a later report finds the execution ended.
    QCoro::Task<void> paneExited(ExecutionID id);
    // Ends a view of a pane of the person's tmux: its viewer killed, `view` closed through
    // `navigator`, the end recorded as unknown and announced.
    QCoro::Task<void> foreignProcessExited(ExecutionID id, QString view, TmuxNavigator navigator);

    // The view session name of an execution's `number`th view.
    static QString viewName(const ExecutionID& id, int number);

    // Whether the pane sweep runs, and the last trouble it reported.
    bool isSweeping() const { return m_sweeping; }
    const std::optional<QString>& sweepTrouble() const { return m_sweepTrouble; }

    struct Anchor;
    struct ServerWatch;

private:
    // Tests reach the viewer callbacks directly, to report what real terminals cannot be timed to do.
    friend struct HostedSessionsProbe;

    QCoro::Task<void> readerPaused(ExecutionID id, int pause);
    QCoro::Task<void> viewCaughtUp(ExecutionID id);
    // `outputEnded` is set on the terminal's thread once the viewer's output has been read to its end.
    QCoro::Task<void> viewerEnded(ExecutionID id, int generation, std::shared_ptr<PseudoTerminal> terminal,
                                  std::shared_ptr<std::atomic<bool>> outputEnded = nullptr);
    QCoro::Task<void> reattachAfter(ExecutionID id, std::chrono::milliseconds delay);
    QCoro::Task<void> reattachIfDetached(ExecutionID id);

    void armExitWatch(const ExecutionID& id);
    // The program's own server is watched once it holds a session, and again once a new one does.
    void watchServer();
    QCoro::Task<void> armServerWatch();
    QCoro::Task<void> serverEnded(qint32 pid);
    // Whether a held program that ended so ended with its server, waiting a little where it may have.
    QCoro::Task<bool> endedWithServer(ExitStatus status, bool stopping, QString session,
                                      std::optional<qint32> pid);
    bool serverHasEnded() const;
    QCoro::Task<void> checkPanesAlive();
    void startHostedSweep();
    QCoro::Task<void> runSweep();
    QCoro::Task<bool> sweepHostedPanes();
    void noteSweep(std::optional<QString> trouble);

    ProcessEntry* entry(const ExecutionID& id);
    // Runs `work` on this object's thread, unless it has gone by then. Callable from any thread.
    void post(std::function<void(TmuxHeldSessions&)> work) const;

    ExecutionTable& m_entries;
    std::shared_ptr<EventHub> m_hub;
    Settings m_settings;
    bool m_sweeping = false;
    std::optional<QString> m_sweepTrouble;
    // Sessions whose exit watch was armed since the last check after arming: one pane listing answers them all.
    QList<ExecutionID> m_aliveChecks;
    bool m_checkingAlive = false;
    std::unique_ptr<ServerWatch> m_server;
    bool m_watchingServer = false;
    std::shared_ptr<Anchor> m_anchor;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
