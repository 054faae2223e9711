/*
 * Builds the whole service graph through CoreServices::make on real collaborators (SQLite, file
 * system, file watcher, process inspector) and checks what it shares, starts, leaves behind and
 * frees. The fixture owns the collaborators and a temporary home, and its arguments() helper turns
 * a configuration into the input of make(), which each test then adjusts before building. Tests
 * that need the machines service set four factories first, since the service exists only when all
 * four are given. Command runners and providers defined here record or fix what the graph sees, so
 * assertions can compare identities, counts and environments. Process environment variables must
 * be set before the graph is built.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/MachineHelpers.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Services/CoreServices.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneModel/Identity/CorvaneError.h"
#include "support/Coroutines.h"
#include "support/MinimalProvider.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Runs commands for real and counts them, so a test can tell that building the graph ran nothing.
class CountingGraphRunner final : public CommandRunning {
public:
    // Counts at the call, before the real runner gets the command, so a run is counted even if it
    // fails or its task is never awaited.
    QCoro::Task<CommandResult> run(Command command) override {
        ++runs;
        return m_runner.run(std::move(command));
    }
    int runs = 0;

private:
    SystemCommandRunner m_runner{200ms};
};

// Reports exactly the roots it was built with, duplicates of another provider's included, so a
// test can follow each root into the graph.
class RootedProvider final : public test::MinimalProvider {
public:
    RootedProvider(ProviderID id, QStringList roots)
        : MinimalProvider(id)
        , m_roots(std::move(roots)) {}
    QStringList storageRoots() const override { return m_roots; }

private:
    QStringList m_roots;
};

// A provider whose usage check is a program that only the test's runner knows.
class CheckingProvider final : public test::MinimalProvider {
public:
    // The ID must be the one the usage test passes to check(), because that is how the services
    // find this provider.
    CheckingProvider()
        : MinimalProvider(ProviderID::claudeCode) {}
    // The executable must be spelled as in RecordingCheckRunner, which would otherwise try to run
    // it for real. AGENT_OWN marks the provider's own part of the environment, so the test can
    // tell it from what the services add around it.
    std::optional<Command> planUsageCheck(const QString& folder) const override {
        return Command{.executable = QStringLiteral("/usage-check"),
                       .arguments = {QStringLiteral("-p")},
                       .workingDirectory = folder,
                       .environment = {{QStringLiteral("AGENT_OWN"), QStringLiteral("1")}},
                       .timeout = 5s};
    }
};

// Keeps what the usage check was given and runs everything else (the login shell) for real.
class RecordingCheckRunner final : public CommandRunning {
public:
    // The check is answered with a default CommandResult and never becomes a process. Everything
    // else is awaited on the real runner, because the environment captured from the login shell is
    // part of what the test examines.
    QCoro::Task<CommandResult> run(Command command) override {
        if (command.executable == QStringLiteral("/usage-check")) {
            // Recorded before the answer is given, so the entry is there by the time whoever
            // awaits the check goes on.
            checks.append(command);
            co_return CommandResult{};
        }
        co_return co_await m_runner.run(std::move(command));
    }
    // Holds usage checks alone, in order of arrival. Login shell runs are left out, so a size of 1
    // means one check whatever else was run.
    QList<Command> checks;

private:
    SystemCommandRunner m_runner{5s};
};

// Googletest makes a new fixture for each test, so every test begins with an empty home, a run
// count of 0 and collaborators that nothing but the fixture owns. The use_count checks depend on
// that last point.
class CoreServicesTest : public ::testing::Test {
protected:
    // Work the services cancel when they go ends at the next turns of the event loop.
    void TearDown() override { test::runUntil([] { return false; }, 50ms); }

    // The collaborators are copied in as shared pointers, so the fixture keeps its own reference
    // and can compare identities afterwards. The defaults give a graph without providers, tmux or
    // remote factories; a test that wants more changes the returned value before passing it to
    // make().
    CoreServices::Arguments arguments(CoreConfiguration configuration,
                                      QList<std::shared_ptr<const SessionProvider>> providers = {},
                                      bool withTmux = false) {
        // Built before the return statement because it reads two socket and configuration paths
        // from `configuration`, which is moved from below.
        std::optional<TmuxServer> tmux;
        if (withTmux)
            tmux = TmuxServer(QStringLiteral("/usr/bin/tmux"), configuration.tmuxSocketURL(),
                              configuration.tmuxConfigurationURL(), runner, inspector);
        return CoreServices::Arguments{.configuration = std::move(configuration),
                                       .providers = std::move(providers),
                                       .clock = clock,
                                       .fileSystem = std::make_shared<SystemFileSystem>(),
                                       .watcher = watcher,
                                       .commandRunner = runner,
                                       .processInspector = inspector,
                                       .tmux = std::move(tmux),
                                       .git = GitCommands(GitCommands::Fields{.executable = QStringLiteral("/usr/bin/git")}),
                                       .homeDirectory = home.path()};
    }
    CoreConfiguration standardConfiguration() const { return CoreConfiguration::standard(home.path()); }

    // Declared first, so destroyed last: the other members of the fixture are released before the
    // temporary folder is removed.
    QTemporaryDir home;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<CountingGraphRunner> runner = std::make_shared<CountingGraphRunner>();
    std::shared_ptr<SystemFileWatcher> watcher = std::make_shared<SystemFileWatcher>(50ms);
    std::shared_ptr<SystemProcessInspector> inspector = std::make_shared<SystemProcessInspector>();
};

// Follows one graph through its whole surface: the same objects must turn up behind every
// accessor, and building must create the folder and the database and nothing else.
TEST_F(CoreServicesTest, BuildsOneIdleGraphWhoseServicesShareTheirCollaborators) {
    const CoreConfiguration configuration = standardConfiguration();
    // Both providers report /shared, so the list of roots shows whether duplicates are merged (two
    // entries) or kept (three).
    const QList<std::shared_ptr<const SessionProvider>> providers{
        std::make_shared<RootedProvider>(ProviderID::claudeCode, QStringList{"/a", "/shared"}),
        std::make_shared<RootedProvider>(ProviderID::codex, QStringList{"/shared"})};

    CoreServices graph = test::runTask(CoreServices::make(arguments(configuration, providers, true)));

    EXPECT_EQ(graph.configuration(), configuration);
    // The same root reported twice is kept twice, in the providers' order.
    EXPECT_EQ(graph.providerStorageRoots(), (QStringList{"/a", "/shared", "/shared"}));
    // Fatal on a wrong size, since the next lines index the registry.
    ASSERT_EQ(graph.registry()->all().size(), 2);
    EXPECT_EQ(graph.registry()->all()[0].provider, providers[0]);
    EXPECT_EQ(graph.registry()->all()[0].ports.watcher, watcher);

    // One store behind every face, one registry and one store for the transcript reader.
    auto* store = dynamic_cast<SQLiteSessionStore*>(graph.store().get());
    // Fatal because the pointer is dereferenced below. The cast also shows that the concrete store
    // sits behind the interface the graph hands out.
    ASSERT_NE(store, nullptr);
    // The accessors return different interfaces of the store, so each is cast back to the concrete
    // class before the addresses are compared.
    EXPECT_EQ(dynamic_cast<SQLiteSessionStore*>(graph.ingestionStore().get()), store);
    EXPECT_EQ(dynamic_cast<SQLiteSessionStore*>(graph.machineStore().get()), store);
    // The same writer means that the store and the graph's own database handle write through one
    // connection owner, not through two opened on the same path.
    EXPECT_EQ(store->database().writer(), graph.database().writer());
    EXPECT_EQ(graph.transcripts()->registry(), graph.registry());
    // The indexer returns a reference to its registry, where the transcript reader returns a
    // shared pointer, hence the comparison of addresses.
    EXPECT_EQ(&graph.indexer()->registry(), graph.registry().get());
    // Idle means that no pass is under way and no machine is watched until indexing is asked for.
    EXPECT_FALSE(graph.indexer()->isPassing());
    EXPECT_TRUE(graph.indexer()->watchedMachines().isEmpty());
    EXPECT_EQ(graph.transcripts()->store(), graph.store());
    EXPECT_EQ(graph.processes()->configuration(), configuration);
    // True because arguments() was called with tmux; the machines test below builds without it and
    // expects false.
    EXPECT_TRUE(graph.processes()->hostsInTmux());
    EXPECT_EQ(graph.processes()->stallLimit(), 5000ms);
    EXPECT_EQ(graph.watcher(), watcher);
    EXPECT_EQ(graph.processInspector(), inspector);
    // arguments() sets none of the four remote factories, so there is no machines service here.
    EXPECT_FALSE(graph.hasMachines());
    EXPECT_EQ(&graph.launcher()->registry(), graph.registry().get());
    EXPECT_EQ(graph.hooks()->registry(), graph.registry());
    EXPECT_EQ(graph.state()->registry(), graph.registry());
    EXPECT_EQ(graph.state()->processes(), graph.processes().get());
    EXPECT_EQ(graph.state()->hooks(), graph.hooks().get());
    EXPECT_EQ(graph.state()->store(), graph.store());

    // Copies share the services.
    const CoreServices copy = graph;
    // Equal pointers, not equal contents: a copy of the graph is another handle on the same
    // running services, and what is done through one shows in the other.
    EXPECT_EQ(copy.processes(), graph.processes());
    EXPECT_EQ(copy.git(), graph.git());
    EXPECT_EQ(copy.database().writer(), graph.database().writer());

    // The support folder and the database exist; nothing was started.
    const QFileInfo folder(configuration.supportDirectory());
    EXPECT_TRUE(folder.isDir());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(configuration.supportDirectory()).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits along with setuid, setgid and
    // sticky. A folder open to its owner alone has mode 040700, and 040700 & 07777 is 0700; any
    // right for group or others would fail.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(QFileInfo::exists(configuration.databaseURL()));
    // The fixture's runner also serves the TmuxServer, so a tmux command issued while building
    // would be counted as well.
    EXPECT_EQ(runner->runs, 0) << "building ran a program";
    // A socket appears when something begins to listen, so an absent path for each of the three
    // shows that no server came up.
    for (const QString& socket :
         {configuration.tmuxSocketURL(), configuration.consoleSocketURL(), configuration.hookSocketURL()})
        EXPECT_FALSE(QFileInfo::exists(socket)) << socket.toStdString() << " exists: something was started";
    EXPECT_FALSE(QFileInfo::exists(configuration.launchSupportDirectory()));
    EXPECT_EQ(graph.git()->subscriberCount(), 0);
}

// The machines service is all or nothing: a graph with some of the factories must still build and
// work, just without remote machines.
TEST_F(CoreServicesTest, MakesTheMachinesServiceOnlyWithEveryRemoteFactory) {
    struct Case {
        const char* name;
        bool mirrors;
        bool remoteProviders;
        bool projectFiles;
        bool projectResolvers;
    };
    // Two cases lack exactly one factory, so an implementation that tested three of the four would
    // be caught for project files and for resolvers.
    for (const Case& c : {Case{"no factory", false, false, false, false}, Case{"only mirrors", true, false, false, false},
                          Case{"only remote providers", false, true, false, false},
                          Case{"no project files", true, true, false, true},
                          Case{"no resolvers", true, true, true, false}, Case{"every factory", true, true, true, true}}) {
        SCOPED_TRACE(c.name);
        // A support folder for each case, so no graph opens a database that an earlier case wrote.
        QTemporaryDir support;
        CoreServices::Arguments given = arguments(CoreConfiguration::standard(support.path()));
        // The factories return null, which is enough here: the test is about which factories are
        // set, not about what they produce.
        if (c.mirrors)
            given.mirrors = [](const MachineID&, const QString&) { return std::shared_ptr<MachineMirroring>(); };
        if (c.remoteProviders)
            given.remoteProviders = [](ProviderID, const ProviderContext&) {
                return std::shared_ptr<const SessionProvider>();
            };
        if (c.projectFiles)
            given.projectFiles = [](const MachineID&, std::shared_ptr<MachineMirroring>,
                                    std::shared_ptr<const MachineFiles>, MachineProjectFiles::Admission) {
                return std::shared_ptr<MachineProjectFiles>();
            };
        if (c.projectResolvers)
            given.projectResolvers = [](const MachineID&) { return std::shared_ptr<MachineProjectResolver>(); };
        const bool complete = c.mirrors && c.remoteProviders && c.projectFiles && c.projectResolvers;
        CoreServices graph = test::runTask(CoreServices::make(std::move(given)));
        EXPECT_TRUE(graph.registry()->all().isEmpty());
        EXPECT_TRUE(graph.providerStorageRoots().isEmpty());
        EXPECT_FALSE(graph.processes()->hostsInTmux());
        EXPECT_EQ(graph.hasMachines(), complete);
        EXPECT_EQ(graph.machines() != nullptr, complete);
        // Called in the incomplete cases too, where it must simply finish although there is no
        // machines service to start.
        test::runTask(graph.startMachines(), 10s);
        if (complete) {
            EXPECT_TRUE(graph.machines()->hasStarted());
            EXPECT_TRUE(graph.machines()->order().isEmpty()) << "no computer was saved";
            // Stops what was started before the graph and the support folder go at the end of the
            // iteration.
            test::runTask(graph.stopMachines(), 10s);
        }
    }
}

// The add sheet suggests the hosts ssh reaches: ssh reads the configuration in the home of the account's
// entry and takes no notice of $HOME, so one in another home is not what is read; given a configuration of
// its own, the hosts suggested are its Host names, in order, once each, without patterns.
TEST_F(CoreServicesTest, TheHostsSuggestedAreThoseOfTheConfigurationSshReads) {
    // HOME is pointed at a folder with a decoy configuration. If the services followed $HOME, the
    // decoy's host would be suggested.
    test::ScopedEnvironment environment;
    environment.set("HOME", home.path());
    test::writeFile(home.filePath(QStringLiteral(".ssh/config")), "Host only-where-home-points\n  HostName 192.0.2.7\n");
    // Looks up the account's entry by user ID, which does not depend on $HOME; this is the home
    // that ssh itself uses.
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_dir);
    // A precondition: were the two homes the same, the decoy would be the configuration that is
    // rightly read and the test would prove nothing.
    ASSERT_NE(QFile::decodeName(account->pw_dir), home.path());
    const QString own = home.filePath(QStringLiteral("own-config"));
    // Covers each rule once. `alpha beta` gives two names, `*.corp` is a pattern and `!delta` a
    // negation, so of that line gamma is left; the second alpha is a duplicate; `Match host x`
    // names no host; the lower-case keyword with a quoted name still gives quoted.
    test::writeFile(own, "Host alpha beta\n  HostName 192.0.2.1\nHost *.corp gamma !delta\nHost alpha\n"
                         "Match host x\n  User y\nhost \"quoted\"\n");
    QTemporaryDir supports;
    // Builds a graph with all four factories, so that machines() is set, in a support folder of
    // its own. Passing std::nullopt leaves the choice of the ssh configuration to the services.
    const auto make = [&](std::optional<QString> sshConfig) {
        const QString support = supports.filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
        CoreServices::Arguments given = arguments(CoreConfiguration::standard(support));
        given.mirrors = [](const MachineID&, const QString&) { return std::shared_ptr<MachineMirroring>(); };
        given.remoteProviders = [](ProviderID, const ProviderContext&) {
            return std::shared_ptr<const SessionProvider>();
        };
        given.projectFiles = [](const MachineID&, std::shared_ptr<MachineMirroring>,
                                std::shared_ptr<const MachineFiles>, MachineProjectFiles::Admission) {
            return std::shared_ptr<MachineProjectFiles>();
        };
        given.projectResolvers = [](const MachineID&) { return std::shared_ptr<MachineProjectResolver>(); };
        given.sshConfig = std::move(sshConfig);
        return test::runTask(CoreServices::make(std::move(given)));
    };

    CoreServices standard = make(std::nullopt);
    ASSERT_TRUE(standard.machines());
    EXPECT_EQ(standard.machines()->configuration().sshConfig,
              QFile::decodeName(account->pw_dir) + QStringLiteral("/.ssh/config"));
    // Only the absence of the decoy can be checked, because the account's real configuration may
    // hold any hosts or not exist.
    EXPECT_FALSE(
        test::runTask(standard.machines()->sshConfigHosts(), 10s).contains("only-where-home-points"));

    CoreServices given = make(own);
    ASSERT_TRUE(given.machines());
    EXPECT_EQ(test::runTask(given.machines()->sshConfigHosts(), 10s),
              (QStringList{"alpha", "beta", "gamma", "quoted"}));
}

// The control folder of the ssh masters goes at quit when nothing is left in it, and stays while something is.
TEST_F(CoreServicesTest, AtQuitAnEmptyControlFolderGoes) {
    for (const bool holdingSomething : {false, true}) {
        SCOPED_TRACE(holdingSomething ? "holding something" : "empty");
        QTemporaryDir runtime(QStringLiteral("/tmp/csr-XXXXXX"));
        test::ScopedEnvironment environment;
        // Set before make(), because the control folder's path is read below from the
        // configuration of the service that make() builds.
        environment.set("XDG_RUNTIME_DIR", runtime.path());
        QTemporaryDir support;
        CoreServices::Arguments given = arguments(CoreConfiguration::standard(support.path()));
        given.mirrors = [](const MachineID&, const QString&) { return std::shared_ptr<MachineMirroring>(); };
        given.remoteProviders = [](ProviderID, const ProviderContext&) { return std::shared_ptr<const SessionProvider>(); };
        given.projectFiles = [](const MachineID&, std::shared_ptr<MachineMirroring>, std::shared_ptr<const MachineFiles>,
                                MachineProjectFiles::Admission) { return std::shared_ptr<MachineProjectFiles>(); };
        given.projectResolvers = [](const MachineID&) { return std::shared_ptr<MachineProjectResolver>(); };
        CoreServices graph = test::runTask(CoreServices::make(std::move(given)));
        ASSERT_TRUE(graph.machines());
        const QString folder = graph.machines()->configuration().controlDirectory;
        // Fatal, so the test neither creates nor fills a control folder outside its own temporary
        // one.
        ASSERT_TRUE(folder.startsWith(runtime.path())) << folder.toStdString();
        // Created here so that there is certainly a folder to remove; otherwise the empty case
        // could pass just because none was ever made.
        ASSERT_TRUE(QDir().mkpath(folder));
        if (holdingSomething) test::writeFile(folder + QStringLiteral("/socket"), "x");
        test::runTask(graph.startMachines(), 10s);
        test::runTask(graph.stopMachines(), 10s);
        // The flag is also the expected result: false means the empty folder is gone, true means
        // the folder with the leftover entry is still there.
        EXPECT_EQ(QFileInfo::exists(folder), holdingSomething);
    }
}

// Building over a folder from an earlier run must neither fail because it exists nor clear it.
TEST_F(CoreServicesTest, ReusesAnExistingSupportFolderAndItsDatabase) {
    const CoreConfiguration configuration = standardConfiguration();
    ASSERT_TRUE(QDir().mkpath(configuration.supportDirectory()));
    // Something that was there before the first graph, to show that two builds leave the folder's
    // other contents in place.
    test::writeFile(configuration.supportDirectory() + "/install-id", "0123456789ab");
    { CoreServices first = test::runTask(CoreServices::make(arguments(configuration))); }
    // The first graph was destroyed at the closing brace above, so this one opens a database that
    // already exists and that nobody in the test still holds.
    CoreServices second = test::runTask(CoreServices::make(arguments(configuration)));
    EXPECT_TRUE(QFileInfo::exists(configuration.supportDirectory() + "/install-id"));
    EXPECT_TRUE(QFileInfo::exists(configuration.databaseURL()));
}

// The check must get the environment that launched programs get: captured from the login shell,
// without the variables that tie this process to a tmux or an execution, plus the app's and the
// provider's own.
TEST_F(CoreServicesTest, TheUsageCheckRunsInTheEnvironmentOfEveryLaunchedProgram) {
    // The program itself runs inside another tmux and an agent's execution; the check must not.
    test::ScopedEnvironment environment;
    // A plain shell with an empty home, so the captured environment does not depend on the startup
    // files of whoever runs the tests.
    environment.set("SHELL", QStringLiteral("/bin/sh"));
    environment.set("HOME", home.path());
    environment.set("TMUX", QStringLiteral("/tmp/tmux-0/default,1,0"));
    environment.set("TMUX_PANE", QStringLiteral("%3"));
    environment.set("CORVANE_EXECUTION_ID", QStringLiteral("6d1f0c1e-0000-4000-8000-000000000000"));
    auto checking = std::make_shared<RecordingCheckRunner>();
    CoreServices::Arguments given =
        arguments(standardConfiguration(), {std::make_shared<CheckingProvider>()});
    // Replaces the counting runner in these arguments alone, so both the login shell and the check
    // pass through the recording one.
    given.commandRunner = checking;
    CoreServices graph = test::runTask(CoreServices::make(std::move(given)));

    test::runTask(graph.planUsage()->check(ProviderID::claudeCode), 10s);

    ASSERT_EQ(checking->checks.size(), 1);
    const QMap<QString, QString>& seen = checking->checks.first().environment;
    // With inheritance off, the map is the program's whole environment. Without this, a variable
    // missing from the map could still reach the program from the parent process.
    EXPECT_FALSE(checking->checks.first().inheritsEnvironment);
    for (const char* gone : {"TMUX", "TMUX_PANE", "CORVANE_EXECUTION_ID"})
        EXPECT_FALSE(seen.contains(QLatin1StringView(gone))) << gone << " reached the check";
    // Neither the test nor the provider sets this or TERM_PROGRAM, so the services put them there.
    EXPECT_EQ(seen.value(QStringLiteral("CORVANE")), QStringLiteral("1"));
    EXPECT_EQ(seen.value(QStringLiteral("TERM_PROGRAM")), QStringLiteral("Corvane"));
    EXPECT_EQ(seen.value(QStringLiteral("AGENT_OWN")), QStringLiteral("1"));
    // HOME was set to the temporary folder above and is not among the provider's variables, so
    // finding it shows that the captured part was kept when the others were added.
    EXPECT_EQ(seen.value(QStringLiteral("HOME")), home.path()) << "the captured environment was lost";
}

// make() fails at two different steps, and each time the caller gets that step's own error type.
// The use counts then show that unwinding released everything built so far.
TEST_F(CoreServicesTest, FailuresThrowTheirOwnErrorAndKeepNothingOfTheGraph) {
    auto provider = std::make_shared<RootedProvider>(ProviderID::claudeCode, QStringList{"/a"});

    // A support folder under a regular file: the file system's error, before the database is touched.
    test::writeFile(home.filePath("plain"), "x");
    // The database lies outside the folder that cannot be made. Inside it, its absence would say
    // nothing about the order of the steps.
    const QString elsewhere = home.filePath("elsewhere.sqlite");
    const CoreConfiguration unmakeable(home.filePath("plain/Corvane"), elsewhere,
                                       home.filePath("plain/Corvane/hook.sock"),
                                       home.filePath("plain/Corvane/launches"), std::nullopt);
    try {
        test::runTask(CoreServices::make(arguments(unmakeable, {provider})));
        ADD_FAILURE() << "an unmakeable support folder was accepted";
    } catch (const SystemError& error) {
        // The error names the folder that could not be made, not the regular file that stands in
        // its way.
        EXPECT_EQ(error.path(), home.filePath("plain/Corvane"));
    }
    EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "the database was touched";
    // The local variable is the one owner left. A count of 2 would mean that a registry or another
    // half-built service still holds the provider.
    EXPECT_EQ(provider.use_count(), 1) << "the registry outlived the failure";
    EXPECT_EQ(watcher.use_count(), 1);

    // A database path that is a folder: the store's own error.
    const CoreConfiguration configuration = standardConfiguration();
    // Creating a folder at the database path creates the support folder as its parent too, so that
    // step succeeds and the failure comes from opening the database.
    ASSERT_TRUE(QDir().mkpath(configuration.databaseURL()));
    try {
        test::runTask(CoreServices::make(arguments(configuration, {provider})));
        ADD_FAILURE() << "an unopenable database was accepted";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::databaseUnavailable) << error.what();
    }
    EXPECT_EQ(provider.use_count(), 1) << "the registry outlived the failure";
    EXPECT_EQ(watcher.use_count(), 1);
    // No tmux server was asked for in these arguments, so the fixture is the runner's only owner
    // once the graph is gone.
    EXPECT_EQ(runner.use_count(), 1);
}

// The task returned by startIndexing() must keep alive whatever it still needs, since the graph
// may be destroyed before it ends.
TEST_F(CoreServicesTest, StartingTheIndexerSurvivesTheGraphGoingMeanwhile) {
    // Held in an optional so that the graph can be destroyed at a chosen moment, while the task is
    // still held.
    auto graph = std::make_optional(test::runTask(CoreServices::make(arguments(standardConfiguration()))));
    // Weak, so the test itself does not keep the indexer alive and can see when its last owner
    // lets go.
    const std::weak_ptr<Indexer> indexer = graph->indexer();
    auto starting = graph->startIndexing();
    graph.reset();
    test::runTask(std::move(starting));
    // Once the task has finished nothing may own the indexer any more; a reference left behind in
    // a cycle or a callback would show here.
    EXPECT_TRUE(indexer.expired());
}

} // namespace
