#pragma once

#include "CorvaneCore/Launching/LaunchGuard.h"
#include "CorvaneCore/Launching/LiveSurveyNames.h"
#include "CorvaneCore/Launching/StatusLineReports.h"
#include "CorvaneModel/Concurrency/LifetimeGuard.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Processes/ProcessRef.h"
#include "CorvaneModel/Providers/ExternalSession.h"
#include "CorvaneModel/Providers/LaunchOptions.h"
#include "CorvaneModel/Providers/LaunchSpec.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"
#include "CorvaneModel/Providers/SessionProvider.h"
#include "CorvaneModel/Providers/SessionReport.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <limits>
#include <utility>
#include <memory>
#include <optional>

namespace corvane {

class Indexer;
class ProcessManager;
class ProviderRegistry;
class SessionStore;

// The one service through which the rest of the system starts and resumes agent sessions: it admits
// the computer and the agent, gives each launch a fresh execution identity (and, where the agent takes
// one, a preset session identifier), asks the agent's adapter for its launch command, hands it to
// the process manager and asks for an index pass. It also keeps the agents' availability, the person's
// extra arguments and runs the agents' own updates.
//
// A main-thread service. Its operations may be suspended when it goes: they then end with
// CancellationError without touching it.
class SessionLauncher final : public QObject {
    Q_OBJECT
public:
    // Extra arguments that every launch of an agent gets appended.
    struct LaunchSettings {
        QMap<ProviderID, QStringList> extraArguments;
        bool operator==(const LaunchSettings&) const = default;
    };

    // A successful agent update: the command line that ran (for showing) and what it printed.
    struct InstallationUpdateReport {
        QString command;
        QString output;
        bool operator==(const InstallationUpdateReport&) const = default;
    };

    // What a start or a resume launched, and the key under which the session is known.
    struct Launch {
        Execution execution;
        SessionKey session;

        // The key names the agent's own conversation, not a provisional "launch:" key.
        bool isIdentified() const;
        bool operator==(const Launch&) const = default;
    };

    // How a resume treats the conversation's remote control.
    enum class RemoteControlPolicy {
        // Ask for remote control where the agent offers it, and rejoin the conversation's entry.
        claim,
        // Ask for none and rejoin no entry: a process that already holds it keeps it.
        deferToExisting,
    };

    // Asks the indexer for a pass after a launch (with the launched session's key); the launch does
    // not wait for the pass.
    using PassRequest = std::function<void(const SessionKey&)>;
    // The indexer's `sessionLaunched` refresh, begun at the next turn of the event loop and not awaited.
    static PassRequest passes(std::shared_ptr<Indexer> indexer);
    // Whether the process manager holds sessions in tmux on a computer; none while it is not connected.
    using MachineQuestion = std::function<std::optional<bool>(const MachineID&)>;
    // From a process to the execution of the system that it belongs to; callable from any thread.
    using Ownership = std::function<std::optional<ExecutionID>(const ProcessRef&)>;
    // One running execution to report on: its agent instance and the sessions it is known to run.
    using ReportRequest = StatusLineReports::ReportRequest;

    struct Services {
        std::shared_ptr<ProviderRegistry> registry;
        // A main-thread service that outlives the launcher.
        ProcessManager* processes = nullptr;
        PassRequest requestPass;
        std::shared_ptr<SessionStore> store;
        std::shared_ptr<FileSystemReading> fileSystem;
        LaunchSettings settings;
        std::shared_ptr<WallClock> clock;
        // This computer's process table.
        std::shared_ptr<ProcessInspecting> inspector;
        // Runs the agents' update commands.
        std::shared_ptr<CommandRunning> commandRunner;
        // Absent: the process manager is asked.
        MachineQuestion holdsSessionsInTmux;
        // Absent: the launcher makes its own over its registry, file system and store, reading the
        // status lines in the process manager's launch folders.
        std::shared_ptr<StatusLineReports> reports;
    };

    explicit SessionLauncher(Services services, QObject* parent = nullptr);
    ~SessionLauncher() override;

    // A registry of this computer alone, over `providers` in the agents' declared order, with the given
    // file system and inspector and a system file watcher.
    static std::shared_ptr<ProviderRegistry>
    localRegistry(const QHash<ProviderID, std::shared_ptr<const SessionProvider>>& providers,
                  std::shared_ptr<FileSystemReading> fileSystem, std::shared_ptr<ProcessInspecting> inspector);
    // The launcher over such a registry (`services.registry` is ignored).
    SessionLauncher(const QHash<ProviderID, std::shared_ptr<const SessionProvider>>& providers, Services services,
                    QObject* parent = nullptr);

    ProviderRegistry& registry() const { return *m_registry; }
    // Over the launcher's registry and clock, with a machine stop grace of 5 seconds and the
    // launcher's thread lookup.
    const LaunchGuard& launchGuard() const { return m_guard; }

    // --- Settings, availability, updates ---

    // Applies `settings` only when `revision` is higher than every revision applied before.
    void update(LaunchSettings settings, qint64 revision);
    const LaunchSettings& settings() const { return m_settings; }

    // The agent's availability, cached while the instance's registration stays current. Never fails.
    QCoro::Task<ProviderAvailability> availability(ProviderInstance instance);
    void forgetAvailability();
    void forgetAvailability(const ProviderInstance& instance);

    // Runs the agent's own update on this computer. Throws CorvaneError `updateRefused` or `updateFailed`.
    QCoro::Task<InstallationUpdateReport> updateInstallation(ProviderID provider);

    // --- Starting and resuming ---

    // A new conversation of the agent in `folder` (a path on the instance's computer). A cancelled
    // `cancelled` ends it with CancellationError before it starts any process.
    QCoro::Task<Launch> startSession(QString folder, ProviderInstance instance, CancellationToken cancelled = {});
    // The agent again on a stored conversation, in `folder` or the session's own folder; `cancelled` as
    // for `startSession`.
    QCoro::Task<Launch> resume(SessionSummary summary, std::optional<QString> folder, RemoteControlPolicy policy,
                               CancellationToken cancelled = {});

    // The folder a stored session resumes in on this computer: the deepest folder holding a ".git"
    // entry between the working folder and the project folder, else the project folder.
    static std::optional<QString> resumeFolder(const SessionSummary& summary);
    // The same on another computer, where only the agent's own worktrees count.
    static std::optional<QString> machineResumeFolder(const SessionSummary& summary);

    // --- Lookups; a store error reads as "not known" ---

    QCoro::Task<std::optional<SessionSummary>> session(SessionKey key);
    QCoro::Task<std::optional<SessionSummary>> newestSegment(SessionKey key);
    QCoro::Task<std::optional<QString>> thread(SessionKey key);
    QCoro::Task<QHash<SessionKey, QString>> threads(QList<SessionKey> keys);
    QCoro::Task<std::optional<Date>> lastActivity(SessionKey key);

    // A snapshot of the system's live agent and console processes (views of the person's own panes
    // aside); the answer walks a process's ancestry (at most 64 lookups) on its computer's inspector
    // each time it is called.
    QCoro::Task<Ownership> ownership();

    // --- Conversations running outside the system ---

    // The agent processes outside the system that run the stored session's conversation, as the launch
    // guard finds them. Never fails: what could not be asked is in the answer's coverage.
    QCoro::Task<ExternalSessionSurvey> externalSessions(SessionSummary summary);
    // Hangs up such a process (on another computer) once its start proves it is the one seen, and
    // waits for it to end; true when it ended or was gone. Never fails.
    QCoro::Task<bool> stopExternal(ProcessRef process, Date startedAt, std::optional<quint64> startTicks);
    // Everything live on every registered instance, the system's own executions named by `ownership()`.
    // Before it answers, the names the person gave remote-control entries since the last survey are
    // recorded in the store; of overlapping surveys the one begun last notes them. Never fails.
    QCoro::Task<LiveSurvey> survey();

    // --- Cost, context and plan limits ---

    // One report per requested execution for which one can be made: from its relayed status line,
    // else from the transcripts of its sessions. Never fails.
    QCoro::Task<QHash<ExecutionID, SessionReport>> reports(QList<ReportRequest> requests);

private:
    struct Admission {
        std::shared_ptr<const SessionProvider> provider;
        ProviderCapabilities capabilities;
        std::optional<QString> version;
    };

    void followRegistry();
    QCoro::Task<Admission> admit(ProviderInstance instance);
    LaunchOptions options(const ProviderInstance& instance, const Admission& admission,
                          const ExecutionID& execution, std::optional<ProviderSessionID> requested,
                          bool remoteControl) const;
    QCoro::Task<ProviderSessionID> unusedSessionID(ProviderInstance instance);
    QCoro::Task<Launch> run(LaunchSpec spec, ProviderInstance instance, ExecutionID execution, SessionKey session,
                            CancellationToken cancelled);
    QCoro::Task<void> requireDirectory(QString folder);

    std::shared_ptr<ProviderRegistry> m_registry;
    QPointer<ProcessManager> m_processes;
    PassRequest m_requestPass;
    std::shared_ptr<SessionStore> m_store;
    std::shared_ptr<FileSystemReading> m_fileSystem;
    LaunchSettings m_settings;
    QHash<ProviderInstance, ProviderAvailability> m_availabilities;
    bool m_isFollowingRegistry = false;
    qint64 m_settingsRevision = std::numeric_limits<qint64>::min();
    std::shared_ptr<WallClock> m_clock;
    std::shared_ptr<ProcessInspecting> m_inspector;
    std::shared_ptr<CommandRunning> m_commandRunner;
    MachineQuestion m_holdsSessionsInTmux;
    LaunchGuard m_guard;
    LiveSurveyNames m_names;
    std::shared_ptr<StatusLineReports> m_reports;
    LifetimeGuard m_lifetime;
};

} // namespace corvane
