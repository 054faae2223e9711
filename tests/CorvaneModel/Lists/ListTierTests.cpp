/*
 * Checks how sessions are sorted into current and earlier by counting back over days that had a
 * prompt, and how idle time becomes a fade. WorkingDays reduces prompt times to local midnights,
 * newest first; ListTierRule then compares a session's last activity, or its thread's last prompt,
 * with the midnight of the seventh or fourteenth of those days. The helpers share one fixed
 * calendar, so the results do not depend on the time zone of the machine that runs them. The test
 * of the days' edges calls the rule directly because it changes the zone from case to case.
 */
#include "CorvaneModel/Lists/ListTier.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Sessions/IdleFade.h"
#include "support/TestSupport.h"

using namespace corvane;

namespace {

const Calendar berlin(QTimeZone(QByteArrayLiteral("Europe/Berlin")));

// The default of noon keeps a time well inside its day. Hour 2 on 30 March does not exist in
// Berlin, so cases around that change use hours on either side of the gap.
Date at(int month, int day, int hour = 12) {
    return Date::fromQDateTime(QDateTime(QDate(2025, month, day), QTime(hour, 0), berlin.timeZone()));
}

SessionSummary summary(Date lastActivity, bool pinned = false) {
    return SessionSummary({.key = *SessionKey::fromRaw(QStringLiteral("claude:s")),
                           .displayName = QStringLiteral("S"),
                           .displayNameSource = SessionSummary::DisplayNameSource::inferred,
                           .firstQuery = QStringLiteral("q"),
                           .lastActivityAt = lastActivity,
                           .origin = SessionOrigin::interactive,
                           .isPinned = pinned});
}

// One prompt on each of the given days of March.
WorkingDays march(std::initializer_list<int> days) {
    QList<Date> times;
    for (int d : days)
        times.append(at(3, d));
    return WorkingDays(times, berlin);
}

// Every case also judges through the boundaries a whole list works out once, which must agree.
ListTier tier(const SessionSummary& s, std::optional<ThreadActivity> activity, const WorkingDays& days,
              bool live = false) {
    const ListTier judged = ListTierRule::tier(s, activity, days, live, berlin);
    // A non-fatal check is needed here: gtest's ASSERT macros return without a value, which does
    // not compile in a function that returns a tier.
    EXPECT_EQ(ListTierRule::tier(s, activity, ListTierRule::boundaries(days), live), judged)
        << "the list's once-per-pass boundaries judge " << qPrintable(s.lastActivityAt().toISO8601())
        << " otherwise";
    return judged;
}

} // namespace

TEST(WorkingDays, CollectsEachPromptDayOnceNewestFirst) {
    // Three of the four times fall on 10 March, one of them exactly at midnight, which belongs to
    // the day it begins. The input is unsorted, so the order of the result has to come from
    // WorkingDays itself.
    const QList<Date> times{at(3, 9, 8), at(3, 10, 9), at(3, 10, 23), at(3, 10, 0)};
    const WorkingDays days(times, berlin);
    EXPECT_EQ(days.starts(), (QList<Date>{at(3, 10, 0), at(3, 9, 0)}));
    QList<Date> reversed = times;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(WorkingDays(reversed, berlin), days);
    // Counting starts at 1 for the newest day: 2 gives 9 March, 3 runs past the two known days,
    // and zero or a negative count gives nothing rather than an index out of range.
    EXPECT_EQ(days.startOfNewest(2), at(3, 9, 0));
    EXPECT_FALSE(days.startOfNewest(3));
    EXPECT_FALSE(days.startOfNewest(0));
    EXPECT_FALSE(days.startOfNewest(-1));
    EXPECT_TRUE(WorkingDays({}, berlin).starts().isEmpty());
}

TEST(WorkingDays, StartsDaysAtLocalMidnightAcrossADaylightSavingChange) {
    // 30 March 2025 has 23 hours in Berlin; its start and the next day's are 23 hours apart.
    const WorkingDays days({at(3, 29, 23), at(3, 30, 1), at(3, 30, 23), at(3, 31, 0)}, berlin);
    ASSERT_EQ(days.starts().size(), 3);
    // Newest first, so this is 31 March minus 30 March. Stepping back by a fixed 24 hours would
    // land at 23:00 on 29 March and miss the midnight.
    EXPECT_EQ(days.starts()[0].secondsSince(days.starts()[1]), 23 * 3600);
    EXPECT_EQ(days.starts()[1].secondsSince(days.starts()[2]), 24 * 3600);
    EXPECT_EQ(days.starts()[0], at(3, 31, 0));
}

TEST(ListTier, RunningPinnedAndEarlyListsAreCurrent) {
    const WorkingDays none({}, berlin);
    EXPECT_EQ(tier(summary(at(1, 1)), std::nullopt, none, true), ListTier::current);
    EXPECT_EQ(tier(summary(at(1, 1), true), std::nullopt, none), ListTier::current);
    // Six working days are one short of seven, so there is no boundary yet and even a session from
    // 1 January stays current.
    EXPECT_EQ(tier(summary(at(1, 1)), std::nullopt, march({10, 11, 12, 13, 14, 15})), ListTier::current);
}

TEST(ListTier, CountsSevenWorkingDays) {
    // Seven days exactly, so the boundary is the start of 3 March: 23:00 on that day is inside,
    // 23:00 the evening before is outside. The gaps between the days do not count.
    const WorkingDays days = march({3, 10, 11, 12, 13, 14, 17});
    EXPECT_EQ(tier(summary(at(3, 3, 23)), std::nullopt, days), ListTier::current);
    EXPECT_EQ(tier(summary(at(3, 2, 23)), std::nullopt, days), ListTier::earlier);
    // A two-week break: the last day before it is still among the seven.
    EXPECT_EQ(tier(summary(at(3, 3, 8)), std::nullopt, march({3, 4, 5, 6, 7, 21, 24})), ListTier::current);
}

TEST(ListTier, TheOldestRecentDayStartsAtItsMidnightOnADayThatLosesAnHour) {
    // 30 March 2025 has 23 hours in Berlin and is the seventh newest working day.
    QList<Date> times{at(3, 30), at(3, 31)};
    for (int day = 1; day <= 5; ++day)
        times.append(at(4, day));
    const WorkingDays days(times, berlin);
    EXPECT_EQ(tier(summary(at(3, 30, 0)), std::nullopt, days), ListTier::current);
    EXPECT_EQ(tier(summary(at(3, 29, 23)), std::nullopt, days), ListTier::earlier);
    // The same last activity was earlier in the check above. The thread's prompt at 04:00 on 30
    // March decides instead, and it lies after the boundary.
    EXPECT_EQ(tier(summary(at(3, 29, 23)), ThreadActivity{.lastPromptAt = at(3, 30, 4), .wasReturnedTo = false},
                   days),
              ListTier::current);
}

// The boundaries a list works out once judge as the calendar does at each day's edges: a millisecond either
// side of midnight, on days that gain an hour, and in a zone whose clocks skip midnight itself.
TEST(ListTier, OnceWorkedOutBoundariesAgreeWithTheCalendarAtEachDaysEdges) {
    const struct {
        const char* zone;
        QDate oldestRecentDay;
    } cases[] = {
        {"Europe/Berlin", QDate(2025, 10, 26)},    // 25 hours
        {"Europe/Berlin", QDate(2025, 3, 30)},     // 23 hours
        {"America/Santiago", QDate(2025, 9, 7)},   // begins at 01:00
        {"America/Santiago", QDate(2025, 4, 6)},   // after a day whose last hour came twice
        {"UTC", QDate(2025, 6, 1)},
    };
    for (const auto& c : cases) {
        const Calendar calendar{QTimeZone(QByteArray(c.zone))};
        // Stops the test if the system lacks this zone, since the midnights below would mean
        // nothing with an invalid one.
        ASSERT_TRUE(calendar.timeZone().isValid()) << c.zone;
        QList<Date> times;
        // Seven consecutive days, stepped by date rather than by seconds so that each stays at
        // local noon across a clock change. The first one is thereby the seventh newest, whose
        // start is the boundary.
        for (int day = 0; day < 7; ++day)
            times.append(Date::fromQDateTime(QDateTime(c.oldestRecentDay.addDays(day), QTime(12, 0), calendar.timeZone())));
        const WorkingDays days(times, calendar);
        const Date start = calendar.startOfDay(times.first());
        ASSERT_EQ(days.startOfNewest(ListTierRule::recentWorkingDays), start) << c.zone;
        const ListTierRule::Boundaries boundaries = ListTierRule::boundaries(days);
        // The boundary itself counts as current: an offset of 0.0 is inside, and -0.001, one
        // millisecond before it, is already earlier.
        for (const double offset : {-3600.0, -0.001, 0.0, 0.001, 3600.0}) {
            const Date moment = start.addingSeconds(offset);
            const ListTier expected = offset < 0 ? ListTier::earlier : ListTier::current;
            // Each moment is judged twice, once from the summary alone and once as the thread's
            // last prompt, because the rule takes the two times from different places.
            for (const std::optional<ThreadActivity>& activity :
                 {std::optional<ThreadActivity>(), std::optional(ThreadActivity{moment, false})}) {
                const std::string what = std::string(c.zone) + " " + qPrintable(c.oldestRecentDay.toString()) +
                                         " " + std::to_string(offset) + (activity ? " by its prompt" : "");
                EXPECT_EQ(ListTierRule::tier(summary(moment), activity, days, false, calendar), expected) << what;
                EXPECT_EQ(ListTierRule::tier(summary(moment), activity, boundaries, false), expected) << what;
            }
        }
    }
}

TEST(ListTier, JudgesAThreadByItsLastPrompt) {
    const WorkingDays seven = march({3, 10, 11, 12, 13, 14, 17});
    // Its own last activity would make it current on any of these day lists, so a result of
    // earlier can come only from the thread's prompt.
    const SessionSummary activeToday = summary(at(3, 17));
    EXPECT_EQ(tier(activeToday, ThreadActivity{at(3, 2), false}, seven), ListTier::earlier);
    EXPECT_EQ(tier(activeToday, ThreadActivity{at(3, 3), false}, seven), ListTier::current);
    // Returned to: current while fewer than fourteen working days are known…
    EXPECT_EQ(tier(activeToday, ThreadActivity{at(2, 1), true}, seven), ListTier::current);
    // …then back to the fourteenth.
    const WorkingDays fourteen = march({1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 17, 18});
    EXPECT_EQ(tier(activeToday, ThreadActivity{at(3, 1, 20), true}, fourteen), ListTier::current);
    EXPECT_EQ(tier(activeToday, ThreadActivity{at(2, 28, 20), true}, fourteen), ListTier::earlier);
    // Without a return the limit is the seventh newest day, here 10 March, so the prompt of 1
    // March that was current two checks above is now too old.
    EXPECT_EQ(tier(activeToday, ThreadActivity{at(3, 1, 20), false}, fourteen), ListTier::earlier);
}

TEST(IdleFade, FadesByIdleTime) {
    const Date now(1'000'000);
    const struct {
        // Seconds before now. Each limit belongs to the stronger fade: 3599 is none and 3600 is
        // light, with the next steps at 14400 and 86400. A negative value puts the activity in the
        // future, which counts as not idle.
        double idle;
        IdleFade fade;
    } cases[] = {
        {3599, IdleFade::none},    {3600, IdleFade::light},   {14399, IdleFade::light},
        {14400, IdleFade::medium}, {86399, IdleFade::medium}, {86400, IdleFade::deep},
        {999999, IdleFade::deep},  {-50, IdleFade::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IdleFade::level(now.addingSeconds(-c.idle), now), c.fade) << c.idle;
    // Raw numbers outside the four levels are refused rather than clamped to the nearest one.
    EXPECT_EQ(IdleFade::fromRaw(2), IdleFade::medium);
    EXPECT_FALSE(IdleFade::fromRaw(4));
    EXPECT_FALSE(IdleFade::fromRaw(-1));
    EXPECT_LT(IdleFade(IdleFade::none), IdleFade(IdleFade::deep));
    EXPECT_EQ(IdleFade::allCases.size(), 4u);
}
