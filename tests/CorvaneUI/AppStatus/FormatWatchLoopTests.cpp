// The health loop's pace on the virtual clock, following a real window visibility.
#include "CorvaneUI/AppStatus/FormatWatch.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Support/UserDefaults.h"

#include "support/Coroutines.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runUntil;

// Members are destroyed in reverse order, so the watch goes before the defaults it was built over,
// and the folder holding the file goes last.
struct LoopWorld {
    QTemporaryDir folder;
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(1000));
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<FormatWatch> watch =
        std::make_unique<FormatWatch>(defaults, Date(1000), QStringLiteral("b"), clock);
    int looks = 0;
    QList<Date> lookedAt;

    void start() {
        watch->watch(
            [this]() -> QCoro::Task<QHash<ProviderInstance, ParseHealth>> {
                ++looks;
                lookedAt.append(clock->now());
                ParseHealth tally;
                // Stamped with the clock's current time, which is 1000 or later, so the transcript
                // is not older than the launch at 1000 and counts as trouble.
                tally.notUnderstood.append(UnreadTranscript{"/t", clock->now(), std::nullopt, "odd"});
                co_return QHash<ProviderInstance, ParseHealth>{
                    {ProviderInstance::local(ProviderID::claudeCode), tally}};
            },
            10s, 60s);
    }
    // Moves the clock and turns the loop; answers whether the number of looks came to `expected`.
    bool after(std::chrono::seconds by, int expected) {
        clock->advance(by);
        // The first wait ends once the count is reached, or after 2 s of real time. The 20 ms that
        // follow give a surplus look the chance to show up and turn the answer false.
        runUntil([&] { return looks >= expected; }, 2s);
        runUntil([] { return false; }, 20ms);
        return looks == expected;
    }
};

TEST(FormatWatchLoop, WithoutVisibilityTheShortPauseAlways) {
    LoopWorld world;
    world.start();
    EXPECT_TRUE(runUntil([&] { return world.looks == 1; })) << "the first look at once";
    EXPECT_EQ(world.watch->notices().size(), 1) << "what it found is observed";
    // 9 s stop one second short of the 10 s pause, and the next second completes it.
    EXPECT_TRUE(world.after(9s, 1));
    EXPECT_TRUE(world.after(1s, 2));
    EXPECT_TRUE(world.after(10s, 3));
}

TEST(FormatWatchLoop, ThePaceFollowsWhatIsSeenAndASeenWindowLooksAtOnce) {
    LoopWorld world;
    WindowVisibility visibility;
    const WindowID window = WindowID::primary();
    visibility.opened(window);
    world.watch->follow(visibility);
    world.start();
    ASSERT_TRUE(runUntil([&] { return world.looks == 1; }));
    EXPECT_TRUE(world.after(10s, 2)) << "10 s while a window is seen";

    // Looks so far came at 1000 and 1010. The next come at 1020 on the pause already chosen, at
    // 1080 after 60 s, and at 1100 when the window is seen again: 20 s after the look at index 3.
    visibility.setSeen(false, window);
    EXPECT_TRUE(world.after(10s, 3)) << "the pause under way was chosen while seen";
    EXPECT_TRUE(world.after(50s, 3));
    EXPECT_TRUE(world.after(10s, 4)) << "60 s while none is";
    EXPECT_TRUE(world.after(20s, 4));
    visibility.setSeen(true, window);
    EXPECT_TRUE(runUntil([&] { return world.looks == 5; })) << "a window seen again looks at once";
    EXPECT_EQ(world.lookedAt.last(), world.lookedAt.at(3).addingSeconds(20));
    EXPECT_TRUE(world.after(10s, 6));
}

TEST(FormatWatchLoop, ANewWatchReplacesTheLoopAndTheWatchMayGoWhileItSleeps) {
    LoopWorld world;
    world.start();
    ASSERT_TRUE(runUntil([&] { return world.looks == 1; }));
    world.start();
    // The second start looks at once as well. If the first loop went on beside it, the next 10 s
    // would bring two looks and a count of 4.
    ASSERT_TRUE(runUntil([&] { return world.looks == 2; }));
    EXPECT_TRUE(world.after(10s, 3)) << "only one loop goes on";
    EXPECT_TRUE(world.watch->isWatching());
    world.watch.reset();
    // 30 s would cover three short pauses, so a loop that outlived its watch would raise the count
    // above 3.
    EXPECT_TRUE(world.after(30s, 3));
}

} // namespace
} // namespace corvane
