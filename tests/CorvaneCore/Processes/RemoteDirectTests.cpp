// Sessions on another computer held by an ssh connection of their own, where the system has no tmux.
#include "RemoteHostingTestSupport.h"

#include <QFileInfo>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Field 22 of the process's stat file, as the watch channel gives a start identity; empty when gone.
QString directStartOf(qint32 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return {};
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(") ") + 2).trimmed().split(' ');
    return fields.size() > 19 ? QString::fromLatin1(fields[19]) : QString();
}

class RemoteDirect : public test::remote::RemoteHosting {
protected:
    void SetUp() override {
        // Programs there that lose their session are orphaned to this process, which collects them.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        RemoteHosting::SetUp();
        if (!HasFatalFailure()) connect(false);
    }
    void TearDown() override {
        RemoteHosting::TearDown();
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    QString launchFolderOf(const ExecutionID& id) const {
        return runtime() + QStringLiteral("/launches/") + id.description();
    }
    // The pid the run file wrote there.
    qint32 pidThere(const ExecutionID& id) const {
        QFile file(launchFolderOf(id) + QStringLiteral("/pid"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
    }
    // Waits for the end while the virtual clock runs fast, for the waits of the question what became of it.
    std::optional<ExitStatus> endOf(const ExecutionID& id) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [this] { clock->advance(100ms); });
        timer.start(20);
        test::runUntil(
            [&] {
                const auto known = registry->execution(id);
                return known && !known->isLive();
            },
            30s);
        const auto known = registry->execution(id);
        return known ? known->exit : std::nullopt;
    }
};

TEST_F(RemoteDirect, ARuntimeFolderTheLoginShellWouldMisreadIsRefusedBeforeAnyScript) {
    RemoteHostLink link = currentLink();
    link.runtimeFolder = QStringLiteral("/tmp/odd!folder");
    runTask(hosting->machineConnected(link, RemoteHostedListing{.isComplete = true}), 90s);
    const int runs = runner->runs;
    const ExecutionID id;
    const auto refused = test::launching::expectThrows([&] {
        runTask(hosting->launch(remoteAgent({QStringLiteral("wait")}), ProviderID::claudeCode, id,
                                SessionKey::launch(id, machine)),
                60s);
    });
    EXPECT_EQ(refused.text, QStringLiteral("Corvane's folder there has an exclamation mark in its path, which its "
                                           "login shell would misread"));
    EXPECT_EQ(runner->runs, runs);
    EXPECT_EQ(hosting->machines().value(machine).launching, 0);
}

TEST_F(RemoteDirect, ItsConnectionCarriesTheProgramAndTicksGiveItsPid) {
    auto heard = std::make_shared<test::launching::Heard>();
    auto listening = test::launching::listen(registry->events(true), heard);
    const Execution started = launchAgent({QStringLiteral("print"), QStringLiteral("hello"), QStringLiteral("read"),
                                           QStringLiteral("print"), QStringLiteral("again"), QStringLiteral("wait")});
    EXPECT_EQ(started.host, ExecutionHost::remoteDirect(machine));
    EXPECT_FALSE(started.pid.has_value());
    const ProcessEntry& entry = registry->entries.at(started.id);
    ASSERT_TRUE(entry.direct.has_value());
    EXPECT_EQ(entry.direct->launchFolder, launchFolderOf(started.id));
    ASSERT_NE(entry.terminal, nullptr);

    auto output = std::make_shared<QByteArray>();
    auto draining = test::launching::drain(entry.buffer, output);
    ASSERT_TRUE(test::runUntil([&] { return output->contains("hello"); }, 20s)) << output->toStdString();
    // The clock stands still: one activity however much came.
    EXPECT_EQ(heard->of<ProcessEvent::Activity>().size(), 1);
    clock->advance(300ms);
    entry.terminal->write("go\n");
    ASSERT_TRUE(test::runUntil([&] { return output->contains("again"); }, 20s));
    EXPECT_TRUE(test::runUntil([&] { return heard->of<ProcessEvent::Activity>().size() == 2; }));

    // The pid is the one its pid file names once a tick shows it; a changed start for it says it is another's.
    const qint32 pid = pidThere(started.id);
    ASSERT_GT(pid, 0);
    HostingTick tick;
    tick.pidFiles.insert(started.id.description(), pid);
    tick.starts.insert(pid, directStartOf(pid));
    receive(tick);
    EXPECT_EQ(registry->execution(started.id)->pid, ProcessRef::remote(machine, pid));
    EXPECT_EQ(registry->entries.at(started.id).direct->start, directStartOf(pid));
    tick.starts.insert(pid, QStringLiteral("1"));
    receive(tick);
    EXPECT_EQ(registry->execution(started.id)->pid, std::nullopt);
    EXPECT_TRUE(registry->entries.at(started.id).direct->pidReused);
    ::kill(pid, SIGKILL);
}

TEST_F(RemoteDirect, AShellPostsNoActivity) {
    auto heard = std::make_shared<test::launching::Heard>();
    auto listening = test::launching::listen(registry->events(true), heard);
    const ExecutionID beside;
    const Execution shell = runTask(
        hosting->launchShell(folder, SessionKey::launch(beside, machine), ProviderID::claudeCode, ExecutionID()), 90s);
    EXPECT_EQ(shell.role, ExecutionRole::shell);
    auto output = std::make_shared<QByteArray>();
    auto draining = test::launching::drain(registry->entries.at(shell.id).buffer, output);
    registry->entries.at(shell.id).terminal->write("echo shell-said-$((6*7))\n");
    ASSERT_TRUE(test::runUntil([&] { return output->contains("shell-said-42"); }, 20s)) << output->toStdString();
    EXPECT_TRUE(heard->of<ProcessEvent::Activity>().isEmpty());
    registry->entries.at(shell.id).terminal->write("exit\n");
    EXPECT_EQ(endOf(shell.id), ExitStatus::exited(0));
}

TEST_F(RemoteDirect, ABurstPausesReadingUntilTheReaderDrainsIt) {
    const Execution started = launchAgent({QStringLiteral("spew"), QStringLiteral("300000"), QStringLiteral("wait")});
    const std::shared_ptr<OutputBuffer> buffer = registry->entries.at(started.id).buffer;
    ASSERT_TRUE(test::runUntil([&] { return buffer->isReaderPaused(); }, 60s));
    EXPECT_GE(buffer->queuedBytes(), 4 << 20);
    EXPECT_LT(buffer->queuedBytes(), 5 << 20);
    auto output = std::make_shared<QByteArray>();
    auto draining = test::launching::drain(buffer, output);
    EXPECT_TRUE(test::runUntil([&] { return output->contains("line 299999 of output"); }, 60s));
    registry->entries.at(started.id).terminal->signal(SIGKILL);
}

TEST_F(RemoteDirect, HowTheConnectionEndedTellsHowTheSessionDid) {
    // ssh ends with the program's own status.
    const Execution exiting = launchAgent({QStringLiteral("exit"), QStringLiteral("0")});
    EXPECT_EQ(endOf(exiting.id), ExitStatus::exited(0));
    EXPECT_TRUE(test::runUntil([&] { return !QFileInfo::exists(launchFolderOf(exiting.id)); }, 20s));

    // ssh killed while the program, deaf to the hang-up, runs on there.
    const Execution deaf = launchAgent({QStringLiteral("ignore-hup"), QStringLiteral("wait")});
    ASSERT_TRUE(test::runUntil([&] { return pidThere(deaf.id) > 0; }, 20s));
    const qint32 deafPid = pidThere(deaf.id);
    ASSERT_TRUE(test::runUntil([&] { return test::launching::ignoresSignal(deafPid, SIGHUP); }, 20s));
    ::kill(registry->entries.at(deaf.id).terminal->pid(), SIGKILL);
    EXPECT_EQ(endOf(deaf.id), ExitStatus::connectionDropped());
    EXPECT_TRUE(QFileInfo::exists(launchFolderOf(deaf.id)));
    EXPECT_FALSE(test::launching::processHasEnded(deafPid));
    ::kill(deafPid, SIGKILL);
    test::runUntil([&] { return ::waitpid(deafPid, nullptr, WNOHANG) == deafPid || ::kill(deafPid, 0) != 0; }, 20s);

    // ssh killed, and the program went with its terminal.
    const Execution going = launchAgent({QStringLiteral("wait")});
    ASSERT_TRUE(test::runUntil([&] { return pidThere(going.id) > 0; }, 20s));
    const qint32 goingPid = pidThere(going.id);
    ::kill(registry->entries.at(going.id).terminal->pid(), SIGKILL);
    // The question's time runs once the hang-up has reached the program there, however slowly sshd passes it on.
    // Orphaned there, it is this process's to collect, as an init would (the one here may not).
    EXPECT_TRUE(test::runUntil([&] { return ::waitpid(goingPid, nullptr, WNOHANG) == goingPid || ::kill(goingPid, 0) != 0; },
                               20s));
    EXPECT_EQ(endOf(going.id), ExitStatus::unknown());
    EXPECT_TRUE(test::runUntil([&] { return !QFileInfo::exists(launchFolderOf(going.id)); }, 20s));
}

} // namespace
} // namespace corvane
