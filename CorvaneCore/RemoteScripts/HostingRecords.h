#pragma once

// The records of sessions held on other computers: the link to a connected computer, the two tmux servers
// there, what the connect step listed, how a removal reaches a computer, how a dead pane ended, and the
// per-computer state of the process manager's remote half.

#include "CorvaneCore/Machines/RemoteConnectReport.h"
#include "CorvaneCore/Machines/SSHTransport.h"
#include "CorvaneModel/Concurrency/CancellationToken.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "CorvaneModel/Processes/ExitStatus.h"
#include "CorvaneModel/Processes/RemoteRunning.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// moc's preprocessor takes the compiler's GNU macros, among them "linux".
#if defined(Q_MOC_RUN) && defined(linux)
#undef linux
#endif

namespace corvane {

class MachineMirroring;

enum class RemoteSystem { linux, darwin };

// The system's own tmux server on another computer.
struct RemoteHeldTmux {
    QString executable;
    QString socket;
    QString configuration;
    // As tmux printed it.
    QString version;
    // Commands that may start the server run in a systemd user scope.
    bool startsUnderSystemd = false;

    bool operator==(const RemoteHeldTmux&) const = default;
};

size_t qHash(const RemoteHeldTmux& tmux, size_t seed = 0) noexcept;

// The person's own tmux on another computer, which the system only views.
struct RemotePersonsTmux {
    QString executable;
    // Without the leading "tmux ".
    QString version;
    std::optional<QString> socket;
    // The login environment's TMUX_TMPDIR.
    std::optional<QString> temporaryDirectory;

    // Nothing unless the report names a tmux whose path can stand in a terminal line, of 3.2a or newer, and
    // any TMUX_TMPDIR can stand in one too.
    static std::optional<RemotePersonsTmux> fromReport(const RemoteConnectReport& report);

    bool operator==(const RemotePersonsTmux&) const = default;
};

size_t qHash(const RemotePersonsTmux& tmux, size_t seed = 0) noexcept;

// What the connect report said of the sessions held in the system's tmux there.
struct RemoteHostedListing {
    bool isComplete = false;
    // Why the listing is not complete.
    std::optional<QString> shortfall;
    QList<RemoteHostedSession> sessions;
    bool hasNoTmux = false;

    static RemoteHostedListing fromReport(const RemoteConnectReport& report);

    bool operator==(const RemoteHostedListing&) const = default;
};

// How a removal reaches a computer that has no live link.
struct RemoteRemovalReach {
    std::shared_ptr<RemoteRunning> runner;
    // The identity the removal script must find there.
    QString identity;
    // Names the runtime folder.
    QString installID;
    std::optional<QString> tmux;
};

// Everything the remote half needs of a connected computer.
struct RemoteHostLink {
    MachineID machine;
    SSHTransport transport;
    std::shared_ptr<RemoteRunning> runner;
    RemoteSystem system = RemoteSystem::linux;
    QString home;
    // Holds "tmux.sock", "tmux.conf" and "launches".
    QString runtimeFolder;
    QMap<QString, QString> environment;
    RemoteConnectReport::WrapperTools tools;
    // Absent when the computer has no usable tmux.
    std::optional<RemoteHeldTmux> tmux;
    std::shared_ptr<MachineMirroring> mirror;
    std::optional<RemotePersonsTmux> personsTmux;

    // The runtime folder, "/launches/" and the execution's lower-case UUID.
    QString launchFolder(const ExecutionID& id) const;
};

namespace RemoteExit {
// How a dead pane ended, from tmux's status and signal text. A signal keeps the number of the system the
// process ran on: a number as printed, a name by that system's table.
ExitStatus status(std::optional<qint32> deadStatus, const std::optional<QString>& deadSignal, RemoteSystem system);
} // namespace RemoteExit

// Runs commands on another computer, so that the tmux drivers can drive a tmux there.
class RemoteCommands final : public CommandRunning {
public:
    explicit RemoteCommands(std::shared_ptr<RemoteRunning> remote)
        : m_remote(std::move(remote)) {}
    // Throws `RemoteScript::CommandLineRefusal` for a command that cannot be written as a line of sh.
    QCoro::Task<CommandResult> run(Command command) override;
    const std::shared_ptr<RemoteRunning>& remote() const { return m_remote; }

private:
    std::shared_ptr<RemoteRunning> m_remote;
};

// A session held by its own ssh connection rather than by tmux.
struct RemoteDirectSession {
    MachineID machine;
    QString launchFolder;
    // The start identity of the process its pid file names, once learnt.
    std::optional<QString> start;
    // Never cleared: the pid's start identity changed, so the pid now belongs to another process.
    bool pidReused = false;
    bool startAsked = false;

    bool operator==(const RemoteDirectSession&) const = default;
};

// One launch to clear on a computer.
struct RemoteClearItem {
    std::optional<QString> session;
    // Kill the tmux session too.
    bool endsSession = false;
    ExecutionID id;
    // With a pid, a pane whose own process still lives is left alone.
    std::optional<qint32> pid;

    bool operator==(const RemoteClearItem&) const = default;
};

// A clear that got no answer, owed to the next connect.
struct RemotePendingClear {
    ExecutionID id;
    std::optional<qint32> pid;

    // Back into a clear that ends the session.
    RemoteClearItem item(const QString& session) const {
        return {.session = session, .endsSession = true, .id = id, .pid = pid};
    }
    static RemotePendingClear from(const RemoteClearItem& item) { return {item.id, item.pid}; }

    bool operator==(const RemotePendingClear&) const = default;
};

// The process manager's state of one computer; a fresh record is the one the removal makes for a computer
// it never saw.
struct RemoteMachineRecord {
    std::optional<RemoteHostLink> link;
    // Kept after a disconnect.
    std::optional<RemoteHostLink> lastLink;
    // Rises at every connect and disconnect; work begun under an older number drops its results.
    qint64 connection = 0;
    bool hasAnsweredCompletely = false;
    bool listedCompletely = false;
    bool answeredThisConnection = false;
    // Stops the hosting-tick follower; none while no follower runs.
    std::shared_ptr<CancellationSource> ticks;
    bool readingExits = false;
    // By tmux session name.
    QMap<QString, RemotePendingClear> pendingClears;
    std::optional<bool> toldHostsSessions;
    std::optional<bool> toldViewerAttached;
    // Tmux session name to unqualified session key.
    QMap<QString, QString> pendingMoves;
    QList<ExecutionID> unannounced;
    bool isRemoving = false;
    int launching = 0;
};

} // namespace corvane
