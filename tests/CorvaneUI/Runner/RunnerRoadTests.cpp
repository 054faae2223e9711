// The runner over the whole core graph as the program builds it: a private tmux server, the real launcher and
// helper program, and a fixture Claude Code program that enters itself into the session register.
#include "RunnerTestSupport.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Services/CoreServices.h"
#include "CorvaneProviders/InstalledProviders.h"

#include <QProcess>

namespace corvane::test::runner {
namespace {

#ifdef CORVANE_HOOK_PATH

QMap<QString, QString> ownEnvironment() {
    QMap<QString, QString> variables;
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    for (const QString& name : own.keys()) variables.insert(name, own.value(name));
    return variables;
}

TEST(RunnerRoad, AStartedSessionIsRecordedWithItsViewAndTheSurveyLearnsWhatItWritesAndReports) {
    TemporaryHome home;
    const QString project = home.filePath(QStringLiteral("work/app"));
    QDir().mkpath(project);
    CoreConfiguration configuration = CoreConfiguration::standard(home.filePath(QStringLiteral("data")));
    configuration.setStatusLineHelperURL(QStringLiteral(CORVANE_HOOK_PATH));
    home.environment().set("SHELL", QStringLiteral("/bin/sh"));
    home.environment().set("PATH", fixturePath(QStringLiteral("runner/bin")) + QStringLiteral(":/usr/bin:/bin"));
    auto files = std::make_shared<SystemFileSystem>();
    auto watcher = std::make_shared<SystemFileWatcher>(std::chrono::milliseconds(50));
    auto commands = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200));
    auto inspector = std::make_shared<SystemProcessInspector>();
    auto clock = std::make_shared<SystemWallClock>();
    const ProviderContext context{.environment = ownEnvironment(),
                                  .homeDirectory = home.filePath(QStringLiteral("home")),
                                  .fileSystem = files,
                                  .watcher = watcher,
                                  .commandRunner = commands,
                                  .processInspector = inspector,
                                  .clock = clock,
                                  .ownFolders = configuration.ownFolders()};
    const Result<TmuxServer> tmux = runTask(TmuxServer::prepare(ownEnvironment(), configuration, files, commands));
    ASSERT_TRUE(tmux.has_value());
    CoreServices graph = runTask(CoreServices::make(CoreServices::Arguments{
        .configuration = configuration,
        .providers = InstalledProviders::all(context, {}),
        .clock = clock,
        .fileSystem = files,
        .watcher = watcher,
        .commandRunner = commands,
        .processInspector = inspector,
        .tmux = tmux.value(),
        .git = GitCommands(QStringLiteral("/usr/bin/git"), ownEnvironment(), ownEnvironment()),
        .homeDirectory = home.filePath(QStringLiteral("home"))}));
    TerminalViewRegistry terminals(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), *clock);
    {
        SessionRunner runner({.launcher = SessionRunner::launcherCalls(*graph.launcher()),
                              .processes = graph.processes().get(),
                              .terminals = &terminals,
                              .inspector = inspector,
                              .clock = clock});
        runner.start();
        const auto started = runTask(runner.startSession(project, claudeHere(), {}));
        ASSERT_TRUE(started) << (runner.launchFailure() ? runner.launchFailure()->userMessage().toStdString() : "");
        const auto entry = runner.running(*started);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->displayName, "New Claude Code session");
        EXPECT_TRUE(runner.hasTerminal(*started)) << "the launch made its terminal view";

        const SessionSummary written = listed(started->isProvisional() ? QStringLiteral("claude:unknown") : started->rawValue());
        EXPECT_TRUE(runUntil([&] { return !runner.running(*started)->writing.isEmpty(); }, std::chrono::seconds(20)))
            << "the survey learns what it writes";
        EXPECT_TRUE(runUntil([&] { return runner.reports().contains(entry->id()); }, std::chrono::seconds(20)))
            << "its status-line report reaches the reports";
        EXPECT_DOUBLE_EQ(runner.reports().value(entry->id()).costUSD.value_or(0), 0.42);
        if (!started->isProvisional()) {
            EXPECT_EQ(runner.runningKey(written), *started);
        }

        EXPECT_TRUE(runTask(runner.stopAndWait(*started)));
        runner.stop();
    }
    QProcess::execute(QStringLiteral("tmux"), {QStringLiteral("-S"), configuration.tmuxSocketURL(), QStringLiteral("kill-server")});
    runUntil([] { return false; }, std::chrono::milliseconds(100));
}

#endif

} // namespace
} // namespace corvane::test::runner
