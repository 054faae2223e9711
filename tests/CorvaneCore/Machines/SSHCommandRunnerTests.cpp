#include "CorvaneCore/Machines/SSHCommandRunner.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Machines/RemoteChannelBudget.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneModel/Concurrency/Channel.h"
#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "CallEnding.h"
#include "SharedSshd.h"
#include "support/LocalSshd.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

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
        // Back to its start: every lease given back once, only the channels given up or refused lingering.
        EXPECT_EQ(budget->used(), budget->lingering());
        EXPECT_EQ(budget->lingering(), expectedLingering);
        EXPECT_EQ(budget->waiting(), 0);
        // Its lingering channels' timers end with it.
        budget.reset();
        QCoreApplication::processEvents();
    }

    SSHCommandRunner runner(bool ownConnection = false) {
        return SSHCommandRunner(
            transport(), local,
            [this]() -> QCoro::Task<bool> { co_return answers.isEmpty() ? admits : answers.takeFirst(); },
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
    int expectedLingering = 0;
    // Answers `admits` gives before falling back on `admits`, first first.
    QList<bool> answers;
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

// Keeps what a streamed run hands over, from the reading thread.
class KeptOutput final : public CommandOutputSink {
public:
    void take(QByteArrayView bytes) override {
        std::lock_guard guard(m_lock);
        m_bytes += bytes;
    }
    QByteArray bytes() const {
        std::lock_guard guard(m_lock);
        return m_bytes;
    }

private:
    mutable std::mutex m_lock;
    QByteArray m_bytes;
};

TEST_F(SSHCommandRunnerTests, aStreamedRunHandsItsOutputOverWhileItStillRuns) {
    auto ssh = runner();
    const QString go = sshd->home() + QStringLiteral("/go");
    QFile::remove(go);
    auto sink = std::make_shared<KeptOutput>();
    const RemoteScript waiting = script(QStringLiteral(
        "printf first; while [ ! -e \"$HOME/go\" ]; do sleep 0.05; done; printf second"));
    auto running = ssh.runStreaming(waiting, 20s, 1 << 20, nullptr, sink);
    // The script waits for the file, so the first word reached the sink before the run could answer.
    ASSERT_TRUE(test::runUntil([&] { return sink->bytes().endsWith("first"); })) << sink->bytes().toStdString();
    test::writeFile(go, "");
    const RemoteRunResult answered = test::runTask(std::move(running));
    QFile::remove(go);
    EXPECT_EQ(answered.output, "firstsecond");
    EXPECT_EQ(RemoteScript::output(sink->bytes(), waiting.startMark), QByteArray("firstsecond"));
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
    expectedLingering = 2;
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

// The reason is ssh's own last line, text made at run time: its report must hold it whole and free it once
// (the sanitizers see a second free).
TEST_F(SSHCommandRunnerTests, aChannelThatEndsByItselfReportsItsLastLineOnce) {
    auto ssh = runner();
    auto channel = test::runTask(ssh.open(script(QStringLiteral("echo up; echo 'the far side went away' >&2"))));
    auto drain = [](std::shared_ptr<RemoteChannel> from) -> QCoro::Task<std::optional<RemoteError>> {
        try {
            auto stream = from->output();
            for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {}
        } catch (const RemoteError& error) {
            co_return error;
        }
        co_return std::nullopt;
    };
    const auto error = test::runTask(drain(channel));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description(), QStringLiteral("unreachable: the far side went away"));
    ASSERT_TRUE(test::runUntil([&] { return !reports.isEmpty(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], (SSHCommandRunner::Unanswered{QStringLiteral("the far side went away"), false}));
    channel.reset();
    EXPECT_TRUE(test::runUntil([&] { return budget->used() == 0; }));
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
    // The login shell dawdles before it reads its script, so that a probe times out as well.
    test::writeFile(sshd->home() + QStringLiteral("/.bashrc"), "sleep 3\n");
    auto ssh = runner();
    const RemoteError noAnswer = RemoteError::unreachable(QStringLiteral("no answer within 1 s"));
    struct Case {
        const char* name;
        QString body;
        // What `admits` answers, before the run and after it failed.
        QList<bool> admitted;
        RemoteError expected;
        bool wasProbe;
    };
    const Case cases[] = {
        {"a script, still admitted", QStringLiteral("echo hi"), {true, true}, RemoteError::timedOut(1s), false},
        {"a script, no longer admitted", QStringLiteral("echo hi"), {true, false}, noAnswer, false},
        {"a probe", QStringLiteral(" true\n"), {true}, noAnswer, true},
    };
    for (const Case& c : cases) {
        reports.clear();
        answers = c.admitted;
        const auto error = remoteErrorOf([&] { run(ssh, c.body, 1s); });
        ASSERT_TRUE(error.has_value()) << c.name;
        EXPECT_EQ(*error, c.expected) << c.name << ": " << error->description().toStdString();
        EXPECT_TRUE(answers.isEmpty()) << c.name;
        ASSERT_EQ(reports.size(), 1) << c.name;
        EXPECT_EQ(reports[0], (SSHCommandRunner::Unanswered{QStringLiteral("no answer within 1 s"), c.wasProbe}))
            << c.name;
    }
    QFile::remove(sshd->home() + QStringLiteral("/.bashrc"));
    // Each channel given up lingers.
    EXPECT_EQ(budget->lingering(), 3);
    expectedLingering = 3;

    reports.clear();
    admits = false;
    const auto refusedAtOnce = remoteErrorOf([&] { run(ssh, QStringLiteral("echo hi")); });
    ASSERT_TRUE(refusedAtOnce.has_value());
    EXPECT_EQ(*refusedAtOnce, RemoteError::notConnected());
    EXPECT_TRUE(reports.isEmpty());
}

using test::follow;

// A report that ends only once the test lets it.
QCoro::Task<void> heldReport(std::shared_ptr<Channel<int>> gate, std::shared_ptr<bool> ended) {
    auto next = gate->next();
    co_await std::move(next);
    *ended = true;
}

TEST_F(SSHCommandRunnerTests, aCallEndsByItsLimitThoughItsChannelWaitsOrItsReportDoesNotEnd) {
    // A silence whose report never ends: the caller hears of it by the call's limit all the same.
    QTemporaryDir noMaster(QStringLiteral("/tmp/cnm-XXXXXX"));
    const auto gate = std::make_shared<Channel<int>>();
    ChannelSender<int> letGo = gate->sender();
    const auto reportEnded = std::make_shared<bool>(false);
    int reported = 0;
    SSHCommandRunner silent(
        SSHTransport{sshd->sshProgram(), test::LocalSshd::host(), noMaster.path(), {}}, local, {},
        [gate, reportEnded, &reported](SSHCommandRunner::Unanswered) {
            ++reported;
            return heldReport(gate, reportEnded);
        });
    const auto reporting = follow(silent.run(script(QStringLiteral("echo hi")), 2s, 1024));
    EXPECT_TRUE(test::runUntil([&] { return reporting->ended; }, 10s)) << "still waiting for its report";
    EXPECT_LT(reporting->took, 4500ms);
    EXPECT_EQ(reported, 1);
    ASSERT_TRUE(reporting->error);
    EXPECT_EQ(reporting->error->kind(), RemoteError::Kind::unreachable);
    // The report went on without the caller, and ends when it ends.
    EXPECT_FALSE(*reportEnded);
    letGo.send(1);
    EXPECT_TRUE(test::runUntil([&] { return *reportEnded; }));

    // A channel free only late leaves the run the rest of the limit, not a whole one.
    budget->setLimit(2);
    auto ssh = runner();
    const auto first = follow(ssh.run(script(QStringLiteral("sleep 1.5")), 20s, 1024));
    const auto second = follow(ssh.run(script(QStringLiteral("sleep 1.5")), 20s, 1024));
    ASSERT_TRUE(test::runUntil([&] { return budget->held(RemoteChannelKind::script) == 2; }, 10s));
    const auto late = follow(ssh.run(script(QStringLiteral("sleep 5; echo late")), 2500ms, 1024));
    EXPECT_TRUE(test::runUntil([&] { return first->ended && second->ended && late->ended; }, 20s));
    EXPECT_FALSE(first->error);
    EXPECT_LT(late->took, 3400ms) << "the channel's wait and a whole limit more";
    ASSERT_TRUE(late->error);
    EXPECT_EQ(*late->error, RemoteError::timedOut(2500ms));
    expectedLingering = 1;
    budget->setLimit(std::nullopt);
}

TEST_F(SSHCommandRunnerTests, aFramedScriptPrintsHostileNamesByteForByte) {
    auto ssh = runner();
    QString body;
    QByteArray expected;
    for (const QByteArray& name : test::HostileNames::all()) {
        const QString text = QString::fromUtf8(name);
        if (text.toUtf8() == name) {
            body += QStringLiteral("printf '%s\\000' ") + RemoteQuoting::singleQuoted(text) + QLatin1Char('\n');
        } else {
            // Bytes that are no text reach the script only as printf's escapes.
            QString escaped;
            for (const char byte : name) escaped += QStringLiteral("\\%1").arg(static_cast<uchar>(byte), 3, 8, QLatin1Char('0'));
            body += QStringLiteral("printf '") + escaped + QStringLiteral("\\000'\n");
        }
        expected += name + '\0';
    }
    const auto answered = run(ssh, body);
    EXPECT_EQ(answered.exitStatus, 0) << answered.errorText.toStdString();
    EXPECT_EQ(answered.output, expected);
    EXPECT_FALSE(test::HostileNames::pwnedUnder(sshd->home()));
}

TEST_F(SSHCommandRunnerTests, anOwnConnectionNeedsNoMasterWhileAChannelFailsWithoutOne) {
    QTemporaryDir empty(QStringLiteral("/tmp/cnm-XXXXXX"));
    const SSHTransport masterless{sshd->sshProgram(), test::LocalSshd::host(), empty.path(), {}};
    const auto accepted = [&] { return sshd->log().count("Accepted publickey"); };
    const qsizetype before = accepted();

    SSHCommandRunner own(masterless, local, {}, {}, true, budget);
    const auto answered = run(own, QStringLiteral("printf own; exit 4"));
    EXPECT_EQ(answered.exitStatus, 4);
    EXPECT_EQ(answered.output, "own");
    EXPECT_TRUE(test::runUntil([&] { return accepted() == before + 1; }));

    SSHCommandRunner overMaster(masterless, local, [this]() -> QCoro::Task<bool> { co_return admits; },
                                [this](SSHCommandRunner::Unanswered unanswered) -> QCoro::Task<void> {
                                    reports.append(unanswered);
                                    co_return;
                                },
                                false, budget);
    const auto error = remoteErrorOf([&] { run(overMaster, QStringLiteral("echo hi")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), RemoteError::Kind::unreachable);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].reason, error->detail());
    EXPECT_EQ(accepted(), before + 1) << "no connection of its own";
}

TEST_F(SSHCommandRunnerTests, aServerThatGoesMidRunIsUnreachableAndReportedOnce) {
    test::LocalSshd going;
    ASSERT_TRUE(going.isRunning()) << going.failure().toStdString();
    ASSERT_TRUE(going.startMaster().has_value()) << going.lastError().toStdString();
    const SSHTransport goingTransport{going.sshProgram(), test::LocalSshd::host(), going.controlFolder(), {}};
    const auto reporting = [this](SSHCommandRunner::Unanswered unanswered) -> QCoro::Task<void> {
        reports.append(unanswered);
        co_return;
    };
    SSHCommandRunner ssh(goingTransport, local, {}, reporting, false, budget);
    const QString started = going.home() + QStringLiteral("/started");
    auto running = ssh.run(script(QStringLiteral("echo up; : > ") + RemoteQuoting::singleQuoted(started)
                                  + QStringLiteral("; sleep 30")),
                           60s, 1 << 20);
    ASSERT_TRUE(test::runUntil([&] { return QFile::exists(started); }, 20s));
    EXPECT_EQ(budget->held(RemoteChannelKind::script), 1);
    going.stopServer();
    const auto error = remoteErrorOf([&] { test::runTask(std::move(running)); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), RemoteError::Kind::unreachable) << error->description().toStdString();
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], (SSHCommandRunner::Unanswered{error->detail(), false}));

    // A connection of its own finds nobody listening.
    SSHCommandRunner own(goingTransport, local, {}, reporting, true, budget);
    const auto refused = remoteErrorOf([&] { run(own, QStringLiteral("true")); });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->kind(), RemoteError::Kind::unreachable);
    EXPECT_TRUE(refused->detail().contains(QStringLiteral("Connection refused"))) << refused->detail().toStdString();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1], (SSHCommandRunner::Unanswered{refused->detail(), true}));
    EXPECT_TRUE(going.stop());
}

TEST_F(SSHCommandRunnerTests, aCallOutlivesTheRunnerAndTheTaskItsCallerDropped) {
    SystemCommandRunner counted(500ms, std::make_shared<SystemCommandRunner::LiveCount>(), std::nullopt);
    auto countedLocal = std::make_shared<SystemCommandRunner>(counted);
    const QString started = sshd->home() + QStringLiteral("/dropped");
    const QString body = QStringLiteral(": > ") + RemoteQuoting::singleQuoted(started) + QStringLiteral("; sleep 0.5; printf done");

    auto ssh = std::make_shared<SSHCommandRunner>(transport(), countedLocal, nullptr, nullptr, false, budget);
    auto awaited = ssh->run(script(body), 20s, 1 << 20);
    ASSERT_TRUE(test::runUntil([&] { return QFile::exists(started); }, 20s));
    ssh.reset();
    EXPECT_EQ(test::runTask(std::move(awaited)).output, "done");
    EXPECT_EQ(budget->used(), 0);

    QFile::remove(started);
    ssh = std::make_shared<SSHCommandRunner>(transport(), countedLocal, nullptr, nullptr, false, budget);
    {
        auto dropped = ssh->run(script(body), 20s, 1 << 20);
        ASSERT_TRUE(test::runUntil([&] { return QFile::exists(started); }, 20s));
        ssh.reset();
    }
    EXPECT_EQ(budget->held(RemoteChannelKind::script), 1);
    EXPECT_TRUE(test::runUntil([&] { return budget->used() == 0; }, 20s));
    EXPECT_TRUE(test::runUntil([&] { return countedLocal->liveExecutions()->count() == 0; }));
}

// Kept last: the master goes.
TEST_F(SSHCommandRunnerTests, zzAGoneMasterIsUnreachableAndReportedOnce) {
    auto ssh = runner();
    ASSERT_EQ(::kill(*master, SIGKILL), 0);
    EXPECT_TRUE(test::LocalSshd::waitUntil([&] { return test::LocalSshd::hasEnded(*master); }, 10s));
    const auto error = remoteErrorOf([&] { run(ssh, QStringLiteral("echo hi")); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), RemoteError::Kind::unreachable);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].reason, error->detail());
    EXPECT_FALSE(test::runTask(ssh.masterAnswers()));

    // ssh that cannot be started: reported too, and its lease given back without lingering.
    SSHCommandRunner missing(SSHTransport{QStringLiteral("/nonexistent/ssh"), test::LocalSshd::host(),
                                          sshd->controlFolder(), {}},
                             local, {},
                             [this](SSHCommandRunner::Unanswered unanswered) -> QCoro::Task<void> {
                                 reports.append(unanswered);
                                 co_return;
                             },
                             false, budget);
    const auto spawn = remoteErrorOf([&] { run(missing, QStringLiteral("echo hi")); });
    ASSERT_TRUE(spawn.has_value());
    EXPECT_EQ(spawn->kind(), RemoteError::Kind::unreachable);
    EXPECT_TRUE(spawn->detail().startsWith(QStringLiteral("ssh could not be started: "))) << spawn->description().toStdString();
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1].reason, spawn->detail());
}

} // namespace
} // namespace corvane
