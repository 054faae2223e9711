// The manager goes while its work on another computer waits: nothing it left runs against it afterwards.
#include "RemoteHostingTestSupport.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Runs the task to its end without anybody waiting for it; `ended` says when it did, whatever it threw.
template <class T>
QCoro::Task<void> detached(QCoro::Task<T> task, std::shared_ptr<bool> ended) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    *ended = true;
}

// The agents of `program` still running anywhere.
int agentsRunningOf(const QString& program) {
    int count = 0;
    const QByteArray script = QFile::encodeName(program);
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const int pid = entry.toInt(&isPid);
        if (!isPid) continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(script) &&
            !test::launching::processHasEnded(pid))
            ++count;
    }
    return count;
}

class RemoteLifetime : public test::remote::RemoteHosting {
protected:
    // Agents of other cases (and of other tests running beside these) run the shared script: these run a copy
    // of their own, so that only their own are counted.
    void SetUp() override {
        RemoteHosting::SetUp();
        if (HasFatalFailure()) return;
        agentProgram = scratch.filePath(QStringLiteral("agent"));
        ASSERT_TRUE(QFile::copy(test::launching::agentScript(), agentProgram));
        ASSERT_TRUE(QFile::setPermissions(agentProgram, QFile::permissions(test::launching::agentScript())));
    }
    int agentsRunning() const { return agentsRunningOf(agentProgram); }

    void dropManager() {
        dropParts();
        test::runUntil([] { return false; }, 200ms);
    }
};

TEST_F(RemoteLifetime, TheManagerGoesWhileItsWorkThereWaits) {
    connect();
    // A held launch whose script is running.
    auto launched = std::make_shared<bool>(false);
    const int runs = runner->runs;
    const ExecutionID id;
    auto launching = detached(hosting->launch(remoteAgent({QStringLiteral("wait")}), ProviderID::claudeCode, id,
                                              SessionKey::launch(id, machine)),
                              launched);
    ASSERT_TRUE(test::runUntil([&] { return runner->runs > runs; }));
    dropManager();
    EXPECT_TRUE(test::runUntil([&] { return *launched; }, 30s));

    // A connect whose adoption attaches a viewer to what that launch left.
    makeRemoteManager();
    auto connected = std::make_shared<bool>(false);
    const auto made = connection();
    auto connecting = detached(hosting->machineConnected(made.link, made.listing), connected);
    test::runUntil([&] { return !registry->live(ExecutionRole::agent).isEmpty(); }, 20s);
    dropManager();
    EXPECT_TRUE(test::runUntil([&] { return *connected; }, 30s));

    // A follower waiting for a tick, which comes after the manager went.
    makeRemoteManager();
    connect();
    ASSERT_FALSE(registry->live(ExecutionRole::agent).isEmpty());
    dropManager();
    mirror->cast.send(HostingTick{});
    test::runUntil([] { return false; }, 100ms);

    tmux({QStringLiteral("kill-server")});
    EXPECT_TRUE(test::runUntil([&] { return agentsRunning() == 0; }, 20s));
}

TEST_F(RemoteLifetime, TheManagerGoesWhileItAsksWhatBecameOfAProgram) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    connect(false);
    const Execution deaf = launchAgent({QStringLiteral("ignore-hup"), QStringLiteral("wait")});
    const QString pidFile = runtime() + QStringLiteral("/launches/") + deaf.id.description() + QStringLiteral("/pid");
    qint32 pid = 0;
    ASSERT_TRUE(test::runUntil([&] {
        QFile file(pidFile);
        pid = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
        return pid > 0 && test::launching::ignoresSignal(pid, SIGHUP);
    }, 20s));
    const int runs = runner->runs;
    ::kill(registry->entries.at(deaf.id).terminal->pid(), SIGKILL);
    // Its first question answered "alive": it sleeps on the clock, which stands still.
    ASSERT_TRUE(test::runUntil([&] { return runner->runs > runs; }, 20s));
    test::runUntil([] { return false; }, 300ms);
    dropManager();
    clock->advance(5s);
    test::runUntil([] { return false; }, 200ms);
    ::kill(pid, SIGKILL);
    test::runUntil([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid || ::kill(pid, 0) != 0; }, 20s);
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_TRUE(test::runUntil([&] { return agentsRunning() == 0; }, 20s));
}

} // namespace
} // namespace corvane
