/*
 * Pins the exact words, moods, emoji and costs that PlanUsagePresentation makes out of plan
 * readings and session reports. Most tests are tables: each row holds an input and the expected
 * output, and a loop feeds the rows through one function, with rows chosen on both sides of a
 * rounding step or threshold. The current time, calendar and locale are passed in as arguments, so
 * results depend on neither the machine's clock nor its settings. The tests share only constants
 * and two small helpers, so they can run in any order. Changing a wording, a threshold or an emoji
 * list means changing the matching row here.
 */
#include "CorvaneUI/AppServices/PlanUsagePresentation.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

namespace P = PlanUsagePresentation;
using Mood = P::Mood;
using Window = PlanUsage::Window;
using Limit = PlanUsage::Limit;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Fixed so that "today" and "tomorrow" have one meaning wherever the tests run; it must stay the
// same zone that at() builds its moments in.
const Calendar berlin(QTimeZone("Europe/Berlin"));

// A wall-clock moment in Berlin.
Date at(int year, int month, int day, int hour, int minute) {
    return Date::fromQDateTime(QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone("Europe/Berlin")));
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Ages are cut, not rounded: 119 s is still "1 min ago" and 86399 s still "23 h ago". Only the
// largest unit is told, so nine and a half days become "9 d ago".
TEST(PlanUsagePresentation, AgeRoundsDownToItsUnit) {
    const Date now(1'000'000);
    const struct {
        double secondsAgo;
        const char* words;
    } cases[] = {
        {-500, "just now"}, {0, "just now"},          {59.9, "just now"}, {60, "1 min ago"},
        {119, "1 min ago"}, {3599, "59 min ago"},     {3600, "1 h ago"},  {86399, "23 h ago"},
        {86400, "1 d ago"}, {86400 * 9.5, "9 d ago"},
    };
    // The age is subtracted from now, so the row with -500 is a reading 500 s in the future; it
    // must read "just now" and not as a negative age.
    for (const auto& c : cases)
        EXPECT_EQ(P::age(now.addingSeconds(-c.secondsAgo), now), QString::fromUtf8(c.words)) << c.secondsAgo;
}

TEST(PlanUsagePresentation, FiguresTitlesAndTokens) {
    // Percentages are cut towards zero, so 99.9 shows "99%" and a limit never looks used up early,
    // while a share between 0 and 1 shows "<1%" to differ from nothing used. Negative zero must
    // lose its sign, values that are not finite become a dash, and 1e20 is there because it does
    // not fit a 64-bit integer.
    const struct {
        double value;
        const char* percent;
    } percents[] = {{0, "0%"},      {0.4, "<1%"},     {1, "1%"},       {99.9, "99%"},
                    {104.2, "104%"}, {-0.0, "0%"},     {-5, "-5%"},     {250, "250%"},
                    {nan, "\u2013"}, {infinity, "\u2013"}, {1e20, "100000000000000000000%"}};
    for (const auto& c : percents) EXPECT_EQ(P::percent(c.value), text(c.percent)) << c.value;

    // A span names at most two units, the largest first, and drops the rest: 90060 s is 1 d 1 h 1
    // min and shows as "1 d 1 h". A second unit of zero is left out, so 3600 s is "1 h". Negative
    // spans read as "under a minute", but negative infinity is a dash like nan.
    const struct {
        double seconds;
        const char* span;
    } spans[] = {{-5, "under a minute"}, {59, "under a minute"}, {60, "1 min"},   {3600, "1 h"},
                 {3660, "1 h 1 min"},    {86400, "1 d"},         {90000, "1 d 1 h"}, {90060, "1 d 1 h"},
                 {0.9, "under a minute"}, {nan, "\u2013"},        {-infinity, "\u2013"}};
    for (const auto& c : spans) EXPECT_EQ(P::span(c.seconds), text(c.span)) << c.seconds;

    // A window of another kind is titled by its length when it has one, in the largest unit that
    // fits (1440 minutes is "1-day", 120 is "2-hour", 45 stays in minutes). Its name, with a
    // capital first letter, is used only when the length is absent.
    EXPECT_EQ(P::title(Window::other(QStringLiteral("opus"), std::nullopt), ProviderID::codex), "Opus");
    EXPECT_EQ(P::title(Window::other(QStringLiteral("x"), 1440), ProviderID::claudeCode), "1-day limit");
    EXPECT_EQ(P::title(Window::other(QStringLiteral("x"), 45), ProviderID::claudeCode), "45-minute limit");
    EXPECT_EQ(P::title(Window::other(QStringLiteral("x"), 120), ProviderID::codex), "2-hour limit");
    // The title for a single model's week is the same for every provider, unlike the session and
    // weekly titles checked next, which depend on the provider.
    for (ProviderID provider : allProviderIDs)
        EXPECT_EQ(P::title(Window::weeklyModel(QStringLiteral("Opus")), provider), "Current week (Opus)");
    EXPECT_EQ(P::title(Window::session(), ProviderID::claudeCode), "Current session");
    EXPECT_EQ(P::title(Window::session(), ProviderID::codex), "5-hour limit");
    EXPECT_EQ(P::title(Window::weekly(), ProviderID::claudeCode), "Current week (all models)");
    EXPECT_EQ(P::title(Window::weekly(), ProviderID::codex), "Weekly limit");

    // Token counts round to the nearest unit, unlike percentages. The unit is chosen by the
    // rounded figure: 999,500 would round to 1000k and so becomes "1.0M", and 9,950,000 would
    // round to 10.0M and so drops its decimal. Counts below 1000, negative ones included, are
    // shown as they are.
    const struct {
        qint64 count;
        const char* tokens;
    } counts[] = {{999, "999"},       {1000, "1k"},         {1499, "1k"},          {1500, "2k"},
                  {999'499, "999k"},  {999'500, "1.0M"},     {9'949'999, "9.9M"},   {9'950'000, "10M"},
                  {0, "0"},           {-3, "-3"}};
    for (const auto& c : counts) EXPECT_EQ(P::tokens(c.count), text(c.tokens)) << c.count;
}

// The mood compares the share of the limit left with the share of the window's time left. Halfway
// through, 60 used leaves 40 points against 50% of the time, a ratio of 0.8, which is allChill; 81
// used leaves 19, a ratio of 0.38, which is panic. The previous mood widens its own band a little,
// so that a reading near an edge does not flip the mood back and forth.
TEST(PlanUsagePresentation, MoodsFollowTheRunwayWithStickinessAndTheFloor) {
    const Date now(100'000);
    // A session window (5 h) half gone, or 95% gone.
    const auto gone = [&](double fraction, double used) {
        // 18000 s is the 5 h of a session window. The reset is placed by the time still to go, so
        // a fraction of 0.5 puts it 9000 s ahead and 0.95 puts it 900 s ahead.
        return Limit{Window::session(), used, now.addingSeconds((1 - fraction) * 18000), std::nullopt};
    };
    // With no reset there is no telling how far the window has run, so these cases can be judged
    // by the used share alone.
    const auto unreset = [](double used) { return Limit{Window::session(), used, std::nullopt, std::nullopt}; };
    const struct {
        Limit limit;
        std::optional<Mood> was;
        Mood mood;
        // Printed when a case fails. The cases at 0.95 gone show why the floor is needed: 92 used
        // leaves 8 points for 5% of the time, a ratio of 1.6 that would otherwise pass as letsGo.
        const char* why;
    } cases[] = {
        {unreset(89.9), std::nullopt, Mood::worried, "without a reset, the share alone"},
        {unreset(90), std::nullopt, Mood::panic, ""},
        {unreset(100), std::nullopt, Mood::dead, ""},
        {unreset(24.9), Mood::panic, Mood::letsGo, "without a reset the previous mood plays no part"},
        {unreset(nan), std::nullopt, Mood::refilled, "a share that is not a number says nothing"},
        {gone(0.5, 50), std::nullopt, Mood::letsGo, ""},
        {gone(0.5, 60), std::nullopt, Mood::allChill, ""},
        {gone(0.5, 51), Mood::letsGo, Mood::letsGo, "L = 49 lies in the widened band from 47.5"},
        {gone(0.5, 53), Mood::letsGo, Mood::allChill, ""},
        {gone(0.5, 71), Mood::keepingAnEye, Mood::keepingAnEye, "the widened lower end"},
        {gone(0.5, 71), std::nullopt, Mood::worried, ""},
        {gone(0.5, 81), std::nullopt, Mood::panic, "below 0.4 of the time left"},
        {gone(0.5, 50), Mood::dead, Mood::letsGo, "dead has no band"},
        {gone(0.95, 92), std::nullopt, Mood::worried, "the floor under 10 points left"},
        {gone(0.95, 92), Mood::letsGo, Mood::worried, "the floor holds over stickiness"},
        {gone(0.5, 100), std::nullopt, Mood::dead, ""},
        {Limit{Window::session(), 100, now.addingSeconds(-1), std::nullopt}, std::nullopt, Mood::refilled,
         "a reset in the past"},
        {Limit{Window::other(QStringLiteral("x"), std::nullopt), 10, now.addingSeconds(60), std::nullopt},
         std::nullopt, Mood::letsGo, "a window without a length"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::mood(c.limit, now, c.was), c.mood)
            << c.limit.usedPercent << " was " << (c.was ? P::moodName(*c.was).toStdString() : "none") << ": "
            << c.why;
}

// Covers the short line, its stacked and joined forms, the long help text, the help on where a
// reading came from, and the choice of which limits and readings are shown at all.
TEST(PlanUsagePresentation, DetailLinesHelpAndShownLimits) {
    const Date now = at(2026, 1, 15, 10, 0);
    const QLocale english(QStringLiteral("en_US"));
    // The reset, 9:30, lies before now, 10:00, so the 100% belongs to a window that is over and
    // must not be told as current use.
    const Limit resetToday{Window::session(), 100, at(2026, 1, 15, 9, 30), std::nullopt};
    const QString reset = P::detailLine(resetToday, now, berlin, english);
    EXPECT_EQ(reset, P::detailParts(resetToday, now, berlin, english).join(QStringLiteral(" \u00B7 ")));
    ASSERT_EQ(P::detailParts(resetToday, now, berlin, english).size(), 2);
    // The start and the end are checked apart because the day period between them is set off by a
    // space that depends on ICU's locale data.
    EXPECT_TRUE(reset.startsWith(QStringLiteral("Reset at 9:30"))) << reset.toStdString();
    EXPECT_TRUE(reset.endsWith(QStringLiteral(" \u00B7 no reading since"))) << reset.toStdString();

    // A reading is marked as old only when more than 1200 s have passed: 1201 s adds "updated 20
    // min ago", while the fresh limit below, at exactly 1200 s, adds nothing.
    const Limit weekly{Window::weekly(), 37.5, at(2026, 1, 16, 14, 0), now.addingSeconds(-1201)};
    const QStringList parts = P::detailParts(weekly, now, berlin, english);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("37% used, resets tomorrow at 2:00"))) << parts[0].toStdString();
    EXPECT_EQ(parts[1], "updated 20 min ago");
    // The stacked form breaks the same content into one more part than the two above; limitValue
    // keeps the two but joins them as sentences, with a full stop instead of a middle dot.
    EXPECT_EQ(P::stackedDetailParts(weekly, now, berlin, english).size(), 3);
    EXPECT_EQ(P::limitValue(weekly, now, berlin, english), parts.join(QStringLiteral(". ")));
    const Limit fresh{Window::weekly(), 37.5, std::nullopt, now.addingSeconds(-1200)};
    EXPECT_EQ(P::detailLine(fresh, now, berlin, english), "37% used") << "1200 s is not yet stale";

    // 6 h into a week that resets in 6 d 18 h, 10% used.
    const Limit paced{Window::weekly(), 10, now.addingSeconds(604800 - 6 * 3600), std::nullopt};
    // The even pace is the whole limit spread over the whole window, not the speed of use so far.
    // 90% of 604800 s is 544320 s, told as 6 d 7 h; the reset is 583200 s away, so 38880 s are
    // missing, which is 10 h 48 min. The 4% is rounded to nearest, since 6 h of 168 h is 3.57%.
    const QString help = P::limitHelp(paced, ProviderID::codex, now, berlin, english);
    EXPECT_TRUE(help.startsWith(QStringLiteral("10% used. Resets Thursday, January 22, 2026"))) << help.toStdString();
    EXPECT_TRUE(help.contains(QStringLiteral(", in 6 d 18 h. 6 h into this 7-day window (4%). At an even pace, "
                                             "the 90% left would last 6 d 7 h, 10 h 48 min short of the reset.")))
        << help.toStdString();
    // The opposite case: 10% of 18000 s is 1800 s, or 30 min, and the reset is only 1000 s away,
    // so no shortfall is named. The reading is 4000 s old, which puts it at 8:53:20 and makes its
    // age "1 h ago".
    const Limit overPace{Window::session(), 90, now.addingSeconds(1000), now.addingSeconds(-4000)};
    const QString overHelp = P::limitHelp(overPace, ProviderID::claudeCode, now, berlin, english);
    EXPECT_TRUE(overHelp.contains(QStringLiteral("would last 30 min, past the reset. Read at 8:53")))
        << overHelp.toStdString();
    EXPECT_TRUE(overHelp.endsWith(QStringLiteral(" (1 h ago), when Claude Code last asked its server for usage: the "
                                                 "responses Claude Code's sessions relay do not carry this limit.")))
        << overHelp.toStdString();
    const QString resetHelp = P::limitHelp(resetToday, ProviderID::claudeCode, now, berlin, english);
    EXPECT_TRUE(resetHelp.startsWith(QStringLiteral("100% was used before this window started again. It reset at 9:30")))
        << resetHelp.toStdString();
    EXPECT_TRUE(resetHelp.endsWith(QStringLiteral(", after this reading; the next reading will say how much is used now.")));
    // With neither a usable share nor a reset, the help shrinks to one short sentence with a dash
    // for the figure.
    EXPECT_EQ(P::limitHelp(Limit{Window::other(QStringLiteral("x"), std::nullopt), nan, std::nullopt, std::nullopt},
                           ProviderID::codex, now, berlin, english),
              text("\u2013 used."));

    const Date read = now.addingSeconds(-120);
    // Built with P::moment itself, so the comparisons below hold whatever kind of space ICU puts
    // in the time; the wording of moments has its own test.
    const QString since = P::moment(read, now, berlin, english) + QStringLiteral(" (2 min ago)");
    const struct {
        PlanUsage usage;
        QString help;
    } sources[] = {
        {PlanUsage(ProviderID::claudeCode, QStringLiteral("Max"), {}, read, PlanUsage::Source::usageCheck),
         "Claude Code's Max plan, as Claude Code last asked its server, " + since +
             ". Corvane has Claude Code ask every 15 minutes, as /usage does; a turn does not."},
        {PlanUsage(ProviderID::codex, std::nullopt, {}, read, PlanUsage::Source::usageCheck),
         "Codex's plan, as Codex last asked its server, " + since +
             ". Corvane has Codex ask every 15 minutes, as /usage does; a turn does not."},
        {PlanUsage(ProviderID::claudeCode, std::nullopt, {}, read, PlanUsage::Source::response),
         "Claude Code's plan, as of the last response a Claude Code session started in Corvane received, " + since +
             "."},
        {PlanUsage(ProviderID::codex, QStringLiteral("Pro"), {}, read, PlanUsage::Source::response),
         "Codex's Pro plan, as of the last response any Codex session received, " + since + "."},
    };
    for (const auto& c : sources) EXPECT_EQ(P::sourceHelp(c.usage, now, berlin, english), c.help);

    // A window of another kind is hidden while under 1% used: small at 0.5 goes and big at 1
    // stays. A session limit is shown even at 0, and it comes first although it was given last.
    const Limit small{Window::other(QStringLiteral("burst"), 10), 0.5, std::nullopt, std::nullopt};
    const Limit big{Window::other(QStringLiteral("burst"), 20), 1, std::nullopt, std::nullopt};
    const Limit empty{Window::session(), 0, std::nullopt, std::nullopt};
    const PlanUsage mixed(ProviderID::claudeCode, std::nullopt, {small, big, empty}, now, PlanUsage::Source::response);
    EXPECT_EQ(P::shownLimits(mixed), (QList<Limit>{empty, big}));

    const auto reading = [&](QList<Limit> limits, ProviderID provider = ProviderID::claudeCode) {
        return PlanUsage(provider, std::nullopt, std::move(limits), now, PlanUsage::Source::response);
    };
    // A reading is dropped once every limit it shows has passed its reset. The small limit here
    // has no reset but is hidden, so it cannot keep the reading alive, whereas the weekly limit of
    // noReset is shown and does.
    const PlanUsage ranOut = reading({Limit{Window::session(), 5, now.addingSeconds(-1), std::nullopt},
                                      small});
    const PlanUsage noReset = reading({Limit{Window::session(), 5, now.addingSeconds(-1), std::nullopt},
                                       Limit{Window::weekly(), 5, std::nullopt, std::nullopt}});
    // Showing no limit is not the same as having run out: this reading has no reset in the past
    // and must be kept.
    const PlanUsage nothingShown = reading({small}, ProviderID::codex);
    const PlanUsage resetsLater = reading({Limit{Window::session(), 5, now.addingSeconds(1), std::nullopt}});
    EXPECT_EQ(P::current({ranOut, noReset, nothingShown, resetsLater}, now),
              (QList<PlanUsage>{noReset, nothingShown, resetsLater}));
}

// Day words go by the calendar day, not by hours passed: 23:59 on the 14th is "yesterday" though
// it is only about ten hours before now. The year appears only when it differs from the current
// one, as for December 31, 2025.
TEST(PlanUsagePresentation, MomentsAndFullDatesInTwoLocales) {
    const Date now = at(2026, 1, 15, 10, 0);
    const QLocale english(QStringLiteral("en_US"));
    const QLocale german(QStringLiteral("de_DE"));
    const auto squashed = [](QString shown) {
        // ICU writes a narrow no-break space before the day period; the words are what is checked.
        return shown.replace(QChar(0x202F), u' ').replace(QChar(0x00A0), u' ');
    };
    const struct {
        Date date;
        const char* english;
        const char* german;
    } cases[] = {
        {at(2026, 1, 15, 15, 5), "at 3:05 PM", "at 15:05"},
        {at(2026, 1, 15, 0, 0), "at 12:00 AM", "at 00:00"},
        {at(2026, 1, 16, 9, 0), "tomorrow at 9:00 AM", "tomorrow at 09:00"},
        {at(2026, 1, 14, 23, 59), "yesterday at 11:59 PM", "yesterday at 23:59"},
        {at(2026, 1, 20, 8, 30), "Tue, Jan 20 at 8:30 AM", "Di., 20. Jan. at 08:30"},
        {at(2025, 12, 31, 18, 0), "Wed, Dec 31, 2025 at 6:00 PM", "Mi., 31. Dez. 2025 at 18:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(squashed(P::moment(c.date, now, berlin, english)), text(c.english));
        // The locale changes the date and the clock format, but the words "at", "tomorrow" and
        // "yesterday" stay English.
        EXPECT_EQ(squashed(P::moment(c.date, now, berlin, german)), text(c.german));
    }
    EXPECT_EQ(squashed(P::fullDate(at(2026, 1, 20, 8, 30), berlin, english)),
              "Tuesday, January 20, 2026 at 8:30 AM");
    // Unlike moment, fullDate takes its joining word from the locale too, hence "um" and not "at".
    EXPECT_EQ(squashed(P::fullDate(at(2026, 1, 20, 8, 30), berlin, german)), "Dienstag, 20. Januar 2026 um 08:30");
    // The same instant in another zone is another day.
    EXPECT_EQ(squashed(P::moment(at(2026, 1, 15, 23, 30), now, Calendar(QTimeZone("America/New_York")), english)),
              "at 5:30 PM");
}

// Amounts from $100 up lose their cents and are rounded, so 1234.6 shows as "$1,235". A cost above
// zero but under a cent shows as "<$0.01", which keeps it apart from a session that cost nothing.
TEST(PlanUsagePresentation, CostAndSessionCost) {
    const QLocale english(QStringLiteral("en_US"));
    const QLocale german(QStringLiteral("de_DE"));
    // German amounts have a no-break space before the currency sign; it is made plain so that the
    // table can be typed with ordinary spaces.
    const auto squashed = [](QString shown) { return shown.replace(QChar(0x00A0), u' '); };
    const struct {
        double dollars;
        const char* english;
        const char* german;
    } costs[] = {{0, "$0.00", "0,00 $"},          {0.004, "<$0.01", "<0,01 $"},   {0.01, "$0.01", "0,01 $"},
                 {12.346, "$12.35", "12,35 $"},    {99.99, "$99.99", "99,99 $"},   {100, "$100", "100 $"},
                 {1234.6, "$1,235", "1.235 $"},    {nan, "\u2013", "\u2013"}};
    for (const auto& c : costs) {
        EXPECT_EQ(squashed(P::cost(c.dollars, english)), text(c.english)) << c.dollars;
        EXPECT_EQ(squashed(P::cost(c.dollars, german)), text(c.german)) << c.dollars;
    }

    SessionReport paid{.provider = ProviderID::claudeCode, .costUSD = 1.5, .contextUsedPercent = 42.5};
    // The total is input plus output, 12,000 + 1,500 = 13,500, which rounds to "14k". The cached
    // and reasoning counts are parts of those two; adding them as well would give 18k.
    SessionReport counted{.provider = ProviderID::codex,
                          .tokens = TokenTotals{.input = 12'000, .cachedInput = 4'000, .output = 1'500, .reasoning = 500}};
    SessionReport silent{.provider = ProviderID::claudeCode};
    const QString apiHelp = QStringLiteral(
        "What this session has cost at API prices, as Claude Code counts it. The Anthropic Console has the bill.");
    const struct {
        SessionReport report;
        // Three states matter here: a price is shown only when it is known that there is no plan
        // (false). While that is unknown (nullopt) it stays hidden, as it does with a plan. Token
        // counts are shown in either case, and a report with neither cost nor tokens shows
        // nothing.
        std::optional<bool> hasPlan;
        QLocale locale;
        std::optional<std::pair<QString, QString>> shown;
    } cases[] = {
        {paid, std::nullopt, english, std::nullopt},
        {paid, true, english, std::nullopt},
        {paid, false, english, std::pair(QStringLiteral("$1.50"), apiHelp + " 43% of the context window is in use.")},
        {counted, true, english,
         std::pair(QStringLiteral("14k tokens"),
                   QStringLiteral("This session's tokens, as Codex counts them: 12,000 in (4,000 from cache), 1,500 "
                                  "out (500 reasoning). Codex puts no price on them."))},
        {counted, std::nullopt, german,
         std::pair(QStringLiteral("14k tokens"),
                   QStringLiteral("This session's tokens, as Codex counts them: 12.000 in (4.000 from cache), 1.500 "
                                  "out (500 reasoning). Codex puts no price on them."))},
        {silent, false, english, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(P::sessionCost(c.report, c.hasPlan, c.locale), c.shown);
    // The cases above hold their own copies of the report, so this changes only the next check:
    // without a context share, the help must end after the sentence on the bill, with nothing
    // trailing.
    paid.contextUsedPercent.reset();
    EXPECT_EQ(P::sessionCost(paid, false, english)->second, apiHelp);
}

// The emoji must be a pure function of window, provider, mood and seed, so that it does not change
// from one redraw to the next. The two hash steps are checked against known values first, then the
// way they are combined.
TEST(PlanUsagePresentation, EmojiHashIsFnvThenSplitMix) {
    // The published FNV-1a 64-bit values, and SplitMix64's first outputs from state 1234567.
    EXPECT_EQ(P::detail::fnv1a("", 0), 0xcbf29ce484222325ULL);
    // A seed of 0 must leave plain FNV-1a, which is what lets these standard values be used.
    EXPECT_EQ(P::detail::fnv1a("a", 0), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(P::detail::fnv1a("foobar", 0), 0x85944171f73967e8ULL);
    // SplitMix64 adds this constant to its state before each output, and mix does only the
    // scrambling that follows, so the test adds it by hand: once for the first output, twice for
    // the second. The sums may wrap, which is well defined for unsigned integers.
    constexpr quint64 golden = 0x9e3779b97f4a7c15ULL;
    EXPECT_EQ(P::detail::mix(1234567 + golden), 6457827717110365317ULL);
    EXPECT_EQ(P::detail::mix(1234567 + 2 * golden), 3203168211198807973ULL);
    EXPECT_EQ(P::detail::mix(1234567 + 3 * golden), 9817491932198370423ULL);

    const Window window = Window::session();
    EXPECT_EQ(P::emoji(window, ProviderID::claudeCode, Mood::worried, 7),
              P::emoji(window, ProviderID::claudeCode, Mood::worried, 7));
    // Spells out the hashed key: provider, window and mood as words with single spaces between.
    // Changing any of these words, or their order, changes which emoji is picked.
    const quint64 z = P::detail::mix(P::detail::fnv1a("claude session worried", 7));
    // The order counts, because the hash modulo the list's length, 10, is used as an index; the
    // same emoji in another order would fail the next check.
    const QStringList worried = {text("😬"), text("😟"), text("😓"), text("⏳"), text("🫣"),
                                 text("😰"), text("😥"), text("🙀"), text("🥵"), text("😧")};
    EXPECT_EQ(P::emoji(window, ProviderID::claudeCode, Mood::worried, 7), worried.at(qsizetype(z % 10)));

    const struct {
        Mood mood;
        int count;
    } lists[] = {{Mood::letsGo, 10}, {Mood::allChill, 10}, {Mood::keepingAnEye, 10}, {Mood::worried, 10},
                 {Mood::panic, 8},   {Mood::dead, 7},      {Mood::refilled, 5}};
    for (const auto& list : lists) {
        QSet<QString> seen;
        // Every entry should turn up within 1000 seeds, as the longest list has 10, so the size of
        // the set is the number of distinct emoji. A duplicate in a list or an entry that is never
        // reached makes it too small. The seeds are fixed, so the result is the same on each run.
        for (quint64 seed = 0; seed < 1000; ++seed) seen.insert(P::emoji(Window::weekly(), ProviderID::codex, list.mood, seed));
        EXPECT_EQ(seen.size(), list.count) << P::moodName(list.mood).toStdString();
    }
    // The launch seed's value is not assumed, so only membership in the list can be checked. The
    // next line checks that a second call gives the same seed, without which the emoji would
    // change while the program runs.
    EXPECT_TRUE(worried.contains(P::emoji(window, ProviderID::codex, Mood::worried, P::launchSeed())));
    EXPECT_EQ(P::launchSeed(), P::launchSeed());
}

} // namespace
} // namespace corvane
