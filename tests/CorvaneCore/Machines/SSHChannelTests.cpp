#include "CorvaneCore/Machines/SSHChannel.h"

#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/RemoteQuoting.h"
#include "support/Coroutines.h"
#include "SharedSshd.h"
#include "support/LocalSshd.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace corvane {
namespace {

using namespace std::chrono_literals;

struct Drained {
    QByteArray bytes;
    std::optional<RemoteError> error;
};

QCoro::Task<Drained> drain(std::shared_ptr<SSHChannel> channel) {
    Drained drained;
    try {
        auto stream = channel->output();
        for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) drained.bytes += *it;
    } catch (const RemoteError& error) {
        drained.error = error;
    }
    co_return drained;
}

// Threads of this process named as the channels' queues are.
int channelQueues() {
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile name(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "ssh channel") ++count;
    }
    return count;
}

int openDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size()); }

class SSHChannelTests : public test::SharedSshdTest {
protected:
    std::shared_ptr<SSHChannel> open(const QString& body, int* ends = nullptr, bool* refused = nullptr) {
        return std::make_shared<SSHChannel>(
            transport(), RemoteScript{QStringLiteral("CORVANE_MARK"), body},
            [this](QString reason) -> QCoro::Task<void> {
                unreachable.append(reason);
                co_return;
            },
            [ends, refused](bool wasRefused) {
                if (ends) ++*ends;
                if (refused) *refused = wasRefused;
            });
    }

    QStringList unreachable;
};

TEST_F(SSHChannelTests, onlyWhatFollowsTheMarkArrivesAndAnEndByItselfIsUnreachable) {
    test::writeFile(sshd->home() + QStringLiteral("/.bashrc"), "printf 'noise without a line feed'\n");
    int ends = 0;
    auto channel = open(QStringLiteral("printf 'one\\n'; sleep 0.2; printf 'two'"), &ends);
    const Drained drained = test::runTask(drain(channel));
    QFile::remove(sshd->home() + QStringLiteral("/.bashrc"));
    EXPECT_EQ(drained.bytes, "one\ntwo");
    ASSERT_TRUE(drained.error.has_value());
    EXPECT_EQ(drained.error->description(), QStringLiteral("unreachable: the channel ended"));
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(test::runUntil([&] { return unreachable.size() == 1; }));
    EXPECT_EQ(unreachable.value(0), QStringLiteral("the channel ended"));
}

TEST_F(SSHChannelTests, aShellThatNeverPrintsTheMarkIsUnreadable) {
    test::writeFile(sshd->home() + QStringLiteral("/.bashrc"), "echo 'not today' >&2; exit 1\n");
    auto channel = open(QStringLiteral("echo hi"));
    const Drained drained = test::runTask(drain(channel));
    QFile::remove(sshd->home() + QStringLiteral("/.bashrc"));
    EXPECT_TRUE(drained.bytes.isEmpty());
    ASSERT_TRUE(drained.error.has_value());
    EXPECT_EQ(drained.error->description(),
              QStringLiteral("unreadable: the start mark never came (exit 1): not today"));
    EXPECT_TRUE(unreachable.isEmpty());
}

TEST_F(SSHChannelTests, aChannelBeyondTheSessionLimitIsRefused) {
    test::LocalSshd narrow({.maxSessions = 2});
    ASSERT_TRUE(narrow.isRunning()) << narrow.failure().toStdString();
    ASSERT_TRUE(narrow.startMaster().has_value()) << narrow.lastError().toStdString();
    const SSHTransport transport{narrow.sshProgram(), test::LocalSshd::host(), narrow.controlFolder(), {}};
    const auto holding = [&](bool* refused) {
        return std::make_shared<SSHChannel>(
            transport, RemoteScript{QStringLiteral("CORVANE_MARK"), QStringLiteral("echo up; exec sleep 60")},
            [](QString) -> QCoro::Task<void> { co_return; }, [refused](bool was) { *refused = was; });
    };
    bool firstRefused = true, secondRefused = true, thirdRefused = false;
    auto first = holding(&firstRefused);
    auto second = holding(&secondRefused);
    // Both hold their sessions once they have printed.
    auto firstStream = first->output();
    auto secondStream = second->output();
    auto firstChunk = [](QCoro::AsyncGenerator<QByteArray>& stream) -> QCoro::Task<QByteArray> {
        auto it = co_await stream.begin();
        co_return it == stream.end() ? QByteArray() : *it;
    };
    EXPECT_EQ(test::runTask(firstChunk(firstStream)), "up\n");
    EXPECT_EQ(test::runTask(firstChunk(secondStream)), "up\n");
    auto third = holding(&thirdRefused);
    const Drained refusedDrain = test::runTask(drain(third));
    ASSERT_TRUE(refusedDrain.error.has_value());
    EXPECT_EQ(refusedDrain.error->description(),
              QStringLiteral("refused: the computer refused another channel: every one it allows is in use"));
    EXPECT_TRUE(thirdRefused);
    test::runTask(first->close());
    test::runTask(second->close());
    EXPECT_FALSE(firstRefused || secondRefused);
    EXPECT_TRUE(narrow.stop());
}

TEST_F(SSHChannelTests, closingEndsTheStreamWithoutError) {
    int firstEnds = 0, secondEnds = 0;
    bool refused = true;
    auto first = open(QStringLiteral("echo up; exec sleep 60"), &firstEnds, &refused);
    auto second = open(QStringLiteral("echo up; exec sleep 60"), &secondEnds);
    ASSERT_TRUE(test::runUntil([&] { return QFile::exists(QStringLiteral("/proc/%1").arg(first->pid())); }));
    const int before = openDescriptors();
    test::runTask(first->close());
    EXPECT_EQ(firstEnds, 1);
    EXPECT_FALSE(refused);
    const Drained closed = test::runTask(drain(first));
    EXPECT_FALSE(closed.error.has_value());
    test::runTask(first->close());
    EXPECT_EQ(firstEnds, 1);

    QElapsedTimer timer;
    timer.start();
    test::runTask(second->close());
    EXPECT_EQ(secondEnds, 1);
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_LE(openDescriptors(), before);
    EXPECT_TRUE(unreachable.isEmpty());
}

// A local program that ignores SIGTERM: the kill follows two seconds later.
TEST_F(SSHChannelTests, aProcessThatIgnoresTermIsKilledTwoSecondsLater) {
    QTemporaryDir folder;
    const QString stubborn = folder.filePath(QStringLiteral("ssh"));
    test::writeFile(stubborn, "#!/bin/sh\ntrap '' TERM\necho CORVANE_MARK\nwhile :; do sleep 1; done\n");
    QFile::setPermissions(stubborn, QFile::ReadOwner | QFile::ExeOwner);
    int ends = 0;
    auto channel = std::make_shared<SSHChannel>(
        SSHTransport{stubborn, test::LocalSshd::host(), sshd->controlFolder(), {}},
        RemoteScript{QStringLiteral("CORVANE_MARK"), QStringLiteral("true")},
        [](QString) -> QCoro::Task<void> { co_return; }, [&](bool) { ++ends; });
    QThread::msleep(200);
    QElapsedTimer timer;
    timer.start();
    test::runTask(channel->close());
    EXPECT_GE(timer.elapsed(), 1900);
    EXPECT_EQ(ends, 1);
    const Drained drained = test::runTask(drain(channel));
    EXPECT_FALSE(drained.error.has_value());
}

TEST_F(SSHChannelTests, aLongErrorOutputKeepsItsTrueLastLine) {
    auto channel = open(QStringLiteral(
        "i=0; while [ $i -lt 1500 ]; do echo \"noise line $i\" >&2; i=$((i+1)); done; echo 'the true last line' >&2"));
    const Drained drained = test::runTask(drain(channel));
    ASSERT_TRUE(drained.error.has_value());
    EXPECT_EQ(drained.error->description(), QStringLiteral("unreachable: the true last line"));
    // The report comes after the stream's end, and calls into this fixture.
    EXPECT_TRUE(test::runUntil([&] { return unreachable.size() == 1; }));
}

TEST_F(SSHChannelTests, withoutAMasterTheChannelFailsAtOnceAndConnectsNowhere) {
    QTemporaryDir empty(QStringLiteral("/tmp/cnm-XXXXXX"));
    const qsizetype accepted = sshd->log().count("Accepted");
    auto channel = std::make_shared<SSHChannel>(
        SSHTransport{sshd->sshProgram(), test::LocalSshd::host(), empty.path(), {}},
        RemoteScript{QStringLiteral("CORVANE_MARK"), QStringLiteral("echo hi")},
        [](QString) -> QCoro::Task<void> { co_return; }, [](bool) {});
    const Drained drained = test::runTask(drain(channel), 10s);
    ASSERT_TRUE(drained.error.has_value());
    EXPECT_EQ(drained.error->kind(), RemoteError::Kind::unreachable);
    EXPECT_EQ(sshd->log().count("Accepted"), accepted);
}

TEST_F(SSHChannelTests, aDroppedChannelIsSignalledAndReapedAndLeavesNothing) {
    // The channels of earlier cases are gone first.
    ASSERT_TRUE(test::runUntil([&] { return channelQueues() == 0; }));
    const int descriptors = openDescriptors();
    auto channel = open(QStringLiteral("echo up; exec sleep 60"));
    const pid_t pid = channel->pid();
    EXPECT_TRUE(test::runUntil([&] { return channelQueues() == 1; }));
    channel.reset();
    EXPECT_TRUE(test::runUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 10s));
    EXPECT_TRUE(test::runUntil([&] { return openDescriptors() <= descriptors; }));
    EXPECT_TRUE(test::runUntil([&] { return channelQueues() == 0; })) << "the channel's queue is gone";
}

// 64 MiB that the consumer only starts to read once ssh has ended: the pipes never waited for it.
TEST_F(SSHChannelTests, aSlowConsumerGetsALargeStreamWhole) {
    const QString file = sshd->home() + QStringLiteral("/large.bin");
    QByteArray content;
    content.reserve(64 << 20);
    for (int block = 0; content.size() < (64 << 20); ++block)
        content += QByteArray::number(block).leftJustified(4096, static_cast<char>('a' + block % 26));
    content.truncate(64 << 20);
    test::writeFile(file, content);
    auto channel = open(QStringLiteral("exec cat ") + RemoteQuoting::singleQuoted(file));
    const pid_t pid = channel->pid();
    ASSERT_TRUE(test::runUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }, 60s));
    auto slowly = [](std::shared_ptr<SSHChannel> from) -> QCoro::Task<Drained> {
        Drained drained;
        try {
            auto stream = from->output();
            for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it) {
                drained.bytes += *it;
                QThread::usleep(200);
            }
        } catch (const RemoteError& error) {
            drained.error = error;
        }
        co_return drained;
    };
    const Drained drained = test::runTask(slowly(channel), 120s);
    QFile::remove(file);
    EXPECT_EQ(drained.bytes.size(), content.size());
    EXPECT_TRUE(drained.bytes == content);
    ASSERT_TRUE(drained.error.has_value());
    EXPECT_EQ(drained.error->detail(), QStringLiteral("the channel ended"));
    // The report comes after the stream's end, and calls into this fixture.
    EXPECT_TRUE(test::runUntil([&] { return unreachable.size() == 1; }));
}

// Local stand-ins for ssh, for orders the real one does not give.
TEST_F(SSHChannelTests, aMarkSplitBetweenReadsAndAChildLeftOnThePipes) {
    QTemporaryDir folder;
    const QString sleeperPid = folder.filePath(QStringLiteral("sleeper"));
    struct Case {
        const char* name;
        QByteArray program;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"the mark split between two reads", "#!/bin/sh\nprintf 'noise CORVANE_MA'; sleep 0.3; printf 'RK\\nafter'\n",
         "after"},
        // A child that inherited the output pipes keeps them open long after ssh ended.
        {"a wrapper leaving a child on the pipes",
         "#!/bin/sh\nsleep 60 &\necho $! > " + sleeperPid.toUtf8() + "\nexec " + sshd->sshProgram().toUtf8()
             + " \"$@\"\n",
         "up\n"},
    };
    for (const Case& c : cases) {
        const QString program = folder.filePath(QStringLiteral("ssh"));
        QFile::remove(program);
        test::writeFile(program, c.program);
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner);
        auto channel = std::make_shared<SSHChannel>(
            SSHTransport{program, test::LocalSshd::host(), sshd->controlFolder(), {}},
            RemoteScript{QStringLiteral("CORVANE_MARK"), QStringLiteral("echo up")},
            [](QString) -> QCoro::Task<void> { co_return; }, [](bool) {});
        const Drained drained = test::runTask(drain(channel), 30s);
        EXPECT_EQ(drained.bytes, c.bytes) << c.name;
        ASSERT_TRUE(drained.error.has_value()) << c.name;
        EXPECT_EQ(drained.error->description(), QStringLiteral("unreachable: the channel ended")) << c.name;
    }
    QFile pidFile(sleeperPid);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t sleeper = static_cast<pid_t>(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(::kill(sleeper, 0), 0) << "the channel ended before the pipes did";
    ::kill(sleeper, SIGKILL);
}

// Kept last: the suite's master goes.
// The program's half of the test below, run in a process of its own: opens a channel whose loop prints its
// marker over the suite's master, says so once the loop runs, and waits to be killed.
TEST(SSHChannelProgram, DISABLED_OpensALoopAndWaitsToBeKilled) {
    const QString marker = qEnvironmentVariable("CORVANE_TEST_LOOP");
    if (marker.isEmpty()) GTEST_SKIP() << "run by aChannelAndTheLoopItFeedsEndWithTheProgramThatOpenedIt";
    const SSHTransport over{qEnvironmentVariable("CORVANE_TEST_SSH"), test::LocalSshd::host(),
                            qEnvironmentVariable("CORVANE_TEST_CONTROL"), {}};
    auto channel = std::make_shared<SSHChannel>(
        over,
        RemoteScript{QStringLiteral("CORVANE_MARK"),
                     QStringLiteral("exec sh -c 'while :; do echo tick; sleep 0.2; done' %1").arg(marker)},
        [](QString) -> QCoro::Task<void> { co_return; }, [](bool) {});
    auto stream = channel->output();
    auto firstChunk = [](QCoro::AsyncGenerator<QByteArray>& from) -> QCoro::Task<QByteArray> {
        auto it = co_await from.begin();
        co_return it == from.end() ? QByteArray() : *it;
    };
    ASSERT_FALSE(test::runTask(firstChunk(stream), 20s).isEmpty());
    std::printf("looping\n");
    std::fflush(stdout);
    test::runUntil([] { return false; }, 60s);
}

// A program that dies without a word (a crash) leaves no channel here and no loop there: the loop writes on,
// its ssh here fails to hand it on and ends, and the next write there ends the loop.
TEST_F(SSHChannelTests, aChannelAndTheLoopItFeedsEndWithTheProgramThatOpenedIt) {
    const QString marker = QStringLiteral("corvane-loop-%1").arg(::getpid());
    const int sshBefore = test::processesNaming(sshd->controlFolder());
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CORVANE_TEST_LOOP"), marker);
    environment.insert(QStringLiteral("CORVANE_TEST_SSH"), sshd->sshProgram());
    environment.insert(QStringLiteral("CORVANE_TEST_CONTROL"), sshd->controlFolder());
    program.setProcessEnvironment(environment);
    program.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_filter=SSHChannelProgram.DISABLED_OpensALoopAndWaitsToBeKilled"),
                   QStringLiteral("--gtest_also_run_disabled_tests")});
    QByteArray said;
    ASSERT_TRUE(test::runUntil([&] { return (said += program.readAllStandardOutput()).contains("looping"); }, 60s))
        << said.toStdString();
    EXPECT_EQ(test::processesNaming(marker), 1) << "the loop there";
    EXPECT_EQ(test::processesNaming(sshd->controlFolder()), sshBefore + 1) << "the channel's ssh here";
    ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
    program.waitForFinished();
    EXPECT_TRUE(test::runUntil([&] { return test::processesNaming(sshd->controlFolder()) == sshBefore; }, 15s))
        << "the channel's ssh is left";
    EXPECT_TRUE(test::runUntil([&] { return test::processesNaming(marker) == 0; }, 15s)) << "the loop is left";
}

TEST_F(SSHChannelTests, zzTheMasterKilledWhileStreamingIsUnreachableOnce) {
    auto channel = open(QStringLiteral("echo up; exec sleep 60"));
    auto stream = channel->output();
    auto firstChunk = [](QCoro::AsyncGenerator<QByteArray>& from) -> QCoro::Task<QByteArray> {
        auto it = co_await from.begin();
        co_return it == from.end() ? QByteArray() : *it;
    };
    EXPECT_EQ(test::runTask(firstChunk(stream)), "up\n");
    ASSERT_EQ(::kill(*master, SIGKILL), 0);
    auto rest = [](QCoro::AsyncGenerator<QByteArray>& from) -> QCoro::Task<std::optional<RemoteError>> {
        try {
            for (auto it = co_await from.begin(); it != from.end(); co_await ++it) {}
        } catch (const RemoteError& error) {
            co_return error;
        }
        co_return std::nullopt;
    };
    const auto error = test::runTask(rest(stream), 20s);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), RemoteError::Kind::unreachable);
    EXPECT_FALSE(error->detail().isEmpty());
    EXPECT_TRUE(test::runUntil([&] { return unreachable.size() == 1; }));
    EXPECT_EQ(unreachable.value(0), error->detail());
}

} // namespace
} // namespace corvane
