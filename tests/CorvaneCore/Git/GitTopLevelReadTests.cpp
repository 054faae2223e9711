// A watch event naming a new top-level folder: the top level is listed again on a worker, with real git
// and a watch fed by hand.
#include "CorvaneCore/Git/GitService.h"

#include "GitObserverTestSupport.h"
#include "HeldGitRepository.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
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

// A top-level listing held back as a hung mount would hold it.
struct TopLevelGate : test::HeldRead {
    std::atomic<int> asked{0};
};

struct TopLevelHarness : test::HeldGitRepository {
    explicit TopLevelHarness(std::shared_ptr<TopLevelGate> gate = std::make_shared<TopLevelGate>())
        : gate(std::move(gate)) {
        GitService::Setup with = setup(runner, watcher);
        with.topLevelFolders = [held = this->gate](const QString& folder) {
            ++held->asked;
            held->enter();
            return gitpaths::topLevelFolders(folder);
        };
        with.isLocalVolume = [](const QString&) { return true; };
        service = std::make_unique<GitService>(std::move(with));
    }
    ~TopLevelHarness() {
        gate->release();
        channel.reset();
    }

    // Follows the repository until its first watch has started over a watched working tree.
    void follow() {
        observe(*service);
        ASSERT_TRUE(test::runUntil(
            [&] { return watcher.streams.size() == 1 && lastStatus() && lastStatus()->watchesWorkingTree; }));
        ASSERT_EQ(gate->asked, 1);
    }
    // A new file in a new top-level folder, and the watch's word of it.
    void addInNewFolder(const QString& relative) {
        test::writeFile(root + "/" + relative, "x\n");
        watcher.change({root + "/" + relative});
    }
    bool listingIdle() const {
        const GitWorktree* record = service->worktree(root);
        return record && !record->topLevelTask.isArmed();
    }

    std::shared_ptr<TopLevelGate> gate;
    SystemCommandRunner runner{500ms};
    test::FakeWatcher watcher;
    std::unique_ptr<GitService> service;
};

bool untrackedCount(const std::optional<GitStatus>& status, qint64 count) {
    const auto counts = status ? status->changes.counts() : std::nullopt;
    return counts && counts->untracked == count;
}

TEST(GitTopLevelRead, AHeldListingLeavesTheLoopTurningAndItsAnswerRestartsTheWatchOnce) {
    TopLevelHarness h;
    h.follow();
    h.gate->holds = true;
    h.addInNewFolder("build/out.o");
    ASSERT_TRUE(test::runUntil([&] { return h.gate->asked == 2; }));

    // While the listing is held the loop turns and git's answers still arrive.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    ASSERT_TRUE(test::runUntil([&] { return untrackedCount(h.lastStatus(), 1) && ticks >= 3; }));
    // Another new folder waits for the held listing rather than starting a second one.
    h.addInNewFolder("docs/x.txt");
    ASSERT_TRUE(test::runUntil([&] { return untrackedCount(h.lastStatus(), 2) && ticks >= 6; }));
    EXPECT_EQ(h.gate->asked, 2);
    EXPECT_EQ(h.watcher.streams.size(), 1u);

    h.gate->holds = false;
    h.gate->release();
    ASSERT_TRUE(test::runUntil([&] { return h.watcher.streams.size() == 2 && h.gate->asked == 3; }));
    EXPECT_FALSE(h.watcher.streams[0]->isLive());

    // The new watch knows both folders: more in them, or a new file at the top, restarts nothing
    // (git lists an untracked folder as one entry).
    h.addInNewFolder("build/more.o");
    h.addInNewFolder("notes.txt");
    ASSERT_TRUE(test::runUntil([&] { return h.gate->asked == 4 && h.listingIdle(); }));
    ASSERT_TRUE(test::runUntil([&] { return untrackedCount(h.lastStatus(), 3); }));
    EXPECT_EQ(h.watcher.streams.size(), 2u);
    EXPECT_TRUE(h.gate->offMainThread);
}

TEST(GitTopLevelRead, AServiceGoneWhileTheListingIsHeldTouchesNothingFreed) {
    auto gate = std::make_shared<TopLevelGate>();
    {
        TopLevelHarness h(gate);
        h.follow();
        gate->holds = true;
        h.addInNewFolder("build/out.o");
        ASSERT_TRUE(test::runUntil([&] { return gate->asked == 2; }));
        h.channel.reset();
        h.service.reset();
        gate->release();
        test::runUntil([] { return false; }, 200ms);
    }
    test::runUntil([] { return false; }, 200ms);
}

} // namespace
} // namespace corvane
