#include "CorvaneCore/Machines/SSHCommandRunner.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "SharedSshd.h"
#include "support/LocalSshd.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <csignal>

namespace corvane {
namespace {

using namespace std::chrono_literals;

std::optional<RemoteError> remoteErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const RemoteError& error) {
        return error;
    }
    return std::nullopt;
}

class SSHCommandRunnerTests : public test::SharedSshdTest {
protected:
    void TearDown() override {
        EXPECT_EQ(budget->used() - budget->lingering(), 0);
        // Its lingering channels' timers end with it.
        budget.reset();
        QCoreApplication::processEvents();
    }

    SSHCommandRunner runner(bool ownConnection = false) {
        return SSHCommandRunner(
            transport(), local, [this]() -> QCoro::Task<bool> { co_return admits; },
            [this](SSHCommandRunner::Unanswered unanswered) -> QCoro::Task<void> {
                reports.append(unanswered);
                co_return;
            },
            ownConnection, budget);
    }
    static RemoteScript script(const QString& body) {
        return RemoteScript{RemoteToken::make(QStringLiteral("CORVANE_")), body};
    }
    RemoteRunResult run(SSHCommandRunner& on, const QString& body, std::chrono::milliseconds timeout = 20s,
                        qint64 limit = 1 << 20) {
        return test::runTask(on.run(script(body), timeout, limit));
    }

    std::shared_ptr<SystemCommandRunner> local = std::make_shared<SystemCommandRunner>(500ms);
    std::shared_ptr<RemoteChannelBudget> budget = RemoteChannelBudget::make(std::make_shared<SystemWallClock>());
    bool admits = true;
    QList<SSHCommandRunner::Unanswered> reports;
};

TEST_F(SSHCommandRunnerTests, answersWhatTheScriptPrintsAfterItsMarkWithinTheLimit) {
    auto ssh = runner();
    test::writeFile(sshd->home() + QStringLiteral("/.bashrc"), "printf 'banner without a line feed'\n");
    const auto answered = run(ssh, QStringLiteral("printf abcde; exit 3"));
    QFile::remove(sshd->home() + QStringLiteral("/.bashrc"));
    EXPECT_EQ(answered.exitStatus, 3);
    EXPECT_EQ(answered.output, "abcde");
    EXPECT_FALSE(answered.isTruncated);

    const std::tuple<qint64, QByteArray, bool> limits[] = {{5, "abcde", false}, {4, "abcd", true}, {0, "", true}};
    for (const auto& [limit, output, truncated] : limits) {
        const auto cut = run(ssh, QStringLiteral("printf abcde"), 20s, limit);
        EXPECT_EQ(cut.output, output) << limit;
        EXPECT_EQ(cut.isTruncated, truncated) << limit;
    }
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(SSHCommandRunnerTests, aScriptThatNeverStartsIsUnreadable) {
    auto ssh = runner();
    test::writeFile(sshd->home() + QStringLiteral("/.bashrc"), "echo 'no shell today' >&2; exit 1\n");
    const auto error = remoteErrorOf([&] { run(ssh, QStringLiteral("true; echo hi")); });
    QFile::remove(sshd->home() + QStringLiteral("/.bashrc"));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(), QStringLiteral("unreadable: the script did not start (exit 1): no shell today"));
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(SSHCommandRunnerTests, status255AfterTheMarkIsAResultWhileTheMasterAnswers) {
    auto ssh = runner();
    EXPECT_EQ(run(ssh, QStringLiteral("printf x; exit 255")).exitStatus, 255);
    EXPECT_TRUE(test::runTask(ssh.masterAnswers()));

    auto own = runner(true);
    EXPECT_EQ(own.channelBudget(), nullptr);
    const auto error = remoteErrorOf([&] { run(own, QStringLiteral("exit 255")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(), QStringLiteral("unreachable: the connection ended"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], (SSHCommandRunner::Unanswered{QStringLiteral("the connection ended"), false}));
    const auto opened = remoteErrorOf([&] { test::runTask(own.open(script(QStringLiteral("true")))); });
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->description(), QStringLiteral("refused: a channel is only ever opened over the master"));
}

TEST_F(SSHCommandRunnerTests, commandsRunWithTheirWordsExactly) {
    auto ssh = runner();
    Command command{.executable = QStringLiteral("/bin/sh"),
                    .arguments = {QStringLiteral("-c"), QStringLiteral("printf '%s|' \"$_a1\"; env | grep -c '^my-var=' >&2")},
                    .environment = {{QStringLiteral("my-var"), QStringLiteral("x")},
                                    {QStringLiteral("_a1"), QStringLiteral("y")}},
                    .timeout = 20s};
    const CommandResult result = test::runTask(ssh.run(command));
    EXPECT_EQ(result.standardOutput, "y|");
    EXPECT_EQ(result.standardError, "0\n");
    EXPECT_EQ(result.exitCode, 1); // grep found none

    QStringList names = test::HostileNames::texts();
    const QString folder = sshd->home() + QStringLiteral("/") + QString::fromUtf8(test::HostileNames::hostileFolderName());
    QDir().mkpath(folder);
    Command hostile{.executable = QStringLiteral("/bin/sh"),
                    .arguments = QStringList{QStringLiteral("-c"), QStringLiteral("pwd; printf '%s\\0' \"$@\""),
                                             QStringLiteral("sh")} + names,
                    .workingDirectory = folder,
                    .timeout = 20s};
    const CommandResult echoed = test::runTask(ssh.run(hostile));
    QByteArray expected = folder.toUtf8() + "\n";
    for (const QString& name : names) expected += name.toUtf8() + '\0';
    EXPECT_EQ(echoed.standardOutput, expected);
    EXPECT_FALSE(test::HostileNames::pwnedUnder(sshd->home()));
}

TEST_F(SSHCommandRunnerTests, aRefusedChannelFailsScriptsAndAnswersProbes) {
    // Two channels held over a master of a server that allows two sessions.
    test::LocalSshd narrow({.maxSessions = 2});
    ASSERT_TRUE(narrow.isRunning()) << narrow.failure().toStdString();
    ASSERT_TRUE(narrow.startMaster().has_value()) << narrow.lastError().toStdString();
    const SSHTransport narrowTransport{narrow.sshProgram(), test::LocalSshd::host(), narrow.controlFolder(), {}};
    QList<QProcess*> holders;
    const QStringList channel = narrowTransport.channelArguments(QStringLiteral("echo up; exec sleep 30"), false);
    for (int i = 0; i < 2; ++i) {
        auto* holder = new QProcess;
        holders.append(holder);
        // A session of an earlier case may still be closing.
        const bool up = test::LocalSshd::waitUntil(
            [&] {
                holder->start(narrow.sshProgram(), channel);
                if (holder->waitForReadyRead(10000)) return true;
                holder->waitForFinished();
                return false;
            },
            20s);
        ASSERT_TRUE(up);
    }
    SSHCommandRunner ssh(narrowTransport, local, {}, {}, false, budget);
    const auto error = remoteErrorOf([&] { run(ssh, QStringLiteral("echo hi")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(),
              QStringLiteral("refused: the computer refused another channel: every one it allows is in use"));
    EXPECT_EQ(budget->lingering(), 1);
    const auto probed = run(ssh, QStringLiteral("true"));
    EXPECT_EQ(probed.exitStatus, 0);
    EXPECT_TRUE(probed.output.isEmpty());
    EXPECT_TRUE(SSHTransport::isRefusedSession(probed.errorText));
    EXPECT_TRUE(reports.isEmpty());
    for (QProcess* holder : holders) {
        holder->kill();
        holder->waitForFinished();
        delete holder;
    }
    EXPECT_TRUE(narrow.stop());
}

TEST_F(SSHCommandRunnerTests, anOpenedChannelHoldsItsLeaseUntilItEnds) {
    auto ssh = runner();
    auto channel = test::runTask(ssh.open(script(QStringLiteral("echo up; exec sleep 60"))));
    EXPECT_EQ(budget->held(RemoteChannelKind::watch), 1);
    test::runTask(channel->close());
    EXPECT_TRUE(test::runUntil([&] { return budget->used() == 0; }));
    admits = false;
    const auto refused = remoteErrorOf([&] { test::runTask(ssh.open(script(QStringLiteral("true")))); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, RemoteError::notConnected());
    EXPECT_EQ(budget->used(), 0);
}

// Counts the commands it is asked to run, and runs none.
class RecordingRunner final : public CommandRunning {
public:
    QCoro::Task<CommandResult> run(Command) override {
        ++runs;
        co_return CommandResult{};
    }
    using CommandRunning::run;
    int runs = 0;
};

TEST_F(SSHCommandRunnerTests, aDestinationSshCannotBeGivenStartsNothing) {
    auto recording = std::make_shared<RecordingRunner>();
    for (const QString& destination : {QString(), QStringLiteral("-oProxyCommand=touch PWNED"),
                                       QStringLiteral("box\x1b"), QStringLiteral("box name")}) {
        SSHCommandRunner ssh(SSHTransport{sshd->sshProgram(), destination, sshd->controlFolder(), {}}, recording, {}, {},
                             false, budget);
        const auto error = remoteErrorOf([&] { run(ssh, QStringLiteral("echo hi")); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->description(), QStringLiteral("refused: the destination cannot be given to ssh"));
        EXPECT_TRUE(remoteErrorOf([&] { test::runTask(ssh.open(script(QStringLiteral("true")))); }).has_value());
    }
    EXPECT_EQ(recording->runs, 0);
    EXPECT_EQ(budget->used(), 0);
    // A command whose words cannot be carried is refused before a channel is leased.
    SSHCommandRunner ssh(transport(), recording, {}, {}, false, budget);
    const auto refused = remoteErrorOf([&] {
        test::runTask(ssh.run(Command{.executable = QStringLiteral("/bin/cat"), .timeout = 5s,
                                      .standardInput = QByteArray("\xff\xfe", 2)}));
    });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), RemoteError::Kind::refused);
    EXPECT_EQ(recording->runs, 0);
}

TEST_F(SSHCommandRunnerTests, lastLinesAndReasons) {
    EXPECT_EQ(SSHCommandRunner::lastLine(QStringLiteral("a\n  b  \n\n   \n")), QStringLiteral("b"));
    EXPECT_EQ(SSHCommandRunner::lastLine(QStringLiteral("a\r\nb\u2028 \t")), QStringLiteral("b"));
    EXPECT_EQ(SSHCommandRunner::lastLine(QString()), std::nullopt);
    EXPECT_EQ(SSHCommandRunner::lastLine(QStringLiteral(" \n\t\n")), std::nullopt);
    EXPECT_EQ(SSHCommandRunner::reason(std::make_exception_ptr(SystemError(QStringLiteral("spawn"), std::nullopt, 2,
                                                                           QStringLiteral("No such file"))),
                                       20s),
              QStringLiteral("ssh could not be started: No such file"));
    EXPECT_EQ(SSHCommandRunner::reason(std::make_exception_ptr(SystemError(QStringLiteral("run"), std::nullopt, 0,
                                                                           QStringLiteral("timed out"))),
                                       20s),
              QStringLiteral("no answer within 20 s"));
}

TEST_F(SSHCommandRunnerTests, timeOutsAreTimedOutWhileAdmittedAndUnreachableOtherwise) {
    auto ssh = runner();
    const auto timedOut = remoteErrorOf([&] { run(ssh, QStringLiteral("sleep 3"), 1s); });
    ASSERT_TRUE(timedOut.has_value());
    EXPECT_EQ(*timedOut, RemoteError::timedOut(1s));
    EXPECT_EQ(budget->lingering(), 1);

    const auto probe = remoteErrorOf([&] { run(ssh, QStringLiteral(" true\n"), 0ms); });
    if (probe) EXPECT_EQ(probe->kind(), RemoteError::Kind::unreachable);

    admits = false;
    const auto refusedAtOnce = remoteErrorOf([&] { run(ssh, QStringLiteral("echo hi")); });
    ASSERT_TRUE(refusedAtOnce.has_value());
    EXPECT_EQ(*refusedAtOnce, RemoteError::notConnected());
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports[0].reason, QStringLiteral("no answer within 1 s"));
}

// Kept last: the master goes.
TEST_F(SSHCommandRunnerTests, zzAGoneMasterIsUnreachableAndReportedOnce) {
    auto ssh = runner();
    ASSERT_EQ(::kill(*master, SIGKILL), 0);
    EXPECT_TRUE(test::LocalSshd::waitUntil([&] { return ::kill(*master, 0) != 0; }, 10s));
    const auto error = remoteErrorOf([&] { run(ssh, QStringLiteral("echo hi")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), RemoteError::Kind::unreachable);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].reason, error->detail());
    EXPECT_FALSE(test::runTask(ssh.masterAnswers()));

    SSHCommandRunner missing(SSHTransport{QStringLiteral("/nonexistent/ssh"), test::LocalSshd::host(),
                                          sshd->controlFolder(), {}},
                             local, {}, {}, false, budget);
    const auto spawn = remoteErrorOf([&] { run(missing, QStringLiteral("echo hi")); });
    ASSERT_TRUE(spawn.has_value());
    EXPECT_TRUE(spawn->detail().startsWith(QStringLiteral("ssh could not be started: "))) << spawn->description().toStdString();
}

} // namespace
} // namespace corvane
