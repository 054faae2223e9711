/*
 * Checks that Date reads ISO 8601 timestamps, keeps fractions of a second and codes as a plain
 * number of seconds counted from the start of 2001 UTC, and that Calendar::current picks up a new
 * system time zone. The calendar test changes the process environment and waits for the effect.
 */
#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Foundation/Date.h"
#include "support/TestSupport.h"

#include <QTimeZone>

#include <chrono>
#include <thread>

using namespace corvane;

TEST(Date, ParsesAgentTimestamps) {
    struct Case {
        const char* text;
        std::optional<double> unix;
    };
    // A time and an offset are both required. 14:34:56+02:00 and 10:34:56-0200 are the same
    // moment, 12:34:56 UTC.
    const Case cases[] = {
        {"2001-01-01T00:00:00Z", 978307200.0},
        {"2025-01-31T12:34:56.789Z", 1738326896.789},
        {"2025-01-31T12:34:56.123456Z", 1738326896.123456},
        {"2025-01-31T14:34:56+02:00", 1738326896.0},
        {"2025-01-31T10:34:56-0200", 1738326896.0},
        {"2024-02-29T00:00:00Z", 1709164800.0},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2025-01-31", std::nullopt},
        {"2025-01-31T12:34:56", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-01-31T12:34:56.Z", std::nullopt},
        {"2025-01-31T12:34:56Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto date = Date::fromISO8601(std::string_view(c.text));
        ASSERT_EQ(date.has_value(), c.unix.has_value()) << c.text;
        if (date) {
            // Doubles of this size are about 2.4e-7 apart, so the fractions are compared with a
            // tolerance just above that.
            EXPECT_NEAR(date->secondsSince1970(), *c.unix, 1e-6) << c.text;
        }
        const auto viaQString = Date::fromISO8601(QString::fromLatin1(c.text));
        EXPECT_EQ(viaQString, date) << c.text;
    }
}

TEST(Date, KeepsSubMillisecondOrderAndCodesAsSeconds) {
    // These differ by a tenth of a millisecond and would be equal if cut to whole milliseconds.
    const Date a(10.0001), b(10.0002);
    EXPECT_LT(a, b);
    EXPECT_EQ(test::roundTrip(a), a);
    EXPECT_EQ(coding::toJson(Date(1.5)).toDouble(), 1.5);
    EXPECT_EQ(Date::fromUnix(Date::referenceOffset).secondsSinceReference(), 0.0);
    EXPECT_EQ(Date(0).toISO8601(), QStringLiteral("2001-01-01T00:00:00.000Z"));
}

// The calendar of this computer keeps the zone it found for a moment; a change of the system's zone still
// shows within a second or two.
TEST(Calendar, TheCurrentOneFollowsAChangeOfTheSystemZone) {
    // Polls every 20 ms and gives up after five seconds, so a zone that never shows fails the test
    // instead of hanging it.
    const auto follows = [](const QByteArray& zone) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Calendar::current().timeZone().id() != zone) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    };
    {
        test::ScopedEnvironment zone;
        zone.set("TZ", QStringLiteral("Pacific/Chatham"));
        EXPECT_TRUE(follows("Pacific/Chatham")) << Calendar::current().timeZone().id().constData();
    }
    // Back to the machine's own zone, for the tests that follow.
    EXPECT_TRUE(follows(QTimeZone::systemTimeZoneId())) << Calendar::current().timeZone().id().constData();
}
