/*
 * Passes status line JSON to the Claude provider and checks the session report made from it.
 * Anything but a complete JSON object gives no report, while inside an object each value is read
 * on its own, so a bad one goes missing without affecting the others.
 */
#include "ClaudeLaunchTestSupport.h"

#include "CorvaneProviders/Claude/ClaudeStatusLineReport.h"

using namespace corvane;
using namespace corvane::test;

namespace {

// Passed in as the time of observation, so reports can be compared exactly without reading a
// clock.
const Date moment = Date::fromUnix(1'765'000'000);

// Builds a new world for each call, so no report depends on an earlier one.
std::optional<SessionReport> reportOf(const QByteArray& bytes) {
    ClaudeLaunchWorld world;
    return world.provider().sessionReportFromStatusLine(bytes, moment);
}

} // namespace

TEST(ClaudeStatusLineReport, AnEmptyObjectGivesAnEmptyReportAtTheMoment) {
    const std::optional<SessionReport> report = reportOf("{}");
    ASSERT_TRUE(report);
    // Members not named here keep their defaults, so the equality also shows that nothing else was
    // filled in.
    EXPECT_EQ(*report, (SessionReport{.provider = ProviderID::claudeCode, .observedAt = moment}));
}

TEST(ClaudeStatusLineReport, ReadsCostContextAndApiTime) {
    const std::optional<SessionReport> report = reportOf(
        R"({"session_id":"x","cost":{"total_cost_usd":0.42,"total_api_duration_ms":12345,"total_lines_added":3},
            "context_window":{"used_percentage":61}})");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->costUSD, 0.42);
    // Milliseconds become seconds: 12345 gives 12.345.
    EXPECT_DOUBLE_EQ(*report->apiDuration, 12.345);
    EXPECT_EQ(report->contextUsedPercent, 61);
    EXPECT_FALSE(report->tokens);
    EXPECT_FALSE(report->planEvidence);
    EXPECT_TRUE(report->limits.isEmpty());
}

TEST(ClaudeStatusLineReport, AValueOfTheWrongTypeHidesOnlyItself) {
    // The percentage 104 is kept as it is, not cut to 100. seven_day is a number instead of an
    // object and yields no limit.
    const std::optional<SessionReport> report =
        reportOf(R"({"cost":"lots","context_window":{"used_percentage":"high"},
                     "rate_limits":{"five_hour":{"used_percentage":104},"seven_day":7}})");
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->costUSD);
    EXPECT_FALSE(report->apiDuration);
    EXPECT_FALSE(report->contextUsedPercent);
    ASSERT_EQ(report->limits.size(), 1);
    EXPECT_EQ(report->limits.first(),
              (PlanUsage::Limit{PlanUsage::Window::session(), 104, std::nullopt, std::nullopt}));
}

TEST(ClaudeStatusLineReport, RateLimitWindowsNeedTheirPercentage) {
    // A reset time alone is not enough, so five_hour is dropped. The half second in the weekly
    // reset time is kept.
    const std::optional<SessionReport> report = reportOf(
        R"({"rate_limits":{"five_hour":{"resets_at":1765003600},"seven_day":{"used_percentage":40,"resets_at":1765500000.5}}})");
    ASSERT_TRUE(report);
    ASSERT_EQ(report->limits.size(), 1);
    EXPECT_EQ(report->limits.first(), (PlanUsage::Limit{PlanUsage::Window::weekly(), 40,
                                                        Date::fromUnix(1765500000.5), std::nullopt}));
}

TEST(ClaudeStatusLineReport, OnlyAJSONObjectMakesAReport) {
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("[]"), QByteArray("42"), QByteArray("{\"cost\":"), QByteArray("null")})
        EXPECT_FALSE(reportOf(bytes)) << bytes.constData();
}
