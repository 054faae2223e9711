#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemError.h"

#include "ProcessAtPid.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <thread>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runTask;

namespace {

Command shellCommand(const QString& script, std::chrono::nanoseconds timeout = 20s,
                     qint64 outputLimit = Command::defaultOutputLimit,
                     std::optional<QByteArray> input = std::nullopt,
                     std::shared_ptr<OutputPace> outputPace = nullptr,
                     std::shared_ptr<OutputPace> inputPace = nullptr) {
    return Command{.executable = QStringLiteral("/bin/sh"),
                   .arguments = {QStringLiteral("-c"), script},
                   .timeout = timeout,
                   .outputLimit = outputLimit,
                   .standardInput = std::move(input),
                   .outputPace = std::move(outputPace),
                   .inputPace = std::move(inputPace)};
}

SystemCommandRunner runner() {
    return SystemCommandRunner(500ms);
}

SystemError expectSystemError(QCoro::Task<CommandResult> task) {
    try {
        runTask(std::move(task));
    } catch (const SystemError& error) {
        return error;
    }
    ADD_FAILURE() << "expected a SystemError";
    return SystemError(QString(), std::nullopt, 0);
}

bool processExists(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

pid_t readPid(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
}

const char* const onATerminalVariable = "CORVANE_RUNNER_ON_A_TERMINAL";

// Writes `pieces` pieces of a mebibyte; notes how the writing ended.
class CountedFeed final : public CommandInputFeed {
public:
    explicit CountedFeed(int pieces, std::chrono::milliseconds stall = 20s)
        : m_pieces(pieces)
        , m_stall(stall) {}
    bool feed(const std::function<bool(QByteArrayView)>& write) override {
        const QByteArray piece(1 << 20, 'f');
        for (int i = 0; i < m_pieces; ++i)
            if (!write(piece)) return true;
        complete = true;
        return true;
    }
    void stop() override { stopped = true; }
    std::chrono::milliseconds stallLimit() const override { return m_stall; }

    std::atomic<bool> complete = false;
    std::atomic<bool> stopped = false;

private:
    int m_pieces;
    std::chrono::milliseconds m_stall;
};

} // namespace

TEST(SystemCommandRunner, AnswersOutputErrorsAndExitCode) {
    const CommandResult result = runTask(runner().run(shellCommand("printf out; printf err >&2; exit 3")));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, "out");
    EXPECT_EQ(result.standardError, "err");
    EXPECT_FALSE(result.isTruncated);
    ASSERT_TRUE(result.cpuTime.has_value());
    EXPECT_TRUE(result.outputSpan.has_value());
}

TEST(SystemCommandRunner, StandardInputIsTheNullDeviceOrTheGivenBytes) {
    struct Case {
        std::optional<QByteArray> input;
        QByteArray expected;
    };
    const QList<Case> cases{{std::nullopt, "0\n"},
                            {QByteArray(), "0\n"},
                            {QByteArray("abc"), "3\n"},
                            {QByteArray(300000, 'z'), "300000\n"}};
    for (const Case& c : cases) {
        const CommandResult result = runTask(
            runner().run(shellCommand("wc -c | tr -d ' '", 20s, Command::defaultOutputLimit, c.input)));
        EXPECT_EQ(result.standardOutput, c.expected);
    }
}

TEST(SystemCommandRunner, AFeedWritesAfterTheGivenBytesAndAStalledOneEndsTheRun) {
    auto feed = std::make_shared<CountedFeed>(64);
    Command command = shellCommand("head -c 3 >/dev/null; wc -c | tr -d ' '", 60s, Command::defaultOutputLimit, "abc");
    command.inputFeed = feed;
    EXPECT_EQ(runTask(runner().run(command), 90s).standardOutput, "67108864\n");
    EXPECT_TRUE(feed->complete);
    EXPECT_TRUE(feed->stopped);

    // A child that reads nothing: the writes wait for the stall limit, then the run ends as timed out, long before
    // its deadline.
    auto stalled = std::make_shared<CountedFeed>(64, 1s);
    command = shellCommand("sleep 60", 60s);
    command.inputFeed = stalled;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(expectSystemError(runner().run(command)).message(), QStringLiteral("timed out"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_FALSE(stalled->complete);

    // A child that ends early takes no more.
    auto refused = std::make_shared<CountedFeed>(64);
    command = shellCommand("head -c 10 >/dev/null", 60s);
    command.inputFeed = refused;
    EXPECT_EQ(runTask(runner().run(command), 90s).exitCode, 0);
    EXPECT_TRUE(test::runUntil([&] { return refused->stopped.load(); }));
    EXPECT_FALSE(refused->complete);
}

TEST(SystemCommandRunner, KeepsTheFirstBytesUpToTheLimitOfEachStream) {
    const CommandResult output =
        runTask(runner().run(shellCommand("head -c 100000 /dev/zero; exit 4", 20s, 1000)));
    EXPECT_EQ(output.standardOutput.size(), 1000);
    EXPECT_TRUE(output.isTruncated);
    EXPECT_EQ(output.exitCode, 4);

    const CommandResult errors = runTask(runner().run(shellCommand("printf 12345 >&2; printf ok", 20s, 3)));
    EXPECT_EQ(errors.standardError, "123");
    EXPECT_EQ(errors.standardOutput, "ok");
    EXPECT_TRUE(errors.isTruncated);
}

TEST(SystemCommandRunner, ASignalledChildAnswers128PlusTheSignal) {
    EXPECT_EQ(runTask(runner().run(shellCommand("kill -KILL $$"))).exitCode, 137);
}

TEST(SystemCommandRunner, AMissingProgramOrFolderFailsToSpawn) {
    Command missing(QStringLiteral("/nonexistent/tool"), {}, std::nullopt, {}, 5s, 1000, false, std::nullopt,
                    nullptr, nullptr);
    const SystemError error = expectSystemError(runner().run(missing));
    EXPECT_EQ(error.operation(), "spawn");
    EXPECT_EQ(error.path(), QStringLiteral("/nonexistent/tool"));
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_TRUE(error.isNotFound());

    Command elsewhere = shellCommand("true");
    elsewhere.workingDirectory = QStringLiteral("/nonexistent/folder");
    EXPECT_EQ(expectSystemError(runner().run(elsewhere)).code(), ENOENT);
}

TEST(SystemCommandRunner, RunsInTheFolderWithTheGivenEnvironment) {
    QTemporaryDir folder;
    Command command(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"), QStringLiteral("pwd; echo \"$ONLY\"; echo \"${HOME:-none}\"")},
                    folder.path(), {{QStringLiteral("ONLY"), QStringLiteral("this")}}, 5s, 1000, false,
                    std::nullopt, nullptr, nullptr);
    const CommandResult result = runTask(runner().run(command));
    EXPECT_EQ(result.outputText(), QDir(folder.path()).canonicalPath() + "\nthis\nnone\n");
}

TEST(SystemCommandRunner, ChildGetsOnlyTheStandardDescriptorsInItsOwnSession) {
    const CommandResult result = runTask(
        runner().run(shellCommand("ls /proc/self/fd | tr '\\n' ' '; echo; ps -o pgid=,sid= -p $$ | "
                                  "awk '{ print $1, $2 }'; echo $$ $$; grep SigIgn /proc/self/status")));
    const QStringList lines = result.outputText().split(u'\n');
    ASSERT_GE(lines.size(), 4);
    for (const QString& fd : lines[0].split(u' ', Qt::SkipEmptyParts))
        EXPECT_LE(fd.toInt(), 3) << qPrintable(lines[0]);
    EXPECT_EQ(lines[1], lines[2]) << "the child leads a process group and a session of its own";
    // The C library keeps its own two real-time signals ignored in a spawned child; the others are default.
    ASSERT_TRUE(lines[3].startsWith(QStringLiteral("SigIgn:\t"))) << qPrintable(lines[3]);
    EXPECT_EQ(lines[3].mid(8).toULongLong(nullptr, 16) & 0x7FFFFFFFULL, 0ULL) << qPrintable(lines[3]);
}

TEST(SystemCommandRunner, ADeadlineEndsTheWholeGroupEvenWhenSIGTERMIsIgnored) {
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("grandchild"));
    const auto start = std::chrono::steady_clock::now();
    const SystemError error = expectSystemError(runner().run(shellCommand(
        QStringLiteral("trap '' TERM; (trap '' TERM; sleep 30) & echo $! > %1; while :; do sleep 0.1; done")
            .arg(pidFile),
        300ms)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error,
              SystemError(QStringLiteral("run"), QStringLiteral("/bin/sh"), 0, QStringLiteral("timed out")));
    EXPECT_GE(elapsed, 2s) << "SIGKILL comes two seconds after SIGTERM";
    EXPECT_LT(elapsed, 4s);
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t grandchild = file.readAll().trimmed().toInt();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(test::runUntil([&] { return !processExists(grandchild); })) << "the group was killed";
}

TEST(SystemCommandRunner, AChildThatExitsOnSIGTERMAtTheDeadlineStillFails) {
    const SystemError error = expectSystemError(runner().run(shellCommand("sleep 30", 200ms)));
    EXPECT_EQ(error.message(), QStringLiteral("timed out"));
}

TEST(SystemCommandRunner, AGrandchildHoldingThePipesDelaysTheAnswerOnlyByTheDrainGrace) {
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result =
        runTask(runner().run(shellCommand("echo before; (sleep 3; echo late) & exit 0")));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "before\n");
    EXPECT_GE(elapsed, 450ms);
    EXPECT_LT(elapsed, 2s);
}

TEST(SystemCommandRunner, CancellingEndsTheGroupAndFailsWithCancelled) {
    CancellationSource source;
    auto running = runner().run(shellCommand("sleep 30"), source.token());
    QTimer::singleShot(200, [&] { source.cancel(); });
    const SystemError error = expectSystemError(std::move(running));
    EXPECT_EQ(error.operation(), "run");
    EXPECT_EQ(error.message(), QStringLiteral("cancelled"));
}

TEST(SystemCommandRunner, CancellingAfterTheExitChangesNothing) {
    CancellationSource source;
    const CommandResult result = runTask(runner().run(shellCommand("echo done"), source.token()));
    source.cancel();
    EXPECT_EQ(result.standardOutput, "done\n");
}

TEST(SystemCommandRunner, CountsLiveExecutionsAndReleasesThem) {
    auto live = std::make_shared<SystemCommandRunner::LiveCount>();
    SystemCommandRunner counted(500ms, live, std::nullopt);
    runTask(counted.run(shellCommand("true")));
    EXPECT_TRUE(test::runUntil([&] { return live->count() == 0; })) << live->count();
}

TEST(SystemCommandRunner, PacedOutputArrivesAtTheRateAfterTheAllowance) {
    auto pace = std::make_shared<OutputPace>(100000.0, 4096);
    // Held reads leave the child blocked on a full pipe, so 200 KB at 100,000 bytes per second take
    // well over a second to come through although the child writes them at once.
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result = runTask(runner().run(shellCommand(
        "head -c 200000 /dev/zero; sleep 2.5", 20s, Command::defaultOutputLimit, std::nullopt, pace)));
    EXPECT_EQ(result.standardOutput.size(), 200000);
    ASSERT_TRUE(result.outputSpan.has_value());
    EXPECT_GE(*result.outputSpan, 1s);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
    EXPECT_FALSE(pace->unpacedHead().has_value()) << "a pace with a rate notes nothing as unpaced";
}

TEST(SystemCommandRunner, UnpacedOutputIsNotedOnThePace) {
    auto pace = std::make_shared<OutputPace>(std::nullopt, 0);
    const CommandResult result = runTask(
        runner().run(shellCommand("printf abc", 20s, Command::defaultOutputLimit, std::nullopt, pace)));
    EXPECT_EQ(result.standardOutput, "abc");
    ASSERT_TRUE(pace->unpacedHead().has_value());
    EXPECT_EQ(pace->unpacedHead()->bytes, 3);
}

TEST(SystemCommandRunner, PacedInputIsWrittenAtTheRate) {
    auto pace = std::make_shared<OutputPace>(100000.0, 0);
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result = runTask(runner().run(shellCommand(
        "wc -c | tr -d ' '", 20s, Command::defaultOutputLimit, QByteArray(50000, 'i'), nullptr, pace)));
    EXPECT_EQ(result.standardOutput, "50000\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
}

TEST(SystemCommandRunner, TheLateGroupKillNeverReachesAStrangerAtTheLeadersNumber) {
    if (!test::ProcessAtPid::canSteer()) GTEST_SKIP() << "the next pid cannot be chosen here (needs root)";
    QTemporaryDir folder;
    const QString pidFile = folder.filePath(QStringLiteral("leader"));
    auto live = std::make_shared<SystemCommandRunner::LiveCount>();
    SystemCommandRunner counted(500ms, live, std::nullopt);
    // The leader and its group end on SIGTERM, so the answer comes at once; the SIGKILL of the group is
    // still due two seconds after the deadline.
    const auto start = std::chrono::steady_clock::now();
    const SystemError error = expectSystemError(
        counted.run(shellCommand(QStringLiteral("echo $$ > %1; exec sleep 30").arg(pidFile), 200ms)));
    EXPECT_EQ(error.message(), QStringLiteral("timed out"));
    const pid_t leader = readPid(pidFile);
    ASSERT_GT(leader, 0);
    ASSERT_LT(std::chrono::steady_clock::now() - start, 1200ms);

    // A stranger that takes the leader's pid leads a group of that number.
    test::ProcessAtPid stranger(leader, 600ms);
    ASSERT_TRUE(test::runUntil([&] { return live->count() == 0; })) << "the execution ended after its kill";
    if (stranger.pid() != 0) {
        EXPECT_TRUE(stranger.isAlive()) << "the group kill reached a stranger";
    } else {
        // Whatever was held for the kill was reaped after it.
        EXPECT_NE(::waitpid(leader, nullptr, WNOHANG), leader);
    }
}

// Runs only as the child of the next test, on a terminal of its own in its foreground group.
TEST(SystemCommandRunner, InteractiveShellOnATerminalChild) {
    if (qEnvironmentVariableIsEmpty(onATerminalVariable)) GTEST_SKIP() << "runs only under the test below";
    const int terminal = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    ASSERT_GE(terminal, 0) << "no controlling terminal";
    EXPECT_EQ(::tcgetpgrp(terminal), ::getpgrp()) << "not in the terminal's foreground";
    ::close(terminal);

    test::TemporaryHome home;
    const Command command{.executable = QStringLiteral("/bin/bash"),
                          .arguments = {QStringLiteral("-ilc"), QStringLiteral("echo \"flags:$-\"")},
                          .environment = {{QStringLiteral("HOME"), home.path()}},
                          .timeout = 10s};
    const CommandResult result = runTask(runner().run(command));
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
    EXPECT_TRUE(result.outputText().contains(QRegularExpression(QStringLiteral("flags:\\S*i"))))
        << qPrintable(result.outputText());
}

TEST(SystemCommandRunner, AnInteractiveLoginShellRunsUnderTheTerminalTheProgramWasStartedFrom) {
    // script(1) gives the test program a terminal; the runner's child must not be a background job of it.
    const QString self = QCoreApplication::applicationFilePath();
    ASSERT_FALSE(self.contains(u'\''));
    const Command command{
        .executable = QStringLiteral("/usr/bin/script"),
        .arguments =
            {QStringLiteral("-qec"),
             QStringLiteral(
                 "'%1' --gtest_color=no --gtest_filter=SystemCommandRunner.InteractiveShellOnATerminalChild")
                 .arg(self),
             QStringLiteral("/dev/null")},
        .environment = {{QString::fromLatin1(onATerminalVariable), QStringLiteral("1")},
                        {QStringLiteral("SHELL"), QStringLiteral("/bin/sh")}},
        .timeout = 60s};
    const CommandResult result = runTask(runner().run(command), 90s);
    EXPECT_EQ(result.exitCode, 0) << qPrintable(result.outputText());
    EXPECT_TRUE(result.outputText().contains(QStringLiteral("[  PASSED  ] 1 test")))
        << qPrintable(result.outputText());
}
