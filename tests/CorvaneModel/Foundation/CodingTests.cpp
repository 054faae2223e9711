/*
 * Checks how the coding helpers carry integers and bytes through JSON, mainly at the edges of the
 * 64-bit ranges, and which kind of DecodingError a bad value raises. Number cases start as JSON
 * text and pass through coding::parse, so they also cover what the parser makes of numbers too
 * large for a signed integer.
 */
#include "CorvaneModel/Foundation/Coding.h"
#include "support/TestSupport.h"

#include <limits>

using namespace corvane;

namespace {
using Kind = DecodingError::Kind;

// numberText goes in unquoted, so it may be any JSON value; a text value has to bring its own
// quotes, as "\"3\"" does below.
QJsonObject objectWith(const char* key, const char* numberText) {
    return coding::parse(QByteArray("{\"") + key + "\":" + numberText + "}").toObject();
}
} // namespace

TEST(Coding, IntegersMustBeWholeAndFitSixtyFourSignedBits) {
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    // Whole numbers out of range are dataCorrupted, the default kind, while fractions and text are
    // typeMismatch. -9223372036854777856 is the first double below -2^63, since doubles are 2048
    // apart there; a number nearer to the edge could round back into range.
    const struct {
        const char* text;
        std::optional<qint64> value;
        Kind error = Kind::dataCorrupted;
    } cases[] = {
        {"0", 0},
        {"-7", -7},
        {"1e3", 1000},
        {"9223372036854775807", max},
        {"-9223372036854775808", min},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854777856", std::nullopt},
        {"1e19", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"1e300", std::nullopt},
        {"1.5", std::nullopt, Kind::typeMismatch},
        {"-0.25", std::nullopt, Kind::typeMismatch},
        {"\"3\"", std::nullopt, Kind::typeMismatch},
    };
    for (const auto& c : cases) {
        const QJsonObject object = objectWith("n", c.text);
        SCOPED_TRACE(c.text);
        if (c.value) {
            EXPECT_EQ(coding::integer(object, QLatin1StringView("n")), *c.value);
            EXPECT_EQ(coding::optionalInteger(object, QLatin1StringView("n")), *c.value);
        } else {
            // The optional reader must throw as well: a value that is present but bad does not
            // count as absent.
            test::expectDecodingError([&] { coding::integer(object, QLatin1StringView("n")); }, c.error);
            test::expectDecodingError([&] { coding::optionalInteger(object, QLatin1StringView("n")); },
                                      c.error);
        }
    }
}

TEST(Coding, UnsignedValuesKeepAllSixtyFourBits) {
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    // 2^53 + 1 and 2^63 + 1 have no exact double, so a round trip through one would lose their
    // last bit.
    for (const quint64 value :
         {quint64(0), (quint64(1) << 53) | 1, quint64(1) << 63, (quint64(1) << 63) + 1, max - 1, max}) {
        const QJsonObject object{{QStringLiteral("n"), coding::fromUInt64(value)}};
        EXPECT_EQ(coding::unsignedInteger(coding::parse(coding::compact(object)).toObject(),
                                          QLatin1StringView("n")),
                  value)
            << value;
    }
    // Written as the signed number of the same bits.
    EXPECT_EQ(coding::fromUInt64(max), QJsonValue(-1));

    // A negative number stands for the unsigned value with the same bits, so -1 reads as the
    // maximum. 1e19 is above the signed range but below 2^64 and is taken as it is; -1e19 is below
    // the signed range and has no such reading.
    const struct {
        const char* text;
        std::optional<quint64> value;
    } stored[] = {
        {"-1", max},
        // Whole numbers from 2^63 on, as older versions wrote them, still read.
        {"9223372036854775808", quint64(1) << 63},
        {"1e19", quint64(10'000'000'000'000'000'000u)},
        // 2^64 - 1 as JSON text is the double 2^64: beyond every unsigned value.
        {"18446744073709551615", std::nullopt},
        {"-1e19", std::nullopt},
        {"2.5", std::nullopt},
    };
    for (const auto& c : stored) {
        const QJsonObject object = objectWith("n", c.text);
        if (c.value)
            EXPECT_EQ(coding::unsignedInteger(object, QLatin1StringView("n")), *c.value) << c.text;
        else
            EXPECT_THROW(coding::unsignedInteger(object, QLatin1StringView("n")), DecodingError) << c.text;
    }
}

TEST(Coding, BytesAreBase64Text) {
    // The length is given because the data starts with a zero byte, where a QByteArray made from
    // the pointer alone would end.
    const QByteArray bytes("\x00\xff{\"par", 7);
    const QJsonObject object{{QStringLiteral("b"), coding::fromBytes(bytes)}};
    EXPECT_EQ(coding::bytes(object, QLatin1StringView("b")), bytes);
    // For the optional reader a missing key and a null both give nullopt.
    EXPECT_EQ(coding::optionalBytes(object, QLatin1StringView("none")), std::nullopt);
    EXPECT_EQ(
        coding::optionalBytes(QJsonObject{{QStringLiteral("b"), QJsonValue::Null}}, QLatin1StringView("b")),
        std::nullopt);
    // The second text has a valid length of four, so only its non-ASCII letter can make it fail.
    for (const QString& text : {QStringLiteral("not base64!"), QStringLiteral("AAÄA")})
        test::expectDecodingError([&] {
            coding::bytes(QJsonObject{{QStringLiteral("b"), text}}, QLatin1StringView("b"));
        });
    test::expectDecodingError(
        [] {
            coding::bytes(QJsonObject{{QStringLiteral("b"), 3}}, QLatin1StringView("b"));
        },
        Kind::typeMismatch);
    // Unlike the optional reader, the required one reports a missing key as an error.
    test::expectDecodingError([] { coding::bytes(QJsonObject{}, QLatin1StringView("b")); },
                              Kind::keyNotFound);
}
