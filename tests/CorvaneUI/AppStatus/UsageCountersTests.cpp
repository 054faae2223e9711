// The weekly usage counters over a real defaults file, in virtual time.
#include "UpdatesTestSupport.h"

#include <QFile>

namespace corvane::test::updates {
namespace {

constexpr double day = 86400;

// The counters alone over a temporary defaults file, with no model or server. Calling make again
// on the same defaults and clock plays a restart of the program.
struct CountersWorld {
    TemporaryHome home;
    QString path = home.filePath(QStringLiteral("defaults.json"));
    std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(path);
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>(Date(800000000));
    std::unique_ptr<UsageCounters> counters;
    bool automatic = true;

    UsageCounters& make() {
        counters = std::make_unique<UsageCounters>(*defaults, true, Calendar(QTimeZone::utc()), clock);
        // Set after construction, so the constructor cannot consult it. The flag is read at each
        // call, so a test may change it at any time; the captured pointer means the world must
        // stay where it is.
        counters->checksAutomatically = [this] { return automatic; };
        return *counters;
    }
    // Negative seconds move the clock back, which the table of week starts relies on.
    void later(double seconds) { clock->setNow(clock->now().addingSeconds(seconds)); }
    QStringList keys(const UsageReport& report) const {
        QStringList all;
        for (const UsageReport::Parameter& parameter : report.parameters())
            all.append(parameter.key);
        return all;
    }
};

TEST(UsageCounters, TheWeekTravelsOnceItIsSevenDaysOldAndComesBackWhenTheCheckFails) {
    CountersWorld world;
    UsageCounters& counters = world.make();
    // The yes is what begins a week. Without it week() would be empty and the dereference below
    // invalid.
    counters.answerQuestion(true);
    counters.launched(UsageWeek::Hosting::path);
    counters.record(UsageWeek::Event::started(ProviderID::claudeCode, QStringLiteral("2.1.3"), false));
    // Copied now, because the report replaces the current week with a new one.
    const Date begun = counters.week()->start;

    // The limit is inclusive: at 604799 seconds the report has no details, and one second later,
    // at 604800, it has them.
    world.later(7 * day - 1);
    EXPECT_FALSE(counters.reportForCheck(true, debian()).details) << "a second short of seven days";
    world.later(1);
    const UsageReport report = counters.reportForCheck(true, debian());
    ASSERT_TRUE(report.details);
    QStringList expected = {QStringLiteral("os"), QStringLiteral("arch"), QStringLiteral("first")};
    expected += UsageReport::detailKeys();
    EXPECT_EQ(world.keys(report), expected);
    // Building the report moves the counted week to the in-flight slot, in memory and in the file,
    // until the check's outcome is known.
    ASSERT_TRUE(counters.inFlight());
    EXPECT_EQ(counters.inFlight()->start, begun);
    EXPECT_EQ(counters.inFlight()->started, 1);
    EXPECT_EQ(counters.week()->start, world.clock->now()) << "a new week begins";
    EXPECT_TRUE(world.defaults->contains(UsageCounters::inFlightKey));

    // Ended without reaching the site: folded back into the new week.
    counters.checkEnded();
    EXPECT_FALSE(counters.inFlight());
    // The merged week keeps the earlier start, so it is still seven days old and the next report
    // carries details again without the clock moving.
    EXPECT_EQ(counters.week()->start, begun);
    EXPECT_EQ(counters.week()->started, 1);
    EXPECT_FALSE(world.defaults->contains(UsageCounters::inFlightKey));

    // Reached it: dropped, and the mark of a first check is gone for good.
    ASSERT_TRUE(counters.reportForCheck(true, debian()).details);
    // The order matters: checkLoaded settles the week as delivered, so the checkEnded after it has
    // nothing to fold back and the count stays at 0.
    counters.checkLoaded();
    counters.checkEnded();
    EXPECT_FALSE(counters.inFlight());
    EXPECT_EQ(counters.week()->started, 0);
    EXPECT_FALSE(counters.firstCheck());
    // The stored value has the opposite sense of firstCheck(): true means a first check has
    // already been made.
    EXPECT_EQ(world.defaults->value(UsageCounters::firstCheckKey), QJsonValue(true));
    EXPECT_FALSE(world.keys(counters.reportForCheck(true, debian())).contains(u"first"));
}

TEST(UsageCounters, AWeekInFlightWhenTheProgramWentIsMergedAtTheNextStart) {
    CountersWorld world;
    world.make().answerQuestion(true);
    // This event ends up in the week that goes in flight; the one recorded after the report goes
    // to the new week. The merge must therefore give 1 + 1 = 2.
    world.counters->record(UsageWeek::Event::resumed(ProviderID::codex, std::nullopt, true));
    world.later(8 * day);
    ASSERT_TRUE(world.counters->reportForCheck(true, debian()).details);
    const Date inFlightStart = world.counters->inFlight()->start;
    world.counters->record(UsageWeek::Event::resumed(ProviderID::codex, std::nullopt, false));
    // Destroyed before make builds the successor; assigning over it would run the new constructor
    // while the old object still lived.
    world.counters.reset();

    UsageCounters& again = world.make();
    ASSERT_TRUE(again.week());
    // Nothing but make has run since, so the constructor itself did the merge.
    EXPECT_FALSE(again.inFlight());
    EXPECT_EQ(again.week()->start, inFlightStart) << "the earliest start";
    EXPECT_EQ(again.week()->resumed, 2) << "the summed counts";
    // Only the event of the in-flight week was recorded with true as its last argument, so this
    // shows that the used features are joined as well as the counts.
    EXPECT_TRUE(again.week()->used.contains(UsageWeek::Feature::remote));
    EXPECT_FALSE(world.defaults->contains(UsageCounters::inFlightKey));
}

TEST(UsageCounters, WithoutDailyChecksAWeekBeginsAgainAfterSevenDays) {
    struct Case {
        const char* name;
        // Seconds between the week's start and the next event. A negative value puts the start in
        // the future: exactly 86400 seconds ahead is tolerated, 86401 begins a new week.
        double after;
        bool beginsAgain;
    };
    for (const Case& c :
         {Case{"seven days to the second", 7 * day, true}, Case{"one second less", 7 * day - 1, false},
          Case{"starting more than a day ahead", -day - 1, true},
          Case{"starting a day ahead", -day, false}}) {
        SCOPED_TRACE(c.name);
        CountersWorld world;
        // With automatic checks off no report carries the week away, so recording an event has to
        // replace an old week by itself.
        world.automatic = false;
        world.make().answerQuestion(true);
        // Marks the old week; the mark disappears if the next event begins a new one.
        world.counters->record(UsageWeek::Event::used(UsageWeek::Feature::shells));
        const Date begun = world.counters->week()->start;
        world.later(c.after);
        world.counters->record(UsageWeek::Event::opened());
        EXPECT_EQ(world.counters->week()->start == begun, !c.beginsAgain);
        EXPECT_EQ(world.counters->week()->used.contains(UsageWeek::Feature::shells), !c.beginsAgain);
    }
}

TEST(UsageCounters, WhatCreationFindsAndWhatEachOperationKeeps) {
    {
        SCOPED_TRACE("no keys");
        CountersWorld world;
        UsageCounters& counters = world.make();
        EXPECT_FALSE(counters.sharing());
        EXPECT_FALSE(counters.questionAnswered());
        EXPECT_TRUE(counters.firstCheck());
        // Creation writes the mark at once, even though nothing is shared yet.
        EXPECT_EQ(world.defaults->value(UsageCounters::firstCheckKey), QJsonValue(false));
        EXPECT_FALSE(counters.week());
        counters.record(UsageWeek::Event::opened());
        EXPECT_FALSE(counters.week()) << "nothing counts while not sharing";
    }
    {
        SCOPED_TRACE("the updater's record of an earlier check");
        CountersWorld world;
        // A stored last check is enough to make this not the first one, though checkLoaded was
        // never called here.
        world.defaults->setValue(UsageCounters::lastCheckKey, 1.0);
        EXPECT_FALSE(world.make().firstCheck());
        EXPECT_EQ(world.defaults->value(UsageCounters::firstCheckKey), QJsonValue(true));
    }
    {
        SCOPED_TRACE("sharing off, then on");
        CountersWorld world;
        UsageCounters& counters = world.make();
        // Launched while sharing is off, so no week exists to hold the hosting. It is remembered
        // and turns up in the week that begins once sharing is switched on.
        counters.launched(UsageWeek::Hosting::bundled);
        counters.setSharingFromSettings(true);
        EXPECT_TRUE(counters.questionAnswered());
        ASSERT_TRUE(counters.week());
        EXPECT_EQ(counters.week()->start, world.clock->now());
        EXPECT_EQ(counters.week()->days.size(), 1);
        EXPECT_EQ(counters.week()->tmux, UsageWeek::Hosting::bundled);
        counters.setSharingFromSettings(false);
        EXPECT_FALSE(counters.week());
        EXPECT_FALSE(world.defaults->contains(UsageCounters::weekKey));
        // Switching off removes the week but stores an explicit false instead of removing the
        // share key.
        EXPECT_EQ(world.defaults->value(UsageCounters::shareKey), QJsonValue(false));
    }
    {
        SCOPED_TRACE("a run that ended without quitting");
        CountersWorld world;
        world.defaults->setValue(UsageCounters::shareKey, true);
        // A running mark still set at launch means that the previous run never reached quitting().
        // launched counts it once and sets the mark for its own run.
        world.defaults->setValue(UsageCounters::runningKey, true);
        UsageCounters& counters = world.make();
        counters.launched(UsageWeek::Hosting::path);
        EXPECT_EQ(counters.week()->unclean, 1);
        EXPECT_EQ(world.defaults->value(UsageCounters::runningKey), QJsonValue(true));
        counters.quitting();
        EXPECT_EQ(world.defaults->value(UsageCounters::runningKey), QJsonValue(false));
        // quitting() cleared the mark, so this launch leaves the count at 1.
        counters.launched(UsageWeek::Hosting::path);
        EXPECT_EQ(counters.week()->unclean, 1) << "an orderly quit counts nothing";
    }
    {
        SCOPED_TRACE("the install month from a real and a missing file");
        CountersWorld world;
        // A clock set far ahead keeps a month taken from the clock distinct from one taken from
        // the real file's birth time.
        world.clock->setNow(Date::fromUnix(4102444800)); // 2100-01-01
        const QString database = world.home.filePath(QStringLiteral("index.db"));
        writeFile(database, "x");
        // Not every file system reports a birth time. Without one the clock's month is expected,
        // hence the 2100-01 below.
        const std::optional<Date> born = UsageCounters::birthTime(database);
        UsageCounters& counters = world.make();
        counters.noteInstallation(database);
        // The month may arrive after noteInstallation has returned, so the event loop runs until
        // it is there.
        ASSERT_TRUE(runUntil([&] { return counters.installMonth().has_value(); }));
        EXPECT_EQ(*counters.installMonth(),
                  born ? UsageWeek::month(*born, Calendar(QTimeZone::utc())) : QStringLiteral("2100-01"));

        // A second world, since the first already has its month stored. With no file to ask, the
        // month comes from the clock.
        CountersWorld fresh;
        UsageCounters& other = fresh.make();
        other.noteInstallation(fresh.home.filePath(QStringLiteral("missing.db")));
        ASSERT_TRUE(runUntil([&] { return other.installMonth().has_value(); }));
        EXPECT_EQ(*other.installMonth(), UsageWeek::month(fresh.clock->now(), Calendar(QTimeZone::utc())));
        EXPECT_EQ(fresh.defaults->value(UsageCounters::installMonthKey), QJsonValue(*other.installMonth()));
    }
    {
        SCOPED_TRACE("the preview changes no byte");
        CountersWorld world;
        world.defaults->setValue(UsageCounters::shareKey, true);
        UsageCounters& counters = world.make();
        // Nine days is past the limit, so the preview has a full week to show, yet it must leave
        // that week in place and put nothing in flight.
        world.later(9 * day);
        // Flushed before both readings: first so that what make wrote is part of the baseline,
        // then so that any change made by the preview would show in the file.
        world.defaults->flush();
        const QByteArray before = fileContents(world.path);
        const UsageReport preview = counters.preview(true, debian());
        ASSERT_TRUE(preview.details);
        world.defaults->flush();
        EXPECT_EQ(fileContents(world.path), before);
        EXPECT_FALSE(counters.inFlight());
        EXPECT_EQ(preview.everyCheck.first().displayKey, "Debian GNU/Linux");
        EXPECT_EQ(preview.everyCheck.at(1).displayValue, "64-bit x86");
    }
    {
        SCOPED_TRACE("a week of another JSON type");
        CountersWorld world;
        world.defaults->setValue(UsageCounters::shareKey, true);
        // Text that merely contains JSON, and a bare number below, are not objects. Creation
        // replaces the first with a fresh week starting now and removes the second.
        world.defaults->setValue(UsageCounters::weekKey, QStringLiteral("{\"start\":1}"));
        world.defaults->setValue(UsageCounters::inFlightKey, 7);
        UsageCounters& counters = world.make();
        ASSERT_TRUE(counters.week());
        EXPECT_EQ(counters.week()->start, world.clock->now());
        EXPECT_TRUE(world.defaults->value(UsageCounters::weekKey)->isObject());
        EXPECT_FALSE(world.defaults->contains(UsageCounters::inFlightKey));
    }
}

TEST(UsageCounters, NothingTravelsWithoutThePersonsYes) {
    UpdatesWorld world;
    world.setFeed();
    // The keys are stored before make, so the model finds them when it is created.
    world.defaults->setValue(AppUpdates::checksAutomaticallyKey, true);
    world.defaults->setValue(UsageCounters::shareKey, false);
    world.make();
    // Creation with daily checks on leads to a check without checkNow. Waiting for it keeps its
    // end from being mistaken for that of a later check.
    ASSERT_TRUE(runUntil([&] { return world.ended == 1; }));
    // Searches every request the site has received so far, so each expectation of false below
    // covers the whole history up to that point.
    const auto anyDetail = [&] {
        for (const QByteArray& target : world.site.targets())
            for (const QString& key : UsageReport::detailKeys())
                if (target.contains("&" + key.toUtf8() + "=")) return true;
        return false;
    };
    for (int days : {1, 7, 30}) {
        // The steps add up, to 1, 8 and then 38 days after the start.
        world.clock->setNow(world.clock->now().addingSeconds(days * day));
        ASSERT_TRUE(world.checkNow());
        world.closeWindows();
    }
    EXPECT_FALSE(anyDetail()) << "not shared";

    world.updates->usage().answerQuestion(true);
    world.updates->setChecksAutomatically(false);
    // Eight days would be enough for details, so it is the switched-off daily checks that hold
    // them back here.
    world.clock->setNow(world.clock->now().addingSeconds(8 * day));
    ASSERT_TRUE(world.checkNow());
    world.closeWindows();
    EXPECT_FALSE(anyDetail()) << "shared, but daily checks are off";

    world.updates->setChecksAutomatically(true);
    // The six checks carry no details only because the week began anew after the eight-day jump;
    // one still dating from the yes would be old enough at once.
    for (int daily = 1; daily <= 6; ++daily) {
        const int before = world.ended;
        // No checkNow in this loop: advancing the clock sets off the daily check. Each end is
        // awaited before the next day starts, so every day gets its own check.
        world.clock->advance(std::chrono::hours(24));
        ASSERT_TRUE(runUntil([&] { return world.ended > before; }));
    }
    EXPECT_FALSE(anyDetail()) << "six daily checks: the week is not a week old yet";
    // The seventh step makes 7 × 24 hours, exactly the inclusive limit.
    world.clock->advance(std::chrono::hours(24));
    ASSERT_TRUE(runUntil([&] { return anyDetail(); }))
        << "shared with daily checks on, and the week is a week old";
    EXPECT_TRUE(world.site.targets().last().contains("&report=1&"));
}

} // namespace
} // namespace corvane::test::updates
