/*
 * Checks the time windows of plan limits, the order in which limits are held, and the arithmetic
 * on reset times. Windows are built from minutes or by kind, while lengths are reported in
 * seconds. A limit joins a window to a used percentage and optional reset and observation times,
 * and anything that depends on a missing time or length has to answer without a value.
 */
#include "CorvaneModel/Providers/PlanUsage.h"
#include "support/TestSupport.h"

#include <cmath>

using namespace corvane;

namespace {
PlanUsage::Limit limit(PlanUsage::Window window, std::optional<Date> resetsAt = std::nullopt) {
    return {std::move(window), 10, resetsAt, std::nullopt};
}
} // namespace

TEST(PlanUsageWindow, FromMinutesKnowsTheSessionAndTheWeek) {
    EXPECT_EQ(PlanUsage::Window::fromMinutes(300), PlanUsage::Window::session());
    // Seven days of 24 hours are 10080 minutes.
    EXPECT_EQ(PlanUsage::Window::fromMinutes(10080), PlanUsage::Window::weekly());

    // One minute short of a session is not rounded to it. The name is made from the number, and
    // the length is 299 * 60 = 17940 seconds.
    const PlanUsage::Window odd = PlanUsage::Window::fromMinutes(299);
    EXPECT_EQ(odd.kind(), PlanUsage::Window::Kind::other);
    EXPECT_EQ(odd.name(), QStringLiteral("299 minutes"));
    EXPECT_EQ(odd.id(), QStringLiteral("other:299 minutes:299"));
    EXPECT_EQ(odd.length(), 17940.0);

    // A window of zero length has nothing to divide by, so there is no fraction, not even at the
    // moment of reset.
    const PlanUsage::Limit zero = limit(PlanUsage::Window::fromMinutes(0), Date(100));
    EXPECT_EQ(zero.elapsedFraction(Date(0)), std::nullopt);
    EXPECT_EQ(zero.elapsedFraction(Date(100)), std::nullopt);
}

TEST(PlanUsageWindow, IdentifiersAndLengths) {
    EXPECT_EQ(PlanUsage::Window::session().id(), QStringLiteral("session"));
    EXPECT_EQ(PlanUsage::Window::weekly().id(), QStringLiteral("weekly"));
    EXPECT_EQ(PlanUsage::Window::weeklyModel(QStringLiteral("Opus")).id(), QStringLiteral("weekly:Opus"));
    // The identifier joins name and minutes with colons. An unknown length leaves the last part
    // blank, which keeps it apart from a window with a number.
    EXPECT_EQ(PlanUsage::Window::other(QStringLiteral("burst"), std::nullopt).id(),
              QStringLiteral("other:burst:"));
    EXPECT_EQ(PlanUsage::Window::other(QStringLiteral("n"), -5).id(), QStringLiteral("other:n:-5"));
    EXPECT_EQ(PlanUsage::Window::session().length(), 18000.0);
    EXPECT_EQ(PlanUsage::Window::weeklyModel(QStringLiteral("Opus")).length(), 604800.0);
    EXPECT_EQ(PlanUsage::Window::other(QStringLiteral("burst"), std::nullopt).length(), std::nullopt);
    EXPECT_NE(PlanUsage::Window::other(QStringLiteral("a"), std::nullopt),
              PlanUsage::Window::other(QStringLiteral("a"), 5));
    EXPECT_EQ(PlanUsage::Window::other(QStringLiteral("a"), std::nullopt),
              PlanUsage::Window::other(QStringLiteral("a"), std::nullopt));
}

TEST(PlanUsage, HoldsLimitsInDisplayOrder) {
    using W = PlanUsage::Window;
    // The limits go in shuffled. Session comes first, then other windows shorter than a week, the
    // weekly one, the weekly models by name, and last the others that have a week's length or
    // none. Note that 300 comes before 60, so minutes do not run upwards within a group.
    const PlanUsage usage(
        ProviderID::claudeCode, std::nullopt,
        {limit(W::other(QStringLiteral("long"), std::nullopt)), limit(W::weekly()),
         limit(W::other(QStringLiteral("x"), 10080)), limit(W::weeklyModel(QStringLiteral("Sonnet"))),
         limit(W::session()), limit(W::weeklyModel(QStringLiteral("Opus"))),
         limit(W::other(QStringLiteral("h"), 60)), limit(W::other(QStringLiteral("h"), 300))},
        Date(0), PlanUsage::Source::response);
    QStringList ids;
    for (const PlanUsage::Limit& l : usage.limits())
        ids.append(l.id());
    EXPECT_EQ(ids, (QStringList{"session", "other:h:300", "other:h:60", "weekly", "weekly:Opus",
                                "weekly:Sonnet", "other:long:", "other:x:10080"}));
}

TEST(PlanUsage, KeepsGivenOrderOfIdenticalWindows) {
    PlanUsage::Limit first = limit(PlanUsage::Window::weekly());
    PlanUsage::Limit second = first;
    // Both limits have the same window and differ only in percentage, so the sort sees a tie and
    // must be stable to keep the given order.
    second.usedPercent = 99;
    const PlanUsage usage(ProviderID::codex, QStringLiteral("Pro"), {first, second}, Date(0),
                          PlanUsage::Source::usageCheck);
    EXPECT_EQ(usage.limits(), (QList<PlanUsage::Limit>{first, second}));
}

TEST(PlanUsageLimit, ElapsedFractionOfTheSessionWindow) {
    const Date now(1000);
    struct Case {
        std::optional<double> resetsIn;
        std::optional<double> fraction;
    };
    // A session lasts 18000 seconds, so with 9000 left the fraction is 1 - 9000 / 18000 = 0.5.
    // With 36000 left the sum would be -1 and is held at 0. Exactly at the reset it is 1, and one
    // second later there is no value.
    const Case cases[] = {
        {18000, 0.0}, {36000, 0.0}, {9000, 0.5}, {0, 1.0}, {-1, std::nullopt}, {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto resetsAt = c.resetsIn ? std::optional<Date>(now.addingSeconds(*c.resetsIn)) : std::nullopt;
        // NAN stands for a missing reset time in the failure message only.
        EXPECT_EQ(limit(PlanUsage::Window::session(), resetsAt).elapsedFraction(now), c.fraction)
            << c.resetsIn.value_or(NAN);
    }
}

TEST(PlanUsageLimit, ResetAndObservation) {
    const PlanUsage::Limit l = limit(PlanUsage::Window::weekly(), Date(50));
    // The reset moment itself counts as reset. Without a reset time the answer stays false,
    // however late it is.
    EXPECT_FALSE(l.hasReset(Date(49.9)));
    EXPECT_TRUE(l.hasReset(Date(50)));
    EXPECT_FALSE(limit(PlanUsage::Window::weekly()).hasReset(Date(1e9)));

    // Stamping returns a new limit and leaves the source as it was. The observation time takes
    // part in equality, so two stamps of one limit differ.
    const PlanUsage::Limit stamped = l.observed(Date(7));
    EXPECT_EQ(stamped.observedAt, Date(7));
    EXPECT_EQ(stamped.resetsAt, l.resetsAt);
    EXPECT_NE(stamped, l);
    EXPECT_NE(stamped, l.observed(Date(8)));
}
