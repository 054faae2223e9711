// Start-up in this process, offscreen, in a temporary home whose login shell a fixture plays.
#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Support/StartupHome.h"
#include "CorvaneCore/Database/DatabasePool.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Services/CoreServices.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneModel/Providers/LaunchSpec.h"
#include "CorvaneUI/AppStatus/FormatWatch.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/NewSession/WelcomeState.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include "support/Coroutines.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace corvane {
namespace {

using test::LogCapture;
using test::StartupHome;

class PrivateLogging {
public:
    PrivateLogging() { Log::setPrivateLogging(true); }
    ~PrivateLogging() { Log::setPrivateLogging(false); }
};

// Runs start-up to its end; the follow-up tasks may still run.
void startUp(Bootstrap& bootstrap) {
    test::runTask(bootstrap.run(), std::chrono::seconds(60));
}

QStringList lines(const QStringList& logged, const QString& beginning) {
    QStringList found;
    for (const QString& line : logged)
        if (line.startsWith(beginning)) found.append(line);
    return found;
}

// A start-up's tasks still waiting when its test ends are woken through the event loop; each test lets them
// finish, as the program does after its loop, so that no frame outlives the test suite.
class DrainAfterEachTest : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override { drainCancelledTasks(std::chrono::milliseconds(2000)); }
};
const bool drainsAfterEachTest = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new DrainAfterEachTest);
    return true;
}();

TEST(Bootstrap, BuildsOneGraphForEveryCallAndEveryWindow) {
    StartupHome home;
    home.loginSleeps(0.5);
    LogCapture log;
    QuitGuard guard;
    Bootstrap bootstrap(home.surroundings());
    bootstrap.setQuitGuard(&guard);
    QSignalSpy windowsMade(&bootstrap, &Bootstrap::windowsChanged);

    // A second window opened while the login shell is still answering adds no second start-up.
    auto first = bootstrap.run();
    EXPECT_TRUE(bootstrap.hasRun());
    bool secondEnded = false;
    [](Bootstrap& b, bool& ended) -> QCoro::Task<void> {
        co_await b.run();
        ended = true;
    }(bootstrap, secondEnded);
    EXPECT_TRUE(secondEnded) << "a later call returns at once";
    test::runTask(std::move(first), std::chrono::seconds(60));
    test::runTask(bootstrap.run());

    ASSERT_FALSE(bootstrap.failure()) << bootstrap.failure()->userMessage().toStdString();
    ASSERT_TRUE(bootstrap.windows());
    EXPECT_EQ(windowsMade.count(), 1);
    EXPECT_TRUE(bootstrap.services());
    EXPECT_FALSE(bootstrap.isIndexing());
    EXPECT_EQ(bootstrap.followUpTasks(),
              (QStringList{QString(Bootstrap::consoleTask), QString(Bootstrap::settleTask),
                           QString(Bootstrap::machinesTask)}));
    EXPECT_TRUE(guard.runner.has_value()) << "the quit guard has the runner";
    const QStringList logged = log.take();
    EXPECT_EQ(lines(logged, QStringLiteral("sessions are held by")),
              QStringList{QStringLiteral("sessions are held by the tmux on the PATH")});
    EXPECT_FALSE(bootstrap.runner()->hostingNotice());
    EXPECT_TRUE(lines(logged, QStringLiteral("git not found")).isEmpty());
    // The format watch looks at the parse health and hears the runner's surveys; the badge follows the runner.
    ASSERT_TRUE(bootstrap.formatWatch());
    EXPECT_TRUE(bootstrap.formatWatch()->isWatching());
    EXPECT_EQ(bootstrap.runner()->formatWatch(), static_cast<FormatWatching*>(bootstrap.formatWatch()));
    EXPECT_TRUE(bootstrap.dockBadge());
    // The plan usage watch polls and checks, and hears the runner's reports.
    EXPECT_TRUE(bootstrap.planUsage().isPolling());
    EXPECT_TRUE(bootstrap.planUsage().isChecking());
    EXPECT_EQ(bootstrap.runner()->planUsage(), static_cast<PlanUsageObserving*>(&bootstrap.planUsage()));
    EXPECT_EQ(bootstrap.planUsage().formatWatch(), bootstrap.formatWatch());
    EXPECT_TRUE(
        test::runUntil([&] { return bootstrap.indexStatus().hasSettled(); }, std::chrono::seconds(30)))
        << "the settle task marks the index settled";

    // Every window shares the runner, the open-session list and the visibility; each has its own model.
    AppModel& primary = bootstrap.windows()->model(WindowID::primary());
    const WindowID other{QUuid::createUuid(), std::nullopt};
    AppModel& second = bootstrap.windows()->model(other);
    EXPECT_NE(&primary, &second);
    for (AppModel* model : {&primary, &second}) {
        EXPECT_EQ(model->runner(), bootstrap.runner());
        EXPECT_EQ(&model->openSessions(), bootstrap.openSessions());
        EXPECT_EQ(&model->visibility(), bootstrap.visibility());
        EXPECT_EQ(model->formatWatch(), bootstrap.formatWatch());
        EXPECT_EQ(model->planUsage(), &bootstrap.planUsage());
        EXPECT_EQ(&model->userProjects(), bootstrap.userProjects());
        EXPECT_EQ(&model->projectMembers(), &primary.projectMembers()) << "the shared lists are made once";
    }
}

TEST(Bootstrap, SaysWhereSessionsAreHeldAndGoesOnWithoutTmuxOrGit) {
    struct Case {
        const char* name;
        QStringList onPath;
        bool tmuxBeside;
        QString heldLine;
        bool hostedInProcess;
        bool gitMissing;
    };
    const QList<Case> cases = {
        {"tmux beside the program comes first",
         {"tmux"},
         true,
         "sessions are held by the bundled tmux",
         false,
         true},
        {"no tmux anywhere runs sessions in process",
         {},
         false,
         "sessions will run in process: ",
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartupHome home;
        home.loginPath(c.onPath);
        if (c.tmuxBeside) home.putBeside(QStringLiteral("tmux"));
        LogCapture log;
        Bootstrap bootstrap(home.surroundings());
        startUp(bootstrap);
        ASSERT_TRUE(bootstrap.windows()) << "start-up completes";
        const QStringList logged = log.take();
        const QStringList held = lines(logged, c.heldLine);
        ASSERT_EQ(held.size(), 1) << logged.join(u'\n').toStdString();
        if (c.hostedInProcess) {
            const QString reason = held.first().mid(c.heldLine.size());
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_EQ(bootstrap.runner()->hostingNotice(), std::optional(reason));
        } else {
            EXPECT_FALSE(bootstrap.runner()->hostingNotice());
        }
        EXPECT_EQ(lines(logged, QStringLiteral("git not found")).size(), c.gitMissing ? 1 : 0);
    }
}

// Whether a login shell the fixture started still waits at its gate: it has not answered, nor been ended
// for taking too long.
bool stillWaiting(const QString& gate) {
    QFile pids(gate + QStringLiteral(".waiting"));
    if (!pids.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& pid : pids.readAll().split('\n')) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
        if (pid.trimmed().isEmpty() || !stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.readAll();
        const qsizetype state = line.lastIndexOf(')') + 2;
        if (state > 1 && state < line.size() && line[state] != 'Z') return true;
    }
    return false;
}

TEST(Bootstrap, TheDatabaseAndTheTmuxThisProcessFindsAreReadiedWhileTheLoginShellAnswers) {
    StartupHome home;
    // This process's search path finds the login shell's tmux.
    home.environment().set("PATH", qEnvironmentVariable("CORVANE_TEST_LOGIN_PATH"));
    const QString gate = home.filePath(QStringLiteral("gate"));
    home.environment().set("CORVANE_TEST_LOGIN_GATE", gate);
    LogCapture log;
    Bootstrap bootstrap(home.surroundings());
    bootstrap.run();
    const QStringList readied{home.filePath(QStringLiteral("data/Corvane/tmux.conf")),
                              home.filePath(QStringLiteral("data/Corvane/corvane.sqlite"))};
    ASSERT_TRUE(test::runUntil(
        [&] {
            return std::all_of(readied.cbegin(), readied.cend(),
                               [](const QString& file) { return QFileInfo::exists(file); });
        },
        std::chrono::seconds(30)))
        << "the server's configuration and the index database are written";
    // The shell cannot answer before the gate opens; on a loaded machine it may not have reached the gate
    // yet when both files are there.
    EXPECT_TRUE(test::runUntil([&] { return stillWaiting(gate); })) << "before the login shell answered";
    EXPECT_FALSE(bootstrap.services());
    QFile(gate).open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::runUntil([&] { return bootstrap.windows() != nullptr; }, std::chrono::seconds(60)));
    EXPECT_EQ(lines(log.take(), QStringLiteral("sessions are held by the tmux on the PATH")).size(), 1);
    EXPECT_FALSE(bootstrap.runner()->hostingNotice());
}

TEST(Bootstrap, TheFirstWindowOpensOnceTheTmuxCheckAndTheDatabaseHaveBegun) {
    StartupHome home;
    Bootstrap::Surroundings surroundings = home.surroundings();
    // However loaded the machine, the wait for them does not run out first.
    surroundings.launchSettledWait = std::chrono::minutes(1);
    Bootstrap bootstrap(surroundings);
    const QString configuration = home.filePath(QStringLiteral("data/Corvane/tmux.conf"));
    const QString database = home.filePath(QStringLiteral("data/Corvane/corvane.sqlite"));
    QList<bool> settled;
    bool configured = false;
    bool opening = false;
    QObject::connect(&bootstrap, &Bootstrap::launchSettled, [&](bool goesOn) {
        settled.append(goesOn);
        // Held here, start-up goes no further: the configuration and the database come only if the check
        // and the opening had begun before.
        configured = test::runUntil([&] { return QFileInfo::exists(configuration); }, std::chrono::seconds(30));
        opening = test::runUntil([&] { return QFileInfo::exists(database); }, std::chrono::seconds(30));
    });
    startUp(bootstrap);
    ASSERT_TRUE(bootstrap.windows());
    EXPECT_EQ(settled, QList<bool>{true}) << "the launch is settled once";
    EXPECT_TRUE(configured) << "the server's configuration is being written before the first window opens";
    EXPECT_TRUE(opening) << "the database's opening began before the first window opens";
}

TEST(Bootstrap, ASupportFolderThatCannotBeMadeFailsAndBuildsNothing) {
    StartupHome home;
    PrivateLogging privately;
    // The data folder is a file.
    QDir(home.filePath(QStringLiteral("data"))).removeRecursively();
    test::writeFile(home.filePath(QStringLiteral("data")), "not a folder");
    LogCapture log;
    Bootstrap bootstrap(home.surroundings());
    QSignalSpy failed(&bootstrap, &Bootstrap::failureChanged);
    startUp(bootstrap);
    ASSERT_TRUE(bootstrap.failure());
    EXPECT_EQ(bootstrap.failure()->kind(), CorvaneError::Kind::databaseUnavailable);
    const QString why = bootstrap.failure()->underlyingDescription().value_or(QString());
    EXPECT_TRUE(why.contains(home.filePath(QStringLiteral("data")))) << why.toStdString();
    EXPECT_EQ(lines(log.take(QtCriticalMsg), QStringLiteral("bootstrap failed")),
              QStringList{QStringLiteral("bootstrap failed: ") + why});
    EXPECT_FALSE(bootstrap.isIndexing());
    EXPECT_TRUE(bootstrap.indexStatus().hasSettled()) << "nothing waits for an index that will not come";
    EXPECT_FALSE(bootstrap.windows());
    EXPECT_FALSE(bootstrap.services());
    EXPECT_FALSE(bootstrap.runner());

    // Equal writes notify nobody; a later call does nothing.
    QSignalSpy indexing(&bootstrap, &Bootstrap::isIndexingChanged);
    QSignalSpy ran(&bootstrap, &Bootstrap::hasRunChanged);
    bootstrap.bindableFailure().setValue(bootstrap.failure());
    bootstrap.bindableIsIndexing().setValue(false);
    bootstrap.bindableHasRun().setValue(true);
    startUp(bootstrap);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(indexing.count(), 0);
    EXPECT_EQ(ran.count(), 0);
}

TEST(Bootstrap, AnIndexerThatCannotStartLeavesTheWindowsWithItsFailure) {
    StartupHome home;
    LogCapture log;
    auto surrounding = home.surroundings();
    surrounding.startIndexer = [](const CoreServices&) -> QCoro::Task<void> {
        throw CorvaneError::databaseUnavailable(QStringLiteral("the index is locked"));
        co_return;
    };
    Bootstrap bootstrap(surrounding);
    QSignalSpy indexing(&bootstrap, &Bootstrap::isIndexingChanged);
    startUp(bootstrap);
    ASSERT_TRUE(bootstrap.failure());
    EXPECT_EQ(bootstrap.failure()->underlyingDescription(),
              std::optional(QStringLiteral("the index is locked")));
    EXPECT_TRUE(bootstrap.services());
    ASSERT_TRUE(bootstrap.windows());
    EXPECT_EQ(bootstrap.windows()->launchFailure(), bootstrap.failure());
    EXPECT_EQ(bootstrap.windows()->model(WindowID::primary()).launchFailure(), bootstrap.failure());
    EXPECT_FALSE(bootstrap.isIndexing());
    EXPECT_EQ(indexing.count(), 2) << "true while the start was awaited, then false";
    EXPECT_EQ(bootstrap.followUpTasks(), QStringList{QString(Bootstrap::consoleTask)})
        << "the console's task, made before the indexer's start; no settle task and no machines task";
}

// One conversation of Claude Code's in the home, for the index to hold.
void writeTranscript(const StartupHome& home) {
    const QString id = QStringLiteral("6f1d2c3b-0a9e-4d8c-b7a6-5e4f3d2c1b0a");
    test::writeFile(
        home.filePath(QStringLiteral("claude/projects/-work-alpha/") + id + QStringLiteral(".jsonl")),
        QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"count the "
                       "words\"},\"timestamp\":\"2026-12-28T09:00:00Z\",\"cwd\":\"/work/alpha\","
                       "\"sessionId\":\"%1\"}\n")
            .arg(id)
            .toUtf8());
}

// What the index's writer connection runs of the log's checkpoint: the thread it runs on, and whether it has
// started and ended. Heard through SQLite's statement trace, on the thread that runs the statement.
struct CheckpointHeard {
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<QThread*> thread{nullptr};

    static int trace(unsigned type, void* context, void* statement, void* detail) {
        auto* heard = static_cast<CheckpointHeard*>(context);
        const char* sql = type == SQLITE_TRACE_STMT ? static_cast<const char*>(detail)
                                                     : sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        if (!sql || !std::strstr(sql, "wal_checkpoint")) return 0;
        if (type == SQLITE_TRACE_STMT) {
            heard->thread = QThread::currentThread();
            heard->started = true;
        } else {
            heard->ended = true;
        }
        return 0;
    }
};

// A quit empties the index's write-ahead log off the main thread before the program ends, so that closing the
// index at exit has none to remove there: after a first start's indexing it holds hundreds of megabytes. A
// reader holding the log keeps the checkpoint waiting, and meanwhile this thread runs on.
TEST(Bootstrap, AQuitEmptiesTheIndexLogOffTheMainThreadBeforeTheProgramEnds) {
    StartupHome home;
    writeTranscript(home);
    QuitGuard guard;
    int terminated = 0;
    guard.terminate = [&] { ++terminated; };
    guard.ask = [](const QString&, const QString&, const QStringList&) { return std::optional<int>(); };
    const auto heard = std::make_shared<CheckpointHeard>();
    Bootstrap bootstrap(home.surroundings());
    bootstrap.setQuitGuard(&guard);
    startUp(bootstrap);
    ASSERT_TRUE(
        test::runUntil([&] { return bootstrap.welcome().hasCountedAll(); }, std::chrono::seconds(30)));
    const QString database = bootstrap.services()->configuration().databaseURL();
    const QString log = database + QStringLiteral("-wal");
    ASSERT_GT(QFileInfo(log).size(), 0) << "the indexing wrote through the log";
    const std::shared_ptr<db::DatabasePool> pool = bootstrap.services()->database().writer();
    test::runTask(pool->onWriter([heard](SQLite::Database& connection) {
        sqlite3_trace_v2(connection.getHandle(), SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE, &CheckpointHeard::trace,
                         heard.get());
    }));
    auto reader = std::make_unique<SQLite::Database>(QFile::encodeName(database).toStdString(), SQLite::OPEN_READONLY);
    reader->exec("BEGIN");
    auto reading = std::make_unique<SQLite::Statement>(*reader, "SELECT count(*) FROM sqlite_master");
    ASSERT_TRUE(reading->executeStep());

    std::optional<qint64> whenDecided;
    QObject::connect(&guard, &QuitGuard::answered, [&](bool quitting) {
        if (quitting) whenDecided = QFileInfo(log).size();
    });
    guard.request(QuitGuard::Source::command);
    ASSERT_TRUE(test::runUntil([&] { return heard->started.load(); }, std::chrono::seconds(30)));
    EXPECT_FALSE(heard->ended) << "the checkpoint waits for the reader while the main thread runs on";
    EXPECT_NE(heard->thread.load(), QThread::currentThread());
    EXPECT_FALSE(whenDecided);
    reading.reset();
    reader->exec("COMMIT");
    reader.reset();
    ASSERT_TRUE(test::runUntil([&] { return whenDecided.has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(heard->ended);
    EXPECT_EQ(*whenDecided, 0);
    EXPECT_EQ(terminated, 1);
    test::runTask(pool->onWriter([](SQLite::Database& connection) {
        sqlite3_trace_v2(connection.getHandle(), 0, nullptr, nullptr);
    }));
}

// A count an earlier start made whole holds while the index still holds this computer's sessions, and not
// for an index made anew: the welcome then says "so far" again until this start's pass settles.
TEST(Bootstrap, AnEarlierWholeCountHoldsOnlyForTheIndexItWasMadeOver) {
    StartupHome home;
    writeTranscript(home);
    auto surrounding = home.surroundings();
    surrounding.defaultsPath = home.filePath(QStringLiteral("config/defaults.json"));
    QString database;
    {
        Bootstrap first(surrounding);
        EXPECT_FALSE(first.welcome().hasCountedAll());
        startUp(first);
        ASSERT_TRUE(
            test::runUntil([&] { return first.welcome().hasCountedAll(); }, std::chrono::seconds(30)));
        database = first.services()->configuration().databaseURL();
    }
    // Later starts whose indexer does not get to settle: what the count is before it does.
    surrounding.startIndexer = [](const CoreServices&) -> QCoro::Task<void> {
        throw CorvaneError::databaseUnavailable(QStringLiteral("held for the test"));
        co_return;
    };
    {
        Bootstrap again(surrounding);
        startUp(again);
        EXPECT_TRUE(again.welcome().hasCountedAll()) << "the same index, with the session in it";
    }
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(database + suffix);
    {
        Bootstrap anew(surrounding);
        startUp(anew);
        EXPECT_FALSE(anew.welcome().hasCountedAll()) << "an index made anew holds nothing yet";
    }
    Bootstrap after(surrounding);
    EXPECT_FALSE(after.welcome().hasCountedAll()) << "nor at the next start before its pass settles";
}

TEST(Bootstrap, GoingWhileTheLoginShellAnswersEndsItsStartQuietly) {
    StartupHome home;
    home.loginSleeps(1.5);
    auto bootstrap = std::make_unique<Bootstrap>(home.surroundings());
    bootstrap->run();
    test::runUntil([] { return false; }, std::chrono::milliseconds(200));
    bootstrap.reset();
    // The capture answers after its owner went; nothing may run against it.
    test::runUntil([] { return false; }, std::chrono::milliseconds(3500));
}

TEST(Bootstrap, ASessionLeftInTheProgramsTmuxByAnEarlierRunIsRunningAgain) {
    StartupHome home;
    const ExecutionID left;
    {
        Bootstrap earlier(home.surroundings());
        startUp(earlier);
        ASSERT_TRUE(earlier.services());
        test::runTask(earlier.services()->processes()->launch(
            LaunchSpec{.executable = QStringLiteral("/bin/sleep"),
                       .arguments = {QStringLiteral("600")},
                       .workingDirectory = home.filePath(QStringLiteral("home"))},
            ProviderID::claudeCode, left, SessionKey::launch(left)));
    }
    test::runUntil([] { return false; }, std::chrono::milliseconds(300));

    const QString asked = home.filePath(QStringLiteral("login-shell.log"));
    home.environment().set("CORVANE_TEST_LOGIN_LOG", asked);
    Bootstrap later(home.surroundings());
    startUp(later);
    ASSERT_TRUE(later.runner());
    // The viewer of the adopted session starts with the login environment start-up captured: the person's
    // shell is asked once.
    QFile log(asked);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().split('\n').count("-ilc"), 1);
    // Adopted before the windows exist, so the first window restores with it already running.
    bool found = false;
    const auto& running = later.runner()->running();
    for (auto entry = running.cbegin(); entry != running.cend(); ++entry)
        found = found || (entry.value().id() == left && later.runner()->isLive(entry.key()));
    EXPECT_TRUE(found) << "the session held in tmux is live in the runner";
}

TEST(Bootstrap, BuildTextKeepsTheValuesPresent) {
    const std::optional<QString> none;
    EXPECT_EQ(Bootstrap::buildText(none, none), none);
    EXPECT_EQ(Bootstrap::buildText(QStringLiteral("0.1.0"), none), std::optional(QStringLiteral("0.1.0")));
    EXPECT_EQ(Bootstrap::buildText(none, QStringLiteral("abc123")), std::optional(QStringLiteral("abc123")));
    EXPECT_EQ(Bootstrap::buildText(QStringLiteral("0.1.0"), QStringLiteral("abc123")),
              std::optional(QStringLiteral("0.1.0 abc123")));
    EXPECT_EQ(Bootstrap::buildText(QString(), QString()), none) << "empty texts count as absent";
}

} // namespace
} // namespace corvane
