#pragma once

#include "CorvaneCore/Console/ConsoleListener.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Indexer/Indexer.h"
#include "CorvaneCore/Indexer/MachineProjectResolving.h"
#include "CorvaneCore/Indexer/PlanUsageReader.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Indexer/TranscriptReader.h"
#include "CorvaneCore/Launching/HookListener.h"
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Launching/StateEngine.h"
#include "CorvaneCore/Platform/ShellEnvironment.h"
#include "CorvaneCore/Platform/TmuxServer.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/RemoteMachines/MachineProjectFiles.h"
#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Support/CoreConfiguration.h"
#include "CorvaneModel/Files/FileSystemReading.h"
#include "CorvaneModel/Files/FileSystemWatching.h"
#include "CorvaneModel/Foundation/WallClock.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneModel/Processes/CommandRunning.h"
#include "CorvaneModel/Processes/ProcessInspecting.h"
#include "CorvaneModel/Providers/ProviderContext.h"
#include "CorvaneModel/Providers/SessionProvider.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class MachineMirroring;
class RemoteMachines;

// The composition root of the core: every long-lived service of this computer, built once and wired to
// the others, then held for the life of the program. Building starts nothing: each service is made idle
// and works only when one of the start operations or its own operations is called.
//
// Copies share the same services. Everything lives on the main thread.
class CoreServices {
public:
    // Makes the mirror of another computer's transcripts in a folder.
    using MirrorFactory = std::function<std::shared_ptr<MachineMirroring>(const MachineID&, const QString&)>;
    // Makes the adapter of one agent on another computer.
    using RemoteProviderFactory =
        std::function<std::shared_ptr<const SessionProvider>(ProviderID, const ProviderContext&)>;

    struct Arguments {
        CoreConfiguration configuration;
        // The database `openDatabase` opened for this configuration; absent: `make` opens it.
        std::optional<CorvaneDatabase> database;
        // This computer's installed agents, in their order.
        QList<std::shared_ptr<const SessionProvider>> providers;
        std::shared_ptr<WallClock> clock;
        std::shared_ptr<FileSystemReading> fileSystem;
        std::shared_ptr<FileSystemWatching> watcher;
        std::shared_ptr<CommandRunning> commandRunner;
        std::shared_ptr<ProcessInspecting> processInspector;
        // The login-environment capture start-up already asked, so that the person's shell runs once a
        // start; absent: one of the graph's own, asked when first needed.
        std::shared_ptr<ShellEnvironment> environment;
        // Absent: sessions run without tmux.
        std::optional<TmuxServer> tmux;
        GitCommands git{GitCommands::Fields{}};
        std::optional<MirrorFactory> mirrors;
        std::optional<RemoteProviderFactory> remoteProviders;
        // The makers of another computer's project files and resolver.
        std::optional<MachineProjectFilesMaker> projectFiles;
        std::optional<MachineProjectResolverMaker> projectResolvers;
        // The ssh program, and the ssh server configuration the connect-time script reads there.
        QString ssh = QStringLiteral("/usr/bin/ssh");
        // The client configuration whose hosts the add sheet suggests; absent: the one ssh itself reads.
        std::optional<QString> sshConfig;
        QString sshdConfig = QStringLiteral("/etc/ssh/sshd_config");
        // The person's home folder (empty: the process's), which git and the file lister treat apart.
        QString homeDirectory;
    };

    // Makes the support folder and opens the database on worker threads (unless given the database), then
    // builds the rest on the caller's thread without awaiting anything. Throws the file system's error
    // (SystemError) when the support folder cannot be made, before the database is touched, and the
    // database's CorvaneError when it cannot be opened or migrated; nothing of the graph is kept after
    // either.
    static QCoro::Task<CoreServices> make(Arguments arguments);
    // The first step of `make`, for a caller that begins it sooner: the support folder made and the database
    // opened and migrated, on worker threads, with the same errors.
    static QCoro::Task<CorvaneDatabase> openDatabase(CoreConfiguration configuration);

    const CoreConfiguration& configuration() const { return m_configuration; }
    const CorvaneDatabase& database() const { return m_database; }
    // The one store, handed out as each of its faces.
    std::shared_ptr<SessionStore> store() const { return m_store; }
    std::shared_ptr<IngestionStore> ingestionStore() const { return m_store; }
    std::shared_ptr<MachineStore> machineStore() const { return m_store; }
    const std::shared_ptr<ProjectResolver>& projects() const { return m_projects; }
    const std::shared_ptr<GitService>& git() const { return m_git; }
    const std::shared_ptr<Indexer>& indexer() const { return m_indexer; }
    const std::shared_ptr<ProcessManager>& processes() const { return m_processes; }
    const std::shared_ptr<SessionLauncher>& launcher() const { return m_launcher; }
    // Built and never started: nothing listens on the hook socket.
    const std::shared_ptr<HookListener>& hooks() const { return m_hooks; }
    const std::shared_ptr<StateEngine>& state() const { return m_state; }
    const std::shared_ptr<ConsoleListener>& console() const { return m_console; }
    const std::shared_ptr<ProviderRegistry>& registry() const { return m_registry; }
    // Made only when every factory a working computer needs was given.
    bool hasMachines() const { return m_machines != nullptr; }
    const std::shared_ptr<RemoteMachines>& machines() const { return m_machines; }
    const std::shared_ptr<TranscriptReader>& transcripts() const { return m_transcripts; }
    const std::shared_ptr<PlanUsageReader>& planUsage() const { return m_planUsage; }
    // Every folder in which this computer's agents keep transcripts, in the providers' order,
    // duplicates kept.
    const QStringList& providerStorageRoots() const { return m_providerStorageRoots; }
    const std::shared_ptr<ProjectFileLister>& files() const { return m_files; }
    const std::shared_ptr<FileSystemWatching>& watcher() const { return m_watcher; }
    const std::shared_ptr<ProcessInspecting>& processInspector() const { return m_processInspector; }
    // The login-environment capture the process manager reads; separate from the start-up's own.
    const std::shared_ptr<ShellEnvironment>& environment() const { return m_environment; }

    // Starts the indexer. The indexer stays alive until the start returns, even when the graph goes
    // meanwhile.
    QCoro::Task<> startIndexing() const;
    // Starts the machines service when there is one; else returns at once.
    QCoro::Task<> startMachines() const;
    // At quit: keeps every computer from connecting again and removes the control folder when nothing is
    // left in it; returns at once without a machines service.
    QCoro::Task<> stopMachines() const;

private:
    CoreServices(CoreConfiguration configuration, CorvaneDatabase database);

    CoreConfiguration m_configuration;
    CorvaneDatabase m_database;
    std::shared_ptr<SQLiteSessionStore> m_store;
    std::shared_ptr<ProjectResolver> m_projects;
    std::shared_ptr<GitService> m_git;
    std::shared_ptr<MachineProjectResolvers> m_machineProjects;
    std::shared_ptr<Indexer> m_indexer;
    std::shared_ptr<ProcessManager> m_processes;
    std::shared_ptr<ConsoleListener> m_console;
    std::shared_ptr<ProviderRegistry> m_registry;
    std::shared_ptr<TranscriptReader> m_transcripts;
    std::shared_ptr<PlanUsageReader> m_planUsage;
    QStringList m_providerStorageRoots;
    std::shared_ptr<ProjectFileLister> m_files;
    std::shared_ptr<FileSystemWatching> m_watcher;
    std::shared_ptr<ProcessInspecting> m_processInspector;
    std::shared_ptr<ShellEnvironment> m_environment;
    std::shared_ptr<RemoteMachines> m_machines;
    // Last, so that they go before the process manager and the registry they point at.
    std::shared_ptr<SessionLauncher> m_launcher;
    std::shared_ptr<HookListener> m_hooks;
    std::shared_ptr<StateEngine> m_state;
};

} // namespace corvane
