// When the one-time usage question goes up, and in which window.
#include "CorvaneUI/AppStatus/UsageQuestion.h"

#include "UpdatesTestSupport.h"

namespace corvane::test::updates {
namespace {

// The number is padded with zeros to twelve decimal digits for the last group, so windowOf(1) ends
// in "-000000000001". Equal numbers give equal ids, which lets a test name the same window twice
// without keeping it.
WindowID windowOf(int n) {
    return WindowID{
        QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(n, 12, 10, QChar(u'0'))),
        std::nullopt};
}

// The question is built on a reference to the updates inside the world, so it is declared after
// the world and destroyed before it.
struct QuestionWorld {
    UpdatesWorld world;
    std::unique_ptr<UsageQuestion> question;

    explicit QuestionWorld(bool daily = true, bool feed = true) {
        if (feed) world.setFeed();
        world.defaults->setValue(AppUpdates::checksAutomaticallyKey, daily);
        // Every check finds this build: a check at creation shows nothing.
        world.make();
        // The check at creation runs only with daily checks on and an update site set. One ended
        // check is then awaited; otherwise the expected count is 0 and the wait is over at its
        // first look.
        runUntil([&] { return world.ended == (daily && feed ? 1 : 0); });
        question = std::make_unique<UsageQuestion>(*world.updates);
    }
    AppUpdates& updates() { return *world.updates; }
};

TEST(UsageQuestion, OnlyTheFirstWindowOfARunWithDailyChecksIsAsked) {
    struct Run {
        const char* name;
        bool feed;
        bool daily;
        bool answeredBefore;
        bool upInFirst;
    };
    for (const Run& run :
         {Run{"first window", true, true, false, true}, Run{"daily checks off", true, false, false, false},
          Run{"no update site", false, true, false, false},
          Run{"answered in an earlier run", true, true, true, false}}) {
        SCOPED_TRACE(run.name);
        QuestionWorld q(run.daily, run.feed);
        // Choosing in the settings counts as an answer even when the choice is not to share, so
        // this stands in for an earlier run's answer.
        if (run.answeredBefore) q.updates().usage().setSharingFromSettings(false);
        q.question->windowAppeared(windowOf(1));
        EXPECT_EQ(q.question->isUp(windowOf(1)), run.upInFirst);
        q.question->windowAppeared(windowOf(2));
        EXPECT_FALSE(q.question->isUp(windowOf(2))) << "second windows are never asked";
        // In the "daily checks off" run this removes the reason for not asking, yet the first
        // window must still not be asked when it appears again.
        q.updates().setChecksAutomatically(true);
        q.question->windowAppeared(windowOf(1));
        EXPECT_EQ(q.question->isUp(windowOf(1)), run.upInFirst) << "decided once per run";
    }
}

TEST(UsageQuestion, HeldWhileTheUpdaterOrTheQuitAsksUntilItHasGoneUp) {
    QuestionWorld q;
    int changes = 0;
    QObject::connect(q.question.get(), &UsageQuestion::changed, [&] { ++changes; });
    q.updates().updaterShows(true, std::nullopt);
    q.question->windowAppeared(windowOf(1));
    EXPECT_FALSE(q.question->isUp(windowOf(1))) << "the update window holds it";
    q.updates().updaterShows(false, std::nullopt);
    EXPECT_TRUE(q.question->isUp(windowOf(1)));
    // At least one signal is required, not an exact number, so the model may announce a step more
    // than once.
    EXPECT_GT(changes, 0);

    q.question->setHeldForQuit(true);
    EXPECT_FALSE(q.question->isUp(windowOf(1))) << "the quit guard holds it";
    q.question->setHeldForQuit(false);
    EXPECT_TRUE(q.question->isUp(windowOf(1)));

    // Once the question is marked as gone up, neither hold takes it down. Before that mark, the
    // same quit hold hid it a few lines above.
    q.question->setHasGoneUp(true);
    q.question->setHeldForQuit(true);
    q.updates().updaterShows(std::nullopt, true);
    EXPECT_TRUE(q.question->isUp(windowOf(1))) << "up stays up";
    q.question->setHeldForQuit(false);

    // The settings answer it too.
    q.updates().usage().setSharingFromSettings(true);
    EXPECT_FALSE(q.question->isUp(windowOf(1)));
}

TEST(UsageQuestion, AnAnswerTakesItDownForGood) {
    QuestionWorld q;
    q.question->windowAppeared(windowOf(1));
    ASSERT_TRUE(q.question->isUp(windowOf(1)));
    // Declining is still an answer: the answered key becomes true while the share key becomes
    // false.
    q.question->answer(false);
    EXPECT_FALSE(q.question->isUp(windowOf(1)));
    EXPECT_FALSE(q.question->window());
    EXPECT_EQ(q.world.defaults->value(UsageCounters::answeredKey), QJsonValue(true));
    EXPECT_EQ(q.world.defaults->value(UsageCounters::shareKey), QJsonValue(false));
}

} // namespace
} // namespace corvane::test::updates
