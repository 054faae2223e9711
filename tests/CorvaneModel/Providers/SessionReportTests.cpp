/*
 * Checks when two session reports say the same thing, which is looser than equality in one
 * respect: the report's own observation time is left out. All tests start from one filled-in
 * report and change or clear one part of it. Optional figures agree when both are missing or both
 * hold equal numbers. A final check covers how token totals are added up.
 */
#include "CorvaneModel/Providers/SessionReport.h"
#include "support/TestSupport.h"

#include <cmath>

using namespace corvane;

namespace {
// The limit and the plan evidence have their own date, 90, apart from the report's 100, so the
// tests can tell which dates count.
SessionReport report(Date observedAt = Date(100)) {
    return SessionReport{
        .provider = ProviderID::claudeCode,
        .costUSD = 1.25,
        .tokens = TokenTotals{100, 40, 30, 10},
        .contextUsedPercent = 12.5,
        .limits = {PlanUsage::Limit{PlanUsage::Window::session(), 20, Date(500), Date(90)}},
        .apiDuration = 3.5,
        .observedAt = observedAt,
        .planEvidence = PlanEvidence::limits(Date(90)),
    };
}
} // namespace

TEST(SessionReport, SaysTheSameIgnoringOnlyItsObservationTime) {
    const SessionReport a = report(Date(100));
    EXPECT_FALSE(a.saysTheSame(std::nullopt));
    EXPECT_TRUE(a.saysTheSame(report(Date(200))));
    EXPECT_TRUE(a.saysTheSame(std::optional<SessionReport>(report(Date(200)))));
    EXPECT_NE(a, report(Date(200)));

    SessionReport otherLimitTime = report();
    // Only the outer observation time is ignored; the one inside a limit still counts.
    otherLimitTime.limits[0].observedAt = Date(91);
    EXPECT_FALSE(a.saysTheSame(otherLimitTime));

    SessionReport otherProvider = report();
    otherProvider.provider = ProviderID::codex;
    EXPECT_FALSE(a.saysTheSame(otherProvider));

    SessionReport otherTokens = report();
    otherTokens.tokens->reasoning = 11;
    EXPECT_FALSE(a.saysTheSame(otherTokens));
}

TEST(SessionReport, FiguresMustBePresentInBothAndNumericallyEqual) {
    // A cost of zero is a known figure and a missing cost is not, so they differ in both
    // directions.
    SessionReport zero = report(), none = report();
    zero.costUSD = 0.0;
    none.costUSD.reset();
    EXPECT_FALSE(zero.saysTheSame(none));
    EXPECT_FALSE(none.saysTheSame(zero));

    SessionReport nan = report();
    nan.costUSD = NAN;
    // NaN is not equal to itself, so such a report does not even say the same as itself.
    EXPECT_FALSE(nan.saysTheSame(nan));

    SessionReport noDuration = report();
    noDuration.apiDuration.reset();
    // A figure missing on both sides counts as agreement.
    EXPECT_TRUE(noDuration.saysTheSame(noDuration));
    EXPECT_FALSE(report().saysTheSame(noDuration));
}

TEST(SessionReport, PlanEvidenceMustAgreeInCaseAndDate) {
    SessionReport later = report(), noPlan = report(), without = report();
    // The first variant changes only the date and the second only the case, keeping date 90, so
    // each has to matter by itself.
    later.planEvidence = PlanEvidence::limits(Date(95));
    noPlan.planEvidence = PlanEvidence::noPlan(Date(90));
    without.planEvidence.reset();
    EXPECT_FALSE(report().saysTheSame(later));
    EXPECT_FALSE(report().saysTheSame(noPlan));
    EXPECT_FALSE(report().saysTheSame(without));
    EXPECT_EQ(noPlan.planEvidence->date(), Date(90));
}

TEST(TokenTotals, TotalCountsCachedAndReasoningOnce) {
    // The 40 and the 10 are already part of the 100 and the 30, so the total is 100 + 30 = 130;
    // adding all four would give 180.
    EXPECT_EQ((TokenTotals{100, 40, 30, 10}).total(), 130);
}
