// A new follower's worktree: its volume test and linked-worktree read run on a worker, with real git.
#include "CorvaneCore/Git/GitService.h"

#include "GitTestSupport.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "support/Coroutines.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// A volume test held back as a hung mount would hold `statfs`.
struct VolumeGate : test::HeldRead {
    std::atomic<int> volumeAsked{0};
    std::atomic<int> linkedAsked{0};
    std::atomic<bool> isLocal{true};
};

struct VolumeHarness {
    explicit VolumeHarness(std::shared_ptr<VolumeGate> gate = std::make_shared<VolumeGate>())
        : gate(std::move(gate)) {
        const QString base = QFileInfo(dir.path()).canonicalFilePath();
        root = base + "/repo";
        test::makeRepository(root);
        const GitCommands::Environment person{
            {"HOME", base + "/home"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
        auto held = this->gate;
        service = std::make_unique<GitService>(GitService::Setup{
            .runner = &runner,
            .watcher = &watcher,
            .clock = &SystemWallClock::shared(),
            .commands = GitCommands(QStringLiteral("/usr/bin/git"), person, {}),
            .homeDirectory = base + "/home",
            .isLocalVolume =
                [held](const QString&) {
                    ++held->volumeAsked;
                    held->enter();
                    return held->isLocal.load();
                },
            .linkedWorktrees =
                [held](const QString& common) {
                    held->noteThread();
                    ++held->linkedAsked;
                    return gitpaths::linkedWorktrees(common);
                }});
    }
    ~VolumeHarness() { gate->release(); }

    void follow() {
        channel = std::make_unique<Channel<GitObservation>>(service->observe(root));
        auto reading = read(channel.get(), received);
    }
    static QCoro::Task<> read(Channel<GitObservation>* from, std::shared_ptr<QList<GitObservation>> into) {
        while (auto observation = co_await from->next())
            into->append(*observation);
    }
    std::optional<GitStatus> lastStatus() const {
        return received->isEmpty() ? std::nullopt : received->last().status();
    }

    std::shared_ptr<VolumeGate> gate;
    QTemporaryDir dir;
    QString root;
    SystemCommandRunner runner{500ms};
    SystemFileWatcher watcher{50ms};
    std::unique_ptr<GitService> service;
    std::unique_ptr<Channel<GitObservation>> channel;
    std::shared_ptr<QList<GitObservation>> received = std::make_shared<QList<GitObservation>>();
};

TEST(GitVolumeRead, AHeldVolumeTestLeavesTheEventLoopRunningAndTheRepositoryShown) {
    VolumeHarness h;
    h.gate->holds = true;
    h.follow();
    ASSERT_TRUE(test::runUntil([&] { return h.gate->volumeAsked > 0; }));

    // The main thread keeps turning while the test is held: timers fire and git's answers arrive,
    // published after the first answer's hold as a working tree not known to be watched.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    // Git may answer within a tick or two; the loop must keep turning past that while still held.
    ASSERT_TRUE(test::runUntil([&] { return h.lastStatus().has_value() && ticks >= 3; }));
    EXPECT_FALSE(h.lastStatus()->watchesWorkingTree);
    EXPECT_EQ(h.lastStatus()->head, GitHead::branch("main"));
    EXPECT_EQ(h.gate->linkedAsked, 0);

    h.gate->release();
    ASSERT_TRUE(test::runUntil([&] { return h.lastStatus() && h.lastStatus()->watchesWorkingTree; }));
    EXPECT_TRUE(h.gate->offMainThread);
}

TEST(GitVolumeRead, TheFirstAnswerCarriesTheVolumesVerdict) {
    struct Case {
        bool isLocal;
        bool watched;
        bool linkedRead;
    };
    for (const Case c : {Case{true, true, true}, Case{false, false, false}}) {
        SCOPED_TRACE(c.isLocal);
        VolumeHarness h;
        h.gate->isLocal = c.isLocal;
        h.follow();
        ASSERT_TRUE(test::runUntil([&] { return h.lastStatus().has_value(); }));
        ASSERT_TRUE(h.received->first().status().has_value());
        EXPECT_EQ(h.received->first().status()->watchesWorkingTree, c.watched);
        test::runUntil([] { return false; }, 100ms);
        EXPECT_EQ(h.gate->linkedAsked > 0, c.linkedRead);
        EXPECT_TRUE(h.gate->offMainThread);
    }
}

TEST(GitVolumeRead, LinkedWorktreesInsideAreReadOnAWorker) {
    VolumeHarness h;
    test::runGit(h.root, {"worktree", "add", "-q", "-b", "inner", h.root + "/inner"});
    h.follow();
    ASSERT_TRUE(test::runUntil([&] {
        const GitWorktree* record = h.service->worktree(h.root);
        return record && !record->nestedWorktrees.isEmpty();
    }));
    EXPECT_EQ(h.service->worktree(h.root)->nestedWorktrees, QStringList({h.root + "/inner"}));
    EXPECT_TRUE(h.gate->offMainThread);
}

TEST(GitVolumeRead, AServiceGoneWhileTheTestIsHeldTouchesNothingFreed) {
    auto gate = std::make_shared<VolumeGate>();
    gate->holds = true;
    {
        VolumeHarness h(gate);
        h.follow();
        ASSERT_TRUE(test::runUntil([&] { return gate->volumeAsked > 0; }));
        h.channel.reset();
        h.service.reset();
        gate->release();
        test::runUntil([] { return false; }, 200ms);
    }
    test::runUntil([] { return false; }, 200ms);
}

} // namespace
} // namespace corvane
