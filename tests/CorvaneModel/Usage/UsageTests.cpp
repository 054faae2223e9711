/*
 * Checks how a week of usage is recorded, merged, counted and stored, and how it is turned into
 * the parameters of a report. Events go into a UsageWeek together with a moment and a calendar,
 * which decides the day they count for. UsageReport::make then reads the week with the other
 * inputs and reduces exact counts to coarse buckets and versions to major and minor. Time and time
 * zone are passed in, so results do not depend on the machine's clock or zone.
 */
#include "CorvaneModel/Usage/UsageReport.h"
#include "CorvaneModel/Usage/UsageWeek.h"
#include "support/TestSupport.h"

using namespace corvane;

namespace {

// Two zones are needed because a day text depends on the zone: Berlin has clock changes and lies
// ahead of UTC, while UTC has neither complication.
const Calendar berlin(QTimeZone(QByteArrayLiteral("Europe/Berlin")));
const Calendar utc(QTimeZone::utc());

// A wall-clock moment in the given calendar's zone.
Date at(const Calendar& calendar, int year, int month, int day, int hour = 12, int minute = 0) {
    // The hour defaults to noon, well inside the day, so tests that care only about the date stay
    // clear of midnight.
    return Date::fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), calendar.timeZone()));
}

using Event = UsageWeek::Event;

} // namespace

// The day and feature lists and the counters are written even when empty or zero, whereas unset
// versions and tmux hosting are left out.
TEST(UsageWeek, NewWeekEncodesEmptyCounters) {
    const UsageWeek week(Date(1000));
    EXPECT_EQ(coding::compact(toJson(week)),
              QByteArray(R"({"days":[],"resumed":0,"start":1000,"started":0,"unclean":0,"used":[]})"));
    EXPECT_EQ(test::roundTrip(week), week);
}

// Each kind of event recorded here also marks its day, and days form a set, so the two openings on
// 31 December count once. By the end the set holds 31 December and 1, 2 and 3 January, four days
// across a year boundary.
TEST(UsageWeek, RecordsDaysCountersVersionsAndFeatures) {
    UsageWeek week(at(utc, 2024, 12, 30));
    week.record(Event::opened(), at(utc, 2024, 12, 31, 9), utc);
    week.record(Event::opened(), at(utc, 2024, 12, 31, 18), utc);
    EXPECT_EQ(week.days, QSet<QString>{QStringLiteral("2024-12-31")});
    EXPECT_EQ(week.started, 0);

    // The final argument is the remote flag. When true it adds the remote feature alongside the
    // raised counter and the stored version, which is cut to major and minor.
    week.record(Event::started(ProviderID::claudeCode, QStringLiteral("2.0.14 (Claude Code)"), true),
                at(utc, 2025, 1, 1), utc);
    EXPECT_EQ(week.started, 1);
    EXPECT_EQ(week.claudeCode, QStringLiteral("2.0"));
    EXPECT_TRUE(week.used.contains(UsageWeek::Feature::remote));
    // A run updates the version only; the count of started sessions must stay at 1.
    week.record(Event::ran(ProviderID::claudeCode, QStringLiteral("2.1.3")), at(utc, 2025, 1, 1), utc);
    EXPECT_EQ(week.claudeCode, QStringLiteral("2.1"));
    EXPECT_EQ(week.started, 1);
    // No version at all, or a text without one such as "unknown" below, must leave the version
    // already stored in place.
    week.record(Event::started(ProviderID::claudeCode, std::nullopt, false), at(utc, 2025, 1, 1), utc);
    week.record(Event::resumed(ProviderID::codex, QStringLiteral("codex-cli 0.46.0"), false),
                at(utc, 2025, 1, 1), utc);
    week.record(Event::ran(ProviderID::codex, QStringLiteral("unknown")), at(utc, 2025, 1, 1), utc);
    EXPECT_EQ(week.claudeCode, QStringLiteral("2.1"));
    EXPECT_EQ(week.codex, QStringLiteral("0.46"));
    EXPECT_EQ(week.version(ProviderID::codex), QStringLiteral("0.46"));
    EXPECT_EQ(week.started, 2);
    EXPECT_EQ(week.resumed, 1);

    week.record(Event::used(UsageWeek::Feature::files), at(utc, 2025, 1, 2), utc);
    week.record(Event::endedWithoutQuitting(), at(utc, 2025, 1, 3), utc);
    EXPECT_TRUE(week.used.contains(UsageWeek::Feature::files));
    EXPECT_EQ(week.unclean, 1);
    EXPECT_EQ(week.days.size(), 4);
    EXPECT_TRUE(week.days.contains(QStringLiteral("2025-01-03")));
}

// The order is bundled, path, none. A later event can only raise the value, so bundled after path
// changes nothing, while none replaces path.
TEST(UsageWeek, KeepsTheHighestTmuxHosting) {
    UsageWeek week;
    week.record(Event::hosted(UsageWeek::Hosting::path), Date(0), utc);
    week.record(Event::hosted(UsageWeek::Hosting::bundled), Date(0), utc);
    EXPECT_EQ(week.tmux, UsageWeek::Hosting::path);
    week.record(Event::hosted(UsageWeek::Hosting::none), Date(0), utc);
    EXPECT_EQ(week.tmux, UsageWeek::Hosting::none);
    EXPECT_EQ(fromRaw<UsageWeek::Hosting>(QStringLiteral("PATH")), std::nullopt);
    EXPECT_EQ(displayName(UsageWeek::Hosting::path), QStringLiteral("From PATH"));
}

// Days and features are united and counters added, 2 + 3 = 5 here. A version missing on one side
// does not erase the other's, so 0.40 survives, and the higher tmux hosting wins regardless of the
// side it comes from.
TEST(UsageWeek, MergesTwoWeeks) {
    UsageWeek receiver(at(utc, 2025, 3, 3));
    receiver.days = {QStringLiteral("2025-03-03")};
    receiver.started = 2;
    receiver.codex = QStringLiteral("0.40");
    receiver.claudeCode = QStringLiteral("2.0");
    receiver.tmux = UsageWeek::Hosting::path;
    UsageWeek other(at(utc, 2025, 3, 10));
    other.days = {QStringLiteral("2025-03-10")};
    other.started = 3;
    other.unclean = 1;
    other.claudeCode = QStringLiteral("2.1");
    other.used = {UsageWeek::Feature::editor};
    other.tmux = UsageWeek::Hosting::bundled;

    const UsageWeek merged = receiver.merged(other);
    EXPECT_EQ(merged.start, receiver.start);
    EXPECT_EQ(merged.days.size(), 2);
    EXPECT_EQ(merged.started, 5);
    EXPECT_EQ(merged.unclean, 1);
    EXPECT_EQ(merged.codex, QStringLiteral("0.40"));
    EXPECT_EQ(merged.claudeCode, QStringLiteral("2.1"));
    EXPECT_EQ(merged.used, QSet<UsageWeek::Feature>{UsageWeek::Feature::editor});
    EXPECT_EQ(merged.tmux, UsageWeek::Hosting::path);
    // The earlier start is kept whichever week is the receiver, so merging in the opposite order
    // does not move it.
    EXPECT_EQ(other.merged(receiver).start, receiver.start);
    EXPECT_EQ(UsageWeek().merged(UsageWeek()).tmux, std::nullopt);

    // Stored counters are outside input: sums saturate rather than overflow.
    UsageWeek huge;
    huge.started = std::numeric_limits<qint64>::max();
    EXPECT_EQ(huge.merged(huge).started, std::numeric_limits<qint64>::max());
}

// The window is the given day and the six before it. Ending on 10 March it covers the 4th to the
// 10th, seven days; ending on 3 March it reaches back into February and finds only the 1st to the
// 3rd. Later days are not counted.
TEST(UsageWeek, CountsDaysOpenInTheSevenDaysEnding) {
    UsageWeek week;
    for (int d = 1; d <= 10; ++d)
        week.days.insert(QString::asprintf("2025-03-%02d", d));
    EXPECT_EQ(week.daysOpen(at(utc, 2025, 3, 10), utc), 7);
    EXPECT_EQ(week.daysOpen(at(utc, 2025, 3, 3), utc), 3);
    EXPECT_EQ(UsageWeek().daysOpen(at(utc, 2025, 3, 10), utc), 0);
}

TEST(UsageWeek, CountsCalendarDaysAcrossADaylightSavingChange) {
    // Berlin moves its clocks forward at 02:00 on 30 March 2025: that day has 23 hours.
    UsageWeek week;
    week.record(Event::opened(), at(berlin, 2025, 3, 24, 0, 30), berlin);
    week.record(Event::opened(), at(berlin, 2025, 3, 30, 23, 30), berlin);
    week.record(Event::opened(), at(berlin, 2025, 3, 31, 0, 15), berlin);
    EXPECT_EQ(week.days, (QSet<QString>{"2025-03-24", "2025-03-30", "2025-03-31"}));
    // Six calendar days back from 31 March 00:15 is 25 March 00:15; six times 86400 seconds back
    // would still be 24 March 23:15, since one of those days had 23 hours.
    EXPECT_EQ(week.daysOpen(at(berlin, 2025, 3, 31, 0, 15), berlin), 2);
    // Here the window runs from 24 to 30 March, so the 24th is back in and the 31st is out: again
    // two, but a different two.
    EXPECT_EQ(week.daysOpen(at(berlin, 2025, 3, 30, 12, 0), berlin), 2);
    EXPECT_EQ(berlin.addingDays(at(berlin, 2025, 3, 31, 0, 15), -6), at(berlin, 2025, 3, 25, 0, 15));
    EXPECT_EQ(berlin.startOfDay(at(berlin, 2025, 3, 30, 23, 30)).secondsSince(at(berlin, 2025, 3, 30, 0, 0)),
              0);
    // The lost hour shows between the two midnights: 23 * 3600 = 82800 seconds, not 86400. Code
    // that takes a day as a fixed number of seconds would be an hour off.
    EXPECT_EQ(berlin.startOfDay(at(berlin, 2025, 3, 31, 12))
                  .secondsSince(berlin.startOfDay(at(berlin, 2025, 3, 30, 12))),
              23 * 3600);
    // The same moments read in UTC fall on other days.
    EXPECT_EQ(UsageWeek::day(at(berlin, 2025, 3, 31, 0, 15), utc), QStringLiteral("2025-03-30"));
    EXPECT_EQ(UsageWeek::day(at(berlin, 2025, 3, 24, 0, 30), utc), QStringLiteral("2025-03-23"));
}

TEST(UsageWeek, WritesDayAndMonthTexts) {
    EXPECT_EQ(UsageWeek::month(at(utc, 2025, 3, 7), utc), QStringLiteral("2025-03"));
    EXPECT_EQ(UsageWeek::day(at(utc, 2025, 3, 7), utc), QStringLiteral("2025-03-07"));
    // Another calendar gives its own components.
    const Calendar jalali(QCalendar(QCalendar::System::Jalali), QTimeZone::utc());
    // The texts take year, month and day from the calendar, padded with zeros. In the Jalali
    // calendar 21 March 2025 is the first day of 1404.
    EXPECT_EQ(UsageWeek::day(at(utc, 2025, 3, 21), jalali), QStringLiteral("1404-01-01"));
}

TEST(UsageWeek, DecodesTheStoredFixtureAndWritesItBack) {
    const QByteArray bytes = test::readFixture(QStringLiteral("model/usage-week.json")).trimmed();
    UsageWeek expected(Date(763030800));
    // Days and features are sets without a dependable iteration order. The exact byte comparison
    // below therefore holds only if the writer puts them in a fixed order.
    expected.days = {"2025-03-10", "2025-03-07", "2025-03-08"};
    expected.started = 12;
    expected.resumed = 3;
    expected.claudeCode = QStringLiteral("2.1");
    expected.used = {UsageWeek::Feature::notice, UsageWeek::Feature::remote, UsageWeek::Feature::editor};
    expected.tmux = UsageWeek::Hosting::path;
    expected.unclean = 1;
    EXPECT_EQ(fromJson<UsageWeek>(coding::parse(bytes)), expected);
    EXPECT_EQ(coding::compact(toJson(expected)), bytes);
}

// These six keys are required even when their values are empty or zero. The versions and the tmux
// hosting are optional and so are not in the list.
TEST(UsageWeek, RefusesCorruptStoredWeeks) {
    const QJsonObject good = toJson(UsageWeek(Date(5))).toObject();
    for (const char* key : {"start", "days", "started", "resumed", "used", "unclean"}) {
        QJsonObject missing = good;
        missing.remove(QLatin1StringView(key));
        test::expectDecodingError([&] { fromJson<UsageWeek>(missing); }, DecodingError::Kind::keyNotFound);
    }
    // One unknown feature name refuses the whole week; it is not skipped while the rest is kept.
    QJsonObject badFeature = good;
    badFeature.insert(QStringLiteral("used"), QJsonArray{"remote", "teleport"});
    test::expectDecodingError([&] { fromJson<UsageWeek>(badFeature); });
    QJsonObject badTmux = good;
    badTmux.insert(QStringLiteral("tmux"), QStringLiteral("Bundled"));
    test::expectDecodingError([&] { fromJson<UsageWeek>(badTmux); });
    test::expectDecodingError([] { fromJson<UsageWeek>(coding::parse("{\"start\":1,")); });
    // 2^63 is beyond every counter; it once read as 0.
    QJsonObject hugeCounter = good;
    hugeCounter.insert(QStringLiteral("started"), 9223372036854775808.0);
    test::expectDecodingError([&] { fromJson<UsageWeek>(hugeCounter); });
}

namespace {

// Sharing and automatic checks are not set here, so a test that wants details in a real check must
// turn both on itself. Designated initialisers must follow the order in which the fields are
// declared.
UsageReport::Inputs inputs(UsageWeek week, Date now) {
    return {.osMajor = 14,
            .architecture = UsageReport::Architecture::arm64,
            .firstCheck = true,
            .week = std::move(week),
            .installed = QStringLiteral("2025-03"),
            .now = now,
            .calendar = utc};
}

QStringList keys(const QList<UsageReport::Parameter>& parameters) {
    QStringList out;
    for (const auto& p : parameters)
        out.append(p.key);
    return out;
}

} // namespace

// With a week only ten seconds old and no sharing set, a check carries just these parameters. Each
// one holds the key and value that are sent, then the title and text that are shown.
TEST(UsageReport, SendsTheEveryCheckParametersAlways) {
    const UsageReport report =
        UsageReport::make(inputs(UsageWeek(Date(0)), Date(10)), UsageReport::Purpose::check);
    const QList<UsageReport::Parameter> expected{
        {"os", "14", "macOS", "14"},
        {"arch", "arm64", "Architecture", "Apple silicon"},
        {"first", "1", "First check", "Yes"},
    };
    EXPECT_EQ(report.everyCheck, expected);
    EXPECT_FALSE(report.details);
    EXPECT_EQ(report.parameters(), expected);

    UsageReport::Inputs intel = inputs(UsageWeek(Date(0)), Date(10));
    intel.architecture = UsageReport::Architecture::x86_64;
    intel.firstCheck = false;
    // A major version of 0 is not a valid value, so the parameter is dropped and not sent as 0.
    // "first" is likewise left out when false, which leaves only the architecture.
    intel.osMajor = 0;
    const UsageReport dropped = UsageReport::make(intel, UsageReport::Purpose::check);
    EXPECT_EQ(dropped.everyCheck,
              (QList<UsageReport::Parameter>{{"arch", "x86_64", "Architecture", "Intel"}}));
}

// A preview contains the details although the week is ten seconds old and sharing is not set; the
// conditions of a real check do not apply to it.
TEST(UsageReport, PreviewCarriesEveryDetailInOrder) {
    UsageWeek week(Date(0));
    week.claudeCode = QStringLiteral("2.1");
    week.started = 6;
    week.unclean = 2;
    week.used = {UsageWeek::Feature::notice};
    const UsageReport report = UsageReport::make(inputs(week, Date(10)), UsageReport::Purpose::preview);
    ASSERT_TRUE(report.details);
    EXPECT_EQ(keys(*report.details), UsageReport::detailKeys());
    const auto detail = [&](const char* key) {
        for (const auto& p : *report.details)
            if (p.key == QLatin1StringView(key)) return p;
        // A missing key gives an empty parameter, so the comparison fails with a visible
        // difference and does not read past the list.
        return UsageReport::Parameter{};
    };
    EXPECT_EQ(detail("claude"), (UsageReport::Parameter{"claude", "2.1", "Claude Code", "2.1"}));
    EXPECT_EQ(detail("codex"), (UsageReport::Parameter{"codex", "0", "Codex", "Not used"}));
    // The week records no tmux hosting, yet the report still has a value for it: bundled is the
    // default.
    EXPECT_EQ(detail("tmux"), (UsageReport::Parameter{"tmux", "bundled", "tmux", "Bundled"}));
    EXPECT_EQ(detail("started"), (UsageReport::Parameter{"started", "6-20", "Sessions started", "6-20"}));
    EXPECT_EQ(detail("unclean"), (UsageReport::Parameter{"unclean", "2-5", "Ended without quitting", "2-5"}));
    EXPECT_EQ(detail("notice"), (UsageReport::Parameter{"notice", "1", "Format notice", "Shown"}));
    EXPECT_EQ(detail("editor"), (UsageReport::Parameter{"editor", "0", "Editor", "Not used"}));
    EXPECT_EQ(detail("phone"), (UsageReport::Parameter{"phone", "0", "Claude App", "Off"}));
    EXPECT_EQ(detail("days"), (UsageReport::Parameter{"days", "0", "Days open", "0 of 7"}));
}

// A week is 7 * 86400 = 604800 seconds. One second less sends no details, and exactly that many
// does. Turning automatic checks off withholds them even when the week has passed.
TEST(UsageReport, SendsDetailsOnlyWhenAWeekHasPassed) {
    const Date start(1000);
    for (const auto& [elapsed, due] : {std::pair{604799.0, false}, std::pair{604800.0, true}}) {
        UsageReport::Inputs in = inputs(UsageWeek(start), start.addingSeconds(elapsed));
        in.sharing = true;
        in.checksAutomatically = true;
        EXPECT_EQ(UsageReport::make(in, UsageReport::Purpose::check).details.has_value(), due) << elapsed;
        in.checksAutomatically = false;
        EXPECT_FALSE(UsageReport::make(in, UsageReport::Purpose::check).details) << elapsed;
    }
}

// Only the shape is judged: two-digit months from 01 to 12, with no comparison to the current
// time, so 2099-12 is kept. A refused month removes that one detail and leaves the other fifteen.
TEST(UsageReport, DropsMalformedInstalledMonths) {
    for (const auto& [installed, kept] :
         {std::pair{"1999-12", false}, std::pair{"2025-13", false}, std::pair{"", false},
          std::pair{"2025-03", true}, std::pair{"2099-12", true}, std::pair{"2025-00", false},
          std::pair{"2025-3", false}}) {
        UsageReport::Inputs in = inputs(UsageWeek(Date(0)), Date(0));
        in.installed = QString::fromLatin1(installed);
        const UsageReport report = UsageReport::make(in, UsageReport::Purpose::preview);
        EXPECT_EQ(keys(*report.details).contains(QStringLiteral("installed")), kept) << installed;
        EXPECT_EQ(report.details->size(), kept ? 16 : 15) << installed;
    }
}

// Values must match what the report itself can produce. Counts are accepted as buckets only, so a
// bare 7 or 3 is refused; "first" may only be 1, because it is left out otherwise. Versions allow
// up to four digits on each side of the dot, and unknown keys are refused.
TEST(UsageReport, ChecksTheShapeOfEveryValue) {
    const struct {
        const char* key;
        const char* value;
        bool ok;
    } cases[] = {
        {"os", "14", true},        {"os", "999", true},          {"os", "1000", false},
        {"os", "014", false},      {"os", "0", false},           {"arch", "arm64", true},
        {"arch", "ARM64", false},  {"first", "1", true},         {"first", "0", false},
        {"days", "7", true},       {"days", "8", false},         {"started", "21+", true},
        {"resumed", "7", false},   {"claude", "0", true},        {"codex", "12.3456", true},
        {"codex", "1.2.3", false}, {"claude", "12345.1", false}, {"claude", ".1", false},
        {"remote", "1", true},     {"files", "2", false},        {"tmux", "none", true},
        {"tmux", "None", false},   {"unclean", "6+", true},      {"unclean", "3", false},
        {"other", "1", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UsageReport::isWellFormed({c.key, c.value, "", ""}), c.ok) << c.key << "=" << c.value;
}

// The first number pair found is used, without leading zeros, so 02.010 reads as 2.10. Five digits
// before the dot give nothing; the number is not shortened to its last four.
TEST(UsageReport, ReadsMinorVersionsAndBuckets) {
    EXPECT_EQ(UsageReport::minorVersion(QStringLiteral("2.0.14 (Claude Code)")), QStringLiteral("2.0"));
    EXPECT_EQ(UsageReport::minorVersion(QStringLiteral("codex-cli 0.46.0")), QStringLiteral("0.46"));
    EXPECT_EQ(UsageReport::minorVersion(QStringLiteral("v 02.010")), QStringLiteral("2.10"));
    EXPECT_EQ(UsageReport::minorVersion(QStringLiteral("no version")), std::nullopt);
    EXPECT_EQ(UsageReport::minorVersion(QStringLiteral("12345.6")), std::nullopt);

    QStringList sessions, unclean;
    // The counts sit on both sides of each bucket edge, and -1 falls into the zero bucket.
    for (qint64 n : {-1, 0, 1, 5, 6, 20, 21})
        sessions.append(UsageReport::sessions(n));
    for (qint64 n : {0, 1, 2, 5, 6, 100})
        unclean.append(UsageReport::unclean(n));
    EXPECT_EQ(sessions, (QStringList{"0", "0", "1-5", "1-5", "6-20", "6-20", "21+"}));
    EXPECT_EQ(unclean, (QStringList{"0", "1", "2-5", "2-5", "6+", "6+"}));
    EXPECT_EQ(fromRaw<UsageReport::Architecture>(QStringLiteral("x86_64")),
              UsageReport::Architecture::x86_64);
    EXPECT_EQ(fromRaw<UsageReport::Architecture>(QStringLiteral("aarch64")), std::nullopt);
}

// Twenty days are recorded but the window from 14 to 20 March holds seven, the highest value the
// "days" parameter accepts. Reading index 2 also fixes its place as third in the list.
TEST(UsageReport, DaysOpenNeverExceedsSeven) {
    UsageWeek week(Date(0));
    for (int d = 1; d <= 20; ++d)
        week.record(Event::opened(), at(utc, 2025, 3, d), utc);
    UsageReport::Inputs in = inputs(week, at(utc, 2025, 3, 20));
    const UsageReport report = UsageReport::make(in, UsageReport::Purpose::preview);
    EXPECT_EQ(report.details->at(2), (UsageReport::Parameter{"days", "7", "Days open", "7 of 7"}));
}
