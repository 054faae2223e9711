// The road from a launch to the index, through the whole core graph as the program builds it: a private
// tmux server, real git and sh, the real helper program, and a fake Claude Code program.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Services/CoreServices.h"
#include "CorvaneProviders/InstalledProviders.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QUuid>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Comes first on the PATH that SetUp sets, so a program in this folder wins over one of the same
// name in /usr/bin or /bin.
QString roadFixtureBin() {
    return fixturePath(QStringLiteral("road/bin"));
}

// Runs a program to its end; its standard output.
QByteArray roadRun(const QString& program, const QStringList& arguments, const QString& folder = {}) {
    QProcess process;
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    process.start(program, arguments);
    // Waits ten seconds at most. A program that cannot be started gives an empty result, the same
    // as one that prints nothing.
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

// The processes whose arguments name `text` (the test's own folder), this process aside.
QStringList roadProcessesNaming(const QString& text) {
    QStringList found;
    const QByteArray needle = text.toUtf8();
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString pid = QFileInfo(it.next()).fileName();
        bool isNumber = false;
        // The conversion must come first, since it sets isNumber. Entries such as "self" or "sys"
        // convert to 0, which is not this process's id, and are then dropped by the second half of
        // the condition.
        if (pid.toLongLong(&isNumber) == QCoreApplication::applicationPid() || !isNumber) continue;
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        // A process may end between the listing and this open; it is then passed over.
        if (!cmdline.open(QIODevice::ReadOnly)) continue;
        QByteArray words = cmdline.readAll();
        // The kernel separates the arguments with NUL bytes. They become spaces after the search,
        // to make the line readable in a failure message.
        if (words.contains(needle)) found << pid + u' ' + QString::fromUtf8(words.replace('\0', ' '));
    }
    return found;
}

// Holds one temporary home and the system services that the graphs of a test share. SetUp changes
// the environment first, makeGraph() then copies it into a graph, and launchAgent() runs the fake
// agent through that graph. Since the graphs of one test use the same configuration, a second one
// can find what the first left in tmux.
class CoreRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, while TearDown still runs.
        ASSERT_TRUE(QFileInfo(QStringLiteral(CORVANE_HOOK_PATH)).isExecutable()) << "step: the helper is built";
        configuration.setStatusLineHelperURL(QStringLiteral(CORVANE_HOOK_PATH));
        // These are set before any graph is made, because environment() copies the variables of
        // this process at the time of the call.
        home.environment().set("SHELL", QStringLiteral("/bin/sh"));
        home.environment().set("PATH", roadFixtureBin() + QStringLiteral(":/usr/bin:/bin"));
        // A git project with the agent started in a folder inside it.
        QDir().mkpath(project + QStringLiteral("/src"));
        // The repository's root is one level above the folder the agent starts in, so the indexer
        // has to walk up from "src" to find the project.
        roadRun(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), project});
    }

    void TearDown() override {
        // Whatever a failed step left: the private tmux server goes with the test.
        roadRun(QStringLiteral("tmux"), {QStringLiteral("-S"), configuration.tmuxSocketURL(), QStringLiteral("kill-server")});
        // The condition never holds, so this turns the event loop for the full 100 ms.
        runUntil([] { return false; }, 100ms);
    }

    // A graph as the start-up builds it: prepared tmux, the installed adapters, the located git.
    CoreServices makeGraph() {
        const ProviderContext context{.environment = environment(),
                                      .homeDirectory = home.filePath(QStringLiteral("home")),
                                      .fileSystem = files,
                                      .watcher = watcher,
                                      .commandRunner = runner,
                                      .processInspector = inspector,
                                      .clock = clock,
                                      .ownFolders = configuration.ownFolders()};
        // A failure is recorded with EXPECT because ASSERT cannot be used in a function that
        // returns a value. The graph is then built with no tmux at all, and the failure surfaces
        // in the caller's HasFailure().
        const Result<TmuxServer> tmux = runTask(TmuxServer::prepare(environment(), configuration, files, runner));
        EXPECT_TRUE(tmux.has_value()) << "step: preparing tmux";
        return runTask(CoreServices::make(CoreServices::Arguments{
            .configuration = configuration,
            .providers = InstalledProviders::all(context, {}),
            .clock = clock,
            .fileSystem = files,
            .watcher = watcher,
            .commandRunner = runner,
            .processInspector = inspector,
            .tmux = tmux.has_value() ? std::optional<TmuxServer>(tmux.value()) : std::nullopt,
            .git = GitCommands(QStringLiteral("/usr/bin/git"), environment(), environment()),
            .homeDirectory = home.filePath(QStringLiteral("home"))}));
    }

    QMap<QString, QString> environment() const {
        QMap<QString, QString> variables;
        const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
        for (const QString& name : own.keys()) variables.insert(name, own.value(name));
        return variables;
    }

    // Rebuilds the path the agent writes to: every slash of its working folder becomes a dash. For
    // a project at /tmp/h/work/app the folder is "-tmp-h-work-app-src", holding one file named
    // after the session.
    QString transcriptOf(const SessionKey& session) const {
        return home.filePath(QStringLiteral("claude/projects/")) +
               QString(project + QStringLiteral("/src")).replace(u'/', u'-') + u'/' + session.identifier() +
               QStringLiteral(".jsonl");
    }

    struct Launch {
        Execution execution;
        SessionKey session;
    };

    // Launches the fake agent through the launcher and waits for what it writes.
    std::optional<Launch> launchAgent(CoreServices& graph) {
        const ProviderInstance claude = ProviderInstance::local(ProviderID::claudeCode);
        EXPECT_TRUE(graph.registry()->provider(claude)) << "step: the registry holds the installed adapter";
        // EXPECT_TRUE does not leave the function, so the condition is asked again to stop here.
        if (!graph.registry()->provider(claude)) return std::nullopt;
        std::optional<SessionLauncher::Launch> started;
        // The launcher reports failure by throwing. Caught here, the error is shown with the step
        // it belongs to.
        try {
            started = runTask(graph.launcher()->startSession(project + QStringLiteral("/src"), claude));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "step: the launcher starts the agent: " << error.what();
            return std::nullopt;
        }
        EXPECT_TRUE(started->isIdentified()) << "step: the launch names the agent's conversation";
        const Launch launch{started->execution, started->session};
        const auto entry = graph.processes()->entries().find(launch.execution.id);
        // The order of the conditions protects the access: first that the entry exists, then that
        // it is hosted, and then what hosts it.
        EXPECT_TRUE(entry != graph.processes()->entries().end() && entry->second.hosted &&
                    entry->second.hosted->kind.isOwn())
            << "step: the launch is held in tmux";
        EXPECT_TRUE(runUntil([&] { return QFile::exists(transcriptOf(launch.session)); }))
            << "step: the agent writes its transcript";
        // The transcript shows that the agent runs; this report file shows that the helper was
        // called as well. Reading reports later in the test depends on it.
        EXPECT_TRUE(runUntil([&] { return QFile::exists(graph.processes()->statusLineReport(launch.execution.id)); }))
            << "step: the helper relays the status line";
        return launch;
    }

    // Declared first because project and configuration are built from its path. Being first it is
    // also destroyed last, after the members that refer to files inside it.
    TemporaryHome home;
    QString project = home.filePath(QStringLiteral("work/app"));
    CoreConfiguration configuration = CoreConfiguration::standard(home.filePath(QStringLiteral("data")));
    std::shared_ptr<SystemFileSystem> files = std::make_shared<SystemFileSystem>();
    std::shared_ptr<SystemFileWatcher> watcher = std::make_shared<SystemFileWatcher>(50ms);
    std::shared_ptr<SystemCommandRunner> runner = std::make_shared<SystemCommandRunner>(200ms);
    std::shared_ptr<SystemProcessInspector> inspector = std::make_shared<SystemProcessInspector>();
    std::shared_ptr<SystemWallClock> clock = std::make_shared<SystemWallClock>();
};

TEST_F(CoreRoad, ALaunchIsHeldIndexedUnderItsGitProjectReportedAndEndedByAHangUp) {
    CoreServices graph = makeGraph();
    // Indexing is started before the launch, so the transcript appears while the indexer is
    // already at work.
    runTask(graph.startIndexing());
    const std::optional<Launch> launched = launchAgent(graph);
    // Covers the non-fatal failures of launchAgent() and makeGraph() too; past this line
    // `launched` holds a value.
    if (HasFailure()) return;
    const Launch& launch = *launched;

    std::optional<SessionSummary> indexed;
    const bool found = runUntil([&] {
        indexed = runTask(graph.store()->session(launch.session));
        // Waits for the project as well as the session, as the session may be listed before its
        // project is known.
        return indexed && indexed->project();
    }, 20s);
    ASSERT_TRUE(found) << "step: the started indexer lists the session";
    EXPECT_EQ(indexed->project()->path, project) << "step: the session belongs to its git project";

    const QList<SessionLauncher::ReportRequest> requests{
        {launch.execution.id, ProviderInstance::local(ProviderID::claudeCode), {launch.session}}};
    const QHash<ExecutionID, SessionReport> reports = runTask(graph.launcher()->reports(requests));
    ASSERT_TRUE(reports.contains(launch.execution.id)) << "step: the launcher reports the relayed status line";
    // A missing cost becomes 0 and so fails the comparison with 0.42.
    EXPECT_DOUBLE_EQ(reports.value(launch.execution.id).costUSD.value_or(0), 0.42);
    EXPECT_FALSE(reports.value(launch.execution.id).planEvidence) << "step: the first report is only a baseline";

    runTask(graph.processes()->stop(launch.execution.id, StopMode::hangUp));
    EXPECT_TRUE(runUntil([&] {
        const auto known = graph.processes()->execution(launch.execution.id);
        // An execution the graph no longer knows does not count as ended: it must still be listed
        // and be marked as not live.
        return known && !known->isLive();
    })) << "step: a hang-up ends the agent";
}

TEST_F(CoreRoad, ASecondGraphAdoptsTheSessionLeftRunningAndStoppingEverythingLeavesNothing) {
    // Outside the block, so that the launch's identifiers outlive the first graph.
    std::optional<Launch> launched;
    {
        // Destroyed at the end of the block without any stop, while tmux keeps the agent running.
        // That stands for a program that went away and left its session behind.
        CoreServices first = makeGraph();
        launched = launchAgent(first);
        if (HasFailure()) return;
    }
    const Launch& launch = *launched;

    CoreServices second = makeGraph();
    // The second graph has seen no launch, so whatever it knows of the execution and its session
    // must come from the survey of the tmux server.
    const HostedSurvey survey = runTask(second.processes()->adoptHostedSessions(false));
    const auto adopted = std::find_if(survey.adopted.cbegin(), survey.adopted.cend(), [&](const auto& adoption) {
        return adoption.execution.id == launch.execution.id;
    });
    ASSERT_NE(adopted, survey.adopted.cend()) << "step: the second graph adopts the session left running";
    EXPECT_EQ(adopted->session, launch.session);

    // Stopping everything, as the quit does it.
    const ProcessSnapshot snapshot = runTask(second.processes()->snapshotForStoppingEverything(inspector));
    runTask(second.processes()->stopAll(true, true));
    runTask(second.processes()->releaseEndedHostedSessions());
    runTask(second.processes()->endOwnServer());
    runTask(second.processes()->endLeftovers(snapshot, inspector));
    QStringList left;
    EXPECT_TRUE(runUntil([&] {
        // Filled anew on each try, so the message names the processes still there at the last look
        // rather than those that were merely slow to end.
        left = roadProcessesNaming(home.path());
        return left.isEmpty();
    }, 5s)) << "step: stopping everything leaves no process behind: " << left.join(u'\n').toStdString();
}

} // namespace
