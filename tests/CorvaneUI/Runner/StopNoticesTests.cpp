/*
 * Drives StopNotices along timelines on a virtual clock, so that seconds pass without waiting.
 * Each step advances the clock, lets queued events run, acts, and then looks whether a notice is
 * shown. The other tests cover what a notice carries, a model destroyed before its hide is due,
 * and the words for where a stopped conversation is listed.
 */
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/ProjectFiles/QStringPrinting.h"
#include "CorvaneUI/Runner/StopNotices.h"
#include "support/Coroutines.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Handlers may post further events, so several passes are made; their number is fixed and no real
// time is waited for.
void settleNoticeEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// One timeline: at each step's time (ms since the start) do its action, then expect the notice shown or not.
struct NoticeStep {
    // Counted from the start of the timeline, not from the step before, so steps have to be in
    // ascending order.
    int at;
    std::function<void(StopNotices&)> action;
    bool shown;
};

struct NoticeTimeline {
    const char* name;
    std::vector<NoticeStep> steps;
};

const auto post = [](StopNotices& notices) { notices.show(QStringLiteral("Stopped “Fix the build”.")); };
const auto enter = [](StopNotices& notices) { notices.hold(true); };
const auto leave = [](StopNotices& notices) { notices.hold(false); };
const auto nothing = [](StopNotices&) {};

// A notice goes at the later of 8 s after it was shown and 3 s after its hold ended: held from 7 s
// to 9 s it goes at 12 s, held from 1 s to 2 s still at 8 s. A hold does not pass to a notice
// shown during it: one posted at 2 s goes at 10 s though the hold has not ended.
TEST(StopNoticeTiming, NoticesGoWhenTheirTimeIsUp) {
    const std::vector<NoticeTimeline> timelines{
        {"untouched: gone at 8 s", {{0, post, true}, {7999, nothing, true}, {8000, nothing, false}}},
        {"held from 2 s to 20 s: gone at 23 s",
         {{0, post, true}, {2000, enter, true}, {15000, nothing, true}, {20000, leave, true}, {22999, nothing, true},
          {23000, nothing, false}}},
        {"held from 1 s to 2 s: still gone at 8 s",
         {{0, post, true}, {1000, enter, true}, {2000, leave, true}, {7999, nothing, true}, {8000, nothing, false}}},
        {"held past its 8 s: 3 s more after leaving",
         {{0, post, true}, {7000, enter, true}, {9000, leave, true}, {11999, nothing, true}, {12000, nothing, false}}},
        {"a second notice at 5 s keeps its own 8 s",
         {{0, post, true}, {5000, post, true}, {12999, nothing, true}, {13000, nothing, false}}},
        {"a new notice while held still goes after 8 s",
         {{0, post, true}, {1000, enter, true}, {2000, post, true}, {9999, nothing, true}, {10000, nothing, false}}},
        {"holding with nothing shown changes nothing",
         {{0, enter, false}, {100, leave, false}, {10000, nothing, false}}},
        {"dismissed while held; leaving afterwards changes nothing",
         {{0, post, true}, {1000, enter, true}, {2000, [](StopNotices& n) { n.dismiss(); }, false},
          {3000, leave, false}, {20000, nothing, false}}},
    };
    for (const NoticeTimeline& timeline : timelines) {
        SCOPED_TRACE(timeline.name);
        VirtualClock clock(Date::fromUnix(1'800'000'000));
        StopNotices notices(clock);
        int now = 0;
        for (const NoticeStep& step : timeline.steps) {
            clock.advance(std::chrono::milliseconds(step.at - now));
            // A hide due at this very time has to run before the action. The second call lets the
            // action's own events run before the check.
            settleNoticeEvents();
            now = step.at;
            step.action(notices);
            settleNoticeEvents();
            EXPECT_EQ(notices.latest().has_value(), step.shown) << "at " << step.at << " ms";
        }
    }
}

TEST(StopNoticeTiming, TheSameTextTwiceIsTwoNoticesAndTheResumableIsCarried) {
    VirtualClock clock(Date::fromUnix(1'800'000'000));
    StopNotices notices(clock);
    int changes = 0;
    QObject::connect(&notices, &StopNotices::latestChanged, [&] { ++changes; });
    const SessionSummary session({.key = *SessionKey::fromRaw(QStringLiteral("claude:a"))});
    notices.show(QStringLiteral("Stopped."), session);
    // A copy, because the next show replaces the latest notice.
    const StopNotices::Notice first = *notices.latest();
    notices.show(QStringLiteral("Stopped."));
    EXPECT_EQ(first.resumable, session);
    EXPECT_FALSE(notices.latest()->resumable);
    EXPECT_NE(notices.latest()->serial, first.serial);
    EXPECT_EQ(changes, 2);
}

// Passes by not crashing: the clock outlives the model and moves to 9 s, beyond the 8 s at which
// the notice would have been hidden.
TEST(StopNoticeTiming, ANoticesModelThatGoesLeavesItsHideHarmless) {
    VirtualClock clock(Date::fromUnix(1'800'000'000));
    auto notices = std::make_unique<StopNotices>(clock);
    notices->show(QStringLiteral("Stopped."));
    notices.reset();
    clock.advance(9s);
    settleNoticeEvents();
}

// notFound() starts without a project and with Recent Folders as its list; the two parts are then
// set one at a time.
TEST(StoppedConversationPlace, NamesTheFolderFirstWhenThereIsOne) {
    StoppedConversation place = StoppedConversation::notFound();
    EXPECT_EQ(place.placeInList(), "in Recent Folders");
    place.project = QStringLiteral("website");
    EXPECT_EQ(place.placeInList(), "under website in Recent Folders");
    place.list = QStringLiteral("All Folders");
    EXPECT_EQ(place.placeInList(), "under website in All Folders");
}

} // namespace
