#include "CorvaneCore/Database/SQLDate.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <random>

using namespace corvane;

namespace {

std::string qtText(Date date) {
    return date.toQDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
}

// The text is worked out by hand: it must be QDateTime's, day for day, across the calendar's edges.
TEST(SQLDate, TextIsTheUTCDateToTheMillisecondAcrossTheCalendar) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00.000"},
        {-0.001, "1969-12-31 23:59:59.999"},
        {951782400, "2000-02-29 00:00:00.000"},       // a leap day of a year divisible by 400
        {-2203891200, "1900-03-01 00:00:00.000"},     // 1900 has no 29 February
        {-11670998400, "1600-02-29 00:00:00.000"},
        {1735689599.9996, "2025-01-01 00:00:00.000"}, // rounds up into the next year
        {1735689599.9994, "2024-12-31 23:59:59.999"},
        {-62135596800, "0001-01-01 00:00:00.000"},
        {253402300799.999, "9999-12-31 23:59:59.999"},
    };
    for (const auto& each : cases) {
        const Date date = Date::fromUnix(each.seconds);
        EXPECT_EQ(db::sqlDateText(date), each.text) << each.seconds;
        EXPECT_EQ(db::sqlDateText(date), qtText(date)) << each.seconds;
    }

    std::mt19937_64 random(20251230);
    std::uniform_real_distribution<double> anyTime(-62135596800.0, 253402300799.0);
    for (int i = 0; i < 20000; ++i) {
        const Date date = Date::fromUnix(anyTime(random));
        const std::string text = db::sqlDateText(date);
        ASSERT_EQ(text, qtText(date)) << date.secondsSince1970();
        const std::optional<Date> back = db::dateFromSQLText(text);
        ASSERT_TRUE(back) << text;
        // Within the millisecond it was rounded to, give or take the double the date is held in.
        EXPECT_NEAR(back->secondsSince1970(), date.secondsSince1970(), 0.001) << text;
    }
}

} // namespace
