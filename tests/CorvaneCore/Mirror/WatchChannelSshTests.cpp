/*
 * Runs the watch loop over an ssh connection to a local server and checks that its processes end
 * both when the channel is closed and when the ssh master is killed. Each test opens a script over
 * a temporary home, while a detached coroutine feeds the channel's output to a parser and fills a
 * shared list of ticks that the test polls. The loop's pid from the first tick leads to its entry
 * in /proc, and leftover processes are found by text in their environment. A second script must
 * then start again at tick 1 with a full listing.
 */
#include "CorvaneCore/Mirror/WatchChannel.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneCore/Machines/SSHChannel.h"
#include "CorvaneCore/Machines/SSHCommandRunner.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "support/Coroutines.h"
#include "support/LocalSshd.h"
#include "../RemoteScripts/HostingShells.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace corvane {
namespace watchsshtests {

using namespace std::chrono_literals;

// The pids of the processes whose environment holds the text.
QList<qint32> processesWith(const QByteArray& text) {
    QList<qint32> found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint32 pid = entry.toInt(&isPid);
        // Names such as "self" and "sys" don't convert to a number and are passed over.
        if (!isPid) continue;
        QFile environ("/proc/" + entry + "/environ");
        // A process may end after the folder was listed, and another user's environ can't be
        // opened; both are skipped. The kernel shows the environment a process was started with,
        // so a variable that a shell exports later is seen in its children, not in the shell
        // itself.
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().contains(text)) found << pid;
    }
    return found;
}

// The loop over ssh, with dash and with BusyBox as the computer's /bin/sh.
class WatchChannelSshTests : public test::HostingShellSuite {
protected:
    void SetUp() override {
        HostingShellSuite::SetUp();
        // A skip or a fatal failure only returns from the base SetUp, so this one must ask before
        // it goes on.
        if (IsSkipped() || HasFatalFailure()) return;
        QDir().mkpath(root.path() + "/run");
        QDir().mkpath(root.path() + "/.claude/projects/-p");
        QFile file(root.path() + "/.claude/projects/-p/a.jsonl");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{}\n");
    }

    // Each call makes a new token, so two scripts never share a start mark, even over the same
    // root. The tick of 0.2 s keeps the waits short.
    WatchChannelScript script(quint64 paceSince) const {
        MirrorSession session;
        session.report.system = RemoteConnectReport::Linux{};
        session.report.userland = RemoteConnectReport::Userland::gnu;
        session.report.stat = RemoteConnectReport::StatDialect::gnu;
        // The PATH of the test process is the one searched, which serves because the ssh server
        // runs on the same machine.
        session.report.awkPath = QStandardPaths::findExecutable("mawk");
        session.report.runtimeFolder = root.path() + "/run";
        session.roots = {{ProviderID::claudeCode, root.path() + "/.claude",
                          {StoragePattern("projects", 2, "*.jsonl", StoragePattern::Kind::appendOnly)}}};
        return WatchChannelScript(WatchChannel::parameters(session, WatchChannel::Seconds(0.2), 1, paceSince), false,
                                  RemoteToken::make("CORVANE_WATCH_"));
    }

    // The channel's ticks as they come, read for as long as the channel is open: a dropped stream would close
    // the channel, and with it everything the checks look for there.
    struct Ticks {
        QList<RemoteWatchTick> got;
        // Set after a normal end of the stream and after a RemoteError alike, so that a waiting
        // test need not sit out its whole timeout.
        bool ended = false;
    };
    static std::shared_ptr<Ticks> follow(RemoteChannel& channel, const WatchChannelScript& from) {
        auto ticks = std::make_shared<Ticks>();
        // The lambda captures nothing: a capture would live in the lambda object, which is gone
        // after this statement, while parameters are kept in the coroutine's own frame until it
        // finishes.
        startDetached([](QCoro::AsyncGenerator<QByteArray> output, RemoteWatchRecordParser parser,
                         std::shared_ptr<Ticks> into) -> QCoro::Task<void> {
            try {
                QCORO_FOREACH(const QByteArray& chunk, output) into->got += parser.feed(chunk);
            } catch (const RemoteError&) {
            }
            into->ended = true;
        }(channel.output(), WatchChannel::parser(from), ticks));
        return ticks;
    }
    // The count is checked again after the wait, because the wait also stops when the stream ends.
    // With a count of 2 and a stream that ended after one tick, runUntil succeeds but the result
    // is false.
    static bool cameIn(const std::shared_ptr<Ticks>& ticks, int count) {
        return test::runUntil([&] { return ticks->got.size() >= count || ticks->ended; }, 60s) &&
               ticks->got.size() >= count;
    }

    QTemporaryDir root;
};

TEST_P(WatchChannelSshTests, aClosedChannelLeavesNothingRunningAndAReopenedOneStartsAfresh) {
    const auto first = script(10);
    auto opening = runner->open(first.script);
    auto channel = test::runTask(std::move(opening), 60s);
    ASSERT_TRUE(channel);
    const auto reading = follow(*channel, first);
    ASSERT_TRUE(cameIn(reading, 2));
    // A copy, since the coroutine goes on adding ticks to the shared list whenever the event loop
    // runs.
    const QList<RemoteWatchTick> got = reading->got;
    EXPECT_EQ(got[0].number, 1);
    EXPECT_TRUE(got[0].isFull);
    EXPECT_TRUE(got[0].isComplete);
    ASSERT_TRUE(got[0].loop);
    const qint32 loopPid = got[0].loop->pid;
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(loopPid)));
    const QByteArray reducerMark = "VQ_MARK=" + first.script.startMark.toUtf8();
    // Shows that the mark can be found while the loop runs; without this, finding nothing after
    // the close would prove nothing.
    EXPECT_FALSE(processesWith(reducerMark).isEmpty());

    auto closing = channel->close();
    test::runTask(std::move(closing), 60s);
    channel.reset();
    // The shell and the reducer end with the channel; the sleep within one tick.
    EXPECT_TRUE(test::runUntil(
        [&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(loopPid)) && processesWith(reducerMark).isEmpty(); },
        20s));

    const auto second = script(11);
    opening = runner->open(second.script);
    channel = test::runTask(std::move(opening), 60s);
    ASSERT_TRUE(channel);
    const auto readingAgain = follow(*channel, second);
    ASSERT_TRUE(cameIn(readingAgain, 1));
    const QList<RemoteWatchTick> again = readingAgain->got;
    EXPECT_EQ(again[0].number, 1);
    EXPECT_TRUE(again[0].isFull);
    ASSERT_TRUE(again[0].loop);
    EXPECT_NE(again[0].loop->pid, loopPid);
    closing = channel->close();
    test::runTask(std::move(closing), 60s);
}

// The "SSH_CLIENT=" entry of the process's environment: the same in every process of its ssh session.
QByteArray sessionOf(qint32 pid) {
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environ.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& entry : environ.readAll().split('\0'))
        if (entry.startsWith("SSH_CLIENT=")) return entry;
    return {};
}

// Kept last of each shell: the master goes and comes back.
TEST_P(WatchChannelSshTests, zzAKilledMasterLeavesNothingRunningAndAReopenedChannelMissesNothing) {
    const auto master = server().masterPid();
    ASSERT_TRUE(master);
    const auto first = script(20);
    auto opening = runner->open(first.script);
    auto channel = test::runTask(std::move(opening), 60s);
    ASSERT_TRUE(channel);
    const auto reading = follow(*channel, first);
    ASSERT_TRUE(cameIn(reading, 1));
    const QList<RemoteWatchTick> got = reading->got;
    ASSERT_TRUE(got[0].loop);
    const QByteArray session = sessionOf(got[0].loop->pid);
    ASSERT_FALSE(session.isEmpty());
    ASSERT_FALSE(processesWith(session).isEmpty());

    // SIGKILL leaves the master no chance to close its sessions in order, so the far side has to
    // notice the lost connection by itself.
    ASSERT_EQ(::kill(*master, SIGKILL), 0);
    ASSERT_TRUE(test::LocalSshd::waitUntil([&] { return test::LocalSshd::hasEnded(*master); }, 10s));
    // The shell, its sleep and the reducer all go with the connection.
    EXPECT_TRUE(test::runUntil([&] { return processesWith(session).isEmpty(); }, 20s)) << processesWith(session).size();
    channel.reset();

    // Written while nothing watched.
    QFile file(root.path() + "/.claude/projects/-p/b.jsonl");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}\n");
    file.close();
    // A killed master can't remove its control socket, so the folder is emptied before a new one
    // starts. QDir::System is needed for the listing to include sockets.
    for (const QString& socket : QDir(server().controlFolder()).entryList(QDir::System | QDir::Files))
        QFile::remove(server().controlFolder() + "/" + socket);
    ASSERT_TRUE(server().startMaster()) << server().lastError().toStdString();
    const auto second = script(21);
    EXPECT_NE(second.script.startMark, first.script.startMark);
    opening = runner->open(second.script);
    channel = test::runTask(std::move(opening), 60s);
    ASSERT_TRUE(channel);
    const auto readingAgain = follow(*channel, second);
    ASSERT_TRUE(cameIn(readingAgain, 1));
    const QList<RemoteWatchTick> again = readingAgain->got;
    EXPECT_EQ(again[0].number, 1);
    EXPECT_TRUE(again[0].isFull);
    // No loop saw b.jsonl appear, so it can only come from the full listing in the new loop's
    // first tick.
    bool listed = false;
    for (const RemoteWatchChange& change : again[0].changes)
        listed = listed || (change.section() == RemoteWatchSection::file && change.key() == file.fileName());
    EXPECT_TRUE(listed);
    auto closing = channel->close();
    test::runTask(std::move(closing), 60s);
}

INSTANTIATE_TEST_SUITE_P(EachShell, WatchChannelSshTests, ::testing::Values("dash", "busybox"));

} // namespace watchsshtests
} // namespace corvane
