// A new follower's worktree: its volume test and linked-worktree read run on a worker, with real git.
#include "CorvaneCore/Git/GitService.h"

#include "HeldGitRepository.h"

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

struct VolumeHarness : test::HeldGitRepository {
    explicit VolumeHarness(std::shared_ptr<VolumeGate> gate = std::make_shared<VolumeGate>())
        : gate(std::move(gate)) {
        GitService::Setup with = setup(runner, watcher);
        with.isLocalVolume = [held = this->gate](const QString&) {
            ++held->volumeAsked;
            held->enter();
            return held->isLocal.load();
        };
        with.linkedWorktrees = [held = this->gate](const QString& common) {
            held->noteThread();
            ++held->linkedAsked;
            return gitpaths::linkedWorktrees(common);
        };
        service = std::make_unique<GitService>(std::move(with));
    }
    ~VolumeHarness() {
        gate->release();
        channel.reset();
    }

    void follow() { observe(*service); }

    std::shared_ptr<VolumeGate> gate;
    SystemCommandRunner runner{500ms};
    SystemFileWatcher watcher{50ms};
    std::unique_ptr<GitService> service;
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
