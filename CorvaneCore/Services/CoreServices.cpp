/*
 * Builds the graph of core services in dependency order and offers the few operations that start
 * or stop parts of it. `make` prepares the registry, gets the database either from its arguments
 * or through `openDatabase`, and then fills in the members one after another, each from those
 * already set. Several services hold plain pointers or shared handles to others, so both the order
 * of construction and the ownership matter. The start and stop operations copy the service's
 * handle before they wait, so they do not depend on the graph staying alive.
 */
#include "CorvaneCore/Services/CoreServices.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/ControlDirectory.h"
#include "CorvaneCore/Machines/MachineHelpers.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Support/PrivateFolder.h"
#include "CorvaneModel/Wire/ConsoleEnvelope.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace corvane {

namespace {

QStringList storageRootsOfProviders(const QList<std::shared_ptr<const SessionProvider>>& providers) {
    QStringList roots;
    // Every entry is dereferenced, so the list must not contain a null provider.
    for (const auto& provider : providers) roots += provider->storageRoots();
    return roots;
}

// The parameter, not a lambda's capture, holds the capture alive across the await.
QCoro::Task<ShellEnvironment::Environment> capturedEnvironmentOf(std::shared_ptr<ShellEnvironment> capture) {
    auto values = capture->values();
    co_return co_await std::move(values);
}

} // namespace

// Sets only the configuration and the database; the service pointers stay null until `make` fills
// them.
CoreServices::CoreServices(CoreConfiguration configuration, CorvaneDatabase database)
    : m_configuration(std::move(configuration))
    , m_database(std::move(database)) {}

QCoro::Task<CorvaneDatabase> CoreServices::openDatabase(CoreConfiguration configuration) {
    const QString supportDirectory = configuration.supportDirectory();
    // The path is captured by value because the work runs on another thread. An empty result means
    // success; other text is the problem and is thrown before the database is opened.
    auto madeFolder = runOnWorker([supportDirectory] { return createPrivateFolder(supportDirectory); });
    if (const QString problem = co_await std::move(madeFolder); !problem.isEmpty())
        throw SystemError(QStringLiteral("mkdir"), supportDirectory, 0, problem);
    auto opening = CorvaneDatabase::open(configuration.databaseURL());
    co_return co_await std::move(opening);
}

// The arguments are taken by value, so they live in the coroutine's frame across the wait for the
// database and the caller need not keep its own. Whatever must outlast the coroutine has to be
// copied or moved into the graph or into a service.
QCoro::Task<CoreServices> CoreServices::make(Arguments arguments) {
    auto registry = std::make_shared<ProviderRegistry>(
        arguments.providers, ProviderRegistry::MachinePorts{.fileSystem = arguments.fileSystem,
                                                            .watcher = arguments.watcher,
                                                            .processInspector = arguments.processInspector,
                                                            .link = std::nullopt});
    QStringList storageRoots = storageRootsOfProviders(arguments.providers);

    const QString supportDirectory = arguments.configuration.supportDirectory();
    // A database handed over is moved out and used as it is, with no folder made here. If opening
    // throws, only locals exist so far and they are released on the way out.
    std::optional<CorvaneDatabase> database = std::move(arguments.database);
    if (!database) {
        auto opening = openDatabase(arguments.configuration);
        database.emplace(co_await std::move(opening));
    }

    // From here on nothing is awaited: the rest is built in one step on the caller's thread.
    CoreServices graph(arguments.configuration, std::move(*database));
    // The assignments below follow their dependencies: the environment comes before the process
    // manager, the store before the indexer, and the process manager before the launcher and the
    // state engine. Moving one ahead of what it reads would hand it a null pointer.
    graph.m_registry = std::move(registry);
    graph.m_providerStorageRoots = std::move(storageRoots);
    graph.m_watcher = arguments.watcher;
    graph.m_processInspector = arguments.processInspector;
    const QString home = arguments.homeDirectory.isEmpty() ? QDir::homePath() : arguments.homeDirectory;

    graph.m_projects = std::make_shared<ProjectResolver>(arguments.commandRunner, arguments.fileSystem,
                                                         std::make_shared<const GitCommands>(arguments.git));
    // A given capture is shared rather than replaced, and the process manager, the plan usage
    // reader and the machines service all read this same one.
    graph.m_environment = arguments.environment ? arguments.environment
                                                : std::make_shared<ShellEnvironment>(arguments.commandRunner);
    graph.m_processes = std::make_shared<ProcessManager>(arguments.clock, graph.m_environment,
                                                         graph.m_configuration, arguments.tmux,
                                                         ProcessManager::defaultStallLimit);
    graph.m_store = std::make_shared<SQLiteSessionStore>(graph.m_database, arguments.clock);

    // The runner, watcher and clock go in as bare pointers. A further collaborator passed this way
    // also needs a capture in the deleter below, or it could be destroyed while the service still
    // uses it.
    GitService::Setup gitSetup{.runner = arguments.commandRunner.get(),
                               .watcher = arguments.watcher.get(),
                               .clock = arguments.clock.get(),
                               .commands = arguments.git,
                               .timing = GitService::Timing{},
                               .homeDirectory = home};
    // The service holds its collaborators by plain pointer; its deleter keeps them alive until it goes.
    graph.m_git = std::shared_ptr<GitService>(
        new GitService(std::move(gitSetup)),
        [runner = arguments.commandRunner, watcher = arguments.watcher, clock = arguments.clock](
            GitService* service) { delete service; });

    // A local copy lets the lister's callback own its git commands; a reference to the arguments
    // would dangle once this coroutine ends.
    const GitCommands gitCommands = arguments.git;
    graph.m_files = std::make_shared<ProjectFileLister>(
        arguments.commandRunner,
        [gitCommands](const QStringList& words, const QString& folder, std::chrono::nanoseconds timeout,
                      qint64 outputLimit) { return gitCommands.command(words, folder, timeout, outputLimit); },
        home);

    // One resolver collection goes to the indexer here and to the machines service below, so what
    // one registers in it the other can see.
    graph.m_machineProjects = std::make_shared<MachineProjectResolvers>();
    graph.m_indexer = std::make_shared<Indexer>(graph.m_store, graph.m_registry, graph.m_projects,
                                                graph.m_machineProjects, arguments.clock);
    graph.m_transcripts = std::make_shared<TranscriptReader>(graph.m_registry, graph.m_store);
    // The callback captures the environment's handle, not the graph, which is a local here and is
    // handed to the caller at the end.
    graph.m_planUsage = std::make_shared<PlanUsageReader>(
        graph.m_registry, arguments.commandRunner,
        [capture = graph.m_environment] { return capturedEnvironmentOf(capture); },
        graph.m_configuration.planUsageCheckDirectory(), ProcessRegistry::environment);

    // The process manager is passed as a plain pointer. It stays valid when the graph is copied or
    // moved, since the object itself lives on the heap, but anyone who keeps the launcher beyond
    // the graph must keep the process manager too. The reports' callback holds the store by shared
    // handle and so has no such limit.
    graph.m_launcher = std::make_shared<SessionLauncher>(SessionLauncher::Services{
        .registry = graph.m_registry,
        .processes = graph.m_processes.get(),
        .requestPass = SessionLauncher::passes(graph.m_indexer),
        .store = graph.m_store,
        .fileSystem = arguments.fileSystem,
        .settings = {},
        .clock = arguments.clock,
        .inspector = arguments.processInspector,
        .commandRunner = arguments.commandRunner,
        .holdsSessionsInTmux = {},
        .reports = std::make_shared<StatusLineReports>(
            graph.m_registry, arguments.fileSystem, graph.m_configuration.launchSupportDirectory(),
            [store = graph.m_store](SessionKey key) { return store->transcriptPath(std::move(key)); })});
    graph.m_hooks = std::make_shared<HookListener>(graph.m_configuration.hookSocketURL(), graph.m_registry);

    // `duration_cast` cuts toward zero, so a budget of 1.5 milliseconds would arrive as 1.
    graph.m_console = std::make_shared<ConsoleListener>(
        graph.m_configuration.consoleSocketURL(),
        std::chrono::duration_cast<std::chrono::milliseconds>(ConsoleEnvelope::appBudget),
        std::chrono::duration_cast<std::chrono::milliseconds>(ConsoleEnvelope::helperWait));
    // Needs the hook listener as well as the process manager, both by plain pointer, so it is made
    // after them and, as the last member declared, destroyed first.
    graph.m_state = std::make_shared<StateEngine>(graph.m_registry, graph.m_processes.get(), graph.m_hooks.get(),
                                                  graph.m_store, arguments.processInspector, arguments.clock);
    // Another computer works only with every part it needs; until then none is made at all.
    if (arguments.mirrors && arguments.remoteProviders && arguments.projectFiles && arguments.projectResolvers) {
        // The factories can be dereferenced because the condition above has checked all four; if
        // one is absent, m_machines stays null. The command runner and the wall clock are made
        // here, so those in the arguments do not reach this service. The hosting pointer uses the
        // aliasing constructor: it points at the part returned by `remote()` but shares ownership
        // of the whole process manager.
        RemoteMachines::Setup setup{
            .configuration = {.files = std::make_shared<const MachineFiles>(supportDirectory),
                              .controlDirectory = ControlDirectory::standard(),
                              .ssh = arguments.ssh,
                              .sshConfig = arguments.sshConfig ? *arguments.sshConfig
                                                               : SSHConfigHosts::userConfiguration()},
            .store = graph.m_store,
            .registry = graph.m_registry,
            .indexer = graph.m_indexer,
            .resolvers = graph.m_machineProjects,
            .mirrors = *arguments.mirrors,
            .providers = *arguments.remoteProviders,
            .projectFiles = *arguments.projectFiles,
            .projectResolvers = *arguments.projectResolvers,
            .environment = [capture = graph.m_environment] { return capturedEnvironmentOf(capture); },
            .local = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(500)),
            .clock = std::make_shared<SystemWallClock>(),
            .networkChanges = [] { return NetworkChanges::stream(); },
            .probeDeadline = std::chrono::seconds(5),
            // The machines service speaks to the hosting of sessions there, which lives as long as the manager.
            .hosting = std::shared_ptr<MachineHosting>(graph.m_processes, &graph.m_processes->remote())};
        graph.m_machines = std::make_shared<RemoteMachines>(std::move(setup), arguments.sshdConfig);
    }
    co_return graph;
}

QCoro::Task<> CoreServices::startIndexing() const {
    // The handle is copied before the wait and no member is read afterwards.
    const std::shared_ptr<Indexer> indexer = m_indexer;
    auto starting = indexer->start();
    co_await std::move(starting);
}

QCoro::Task<> CoreServices::startMachines() const {
    const std::shared_ptr<RemoteMachines> machines = m_machines;
    // A null service is a normal state, meaning this graph was built without the factories for
    // other computers.
    if (!machines) co_return;
    auto starting = machines->start();
    co_await std::move(starting);
}

QCoro::Task<> CoreServices::stopMachines() const {
    const std::shared_ptr<RemoteMachines> machines = m_machines;
    if (!machines) co_return;
    // The path is copied before the stop, and the folder is removed only after it, when
    // connections have had their chance to let go of their entries. `rmdir` deletes nothing but an
    // empty folder, and its result is ignored, so a folder that is in use or already gone does not
    // disturb quitting.
    const QString controlFolder = machines->configuration().controlDirectory;
    auto stopping = machines->stop();
    co_await std::move(stopping);
    // An empty control folder goes with the program, so that none is left in the temporary folder at each
    // start; `prepare` makes it again. One a master still holds stays.
    if (!controlFolder.isEmpty()) ::rmdir(QFile::encodeName(controlFolder).constData());
}

} // namespace corvane
