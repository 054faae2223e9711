#include "CorvaneUI/AppServices/PlanUsagePresentation.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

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
    for (const auto& c : cases)
        EXPECT_EQ(PlanUsagePresentation::age(now.addingSeconds(-c.secondsAgo), now),
                  QString::fromUtf8(c.words))
            << c.secondsAgo;
}

} // namespace
} // namespace corvane
