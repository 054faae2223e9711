/*
 * Checks the JSON form of a window id and the rules by which two ids count as the same window. An
 * id pairs a UUID with an optional `opening` string, and encoding is compared both with exact text
 * and with a round trip back through decoding. Decoding is also fed hand-written JSON with members
 * missing or malformed. Equality and hashing take in both members, so an absent opening differs
 * from a present one that holds a null string.
 */
#include "CorvaneUI/Visibility/WindowID.h"

#include "support/TestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(WindowID, CodedFormWritesUpperCaseIdAndOpeningOnlyWhenPresent) {
    const WindowID plain{.id = QUuid(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000abcd")), .opening = std::nullopt};
    EXPECT_EQ(coding::compact(toJson(plain)), QByteArray(R"({"id":"A1B2C3D4-0000-4000-8000-00000000ABCD"})"));
    const WindowID onto{.id = plain.id, .opening = QStringLiteral("claude:abc")};
    EXPECT_EQ(coding::compact(toJson(onto)),
              QByteArray(R"({"id":"A1B2C3D4-0000-4000-8000-00000000ABCD","opening":"claude:abc"})"));
    EXPECT_EQ(test::roundTrip(plain), plain);
    EXPECT_EQ(test::roundTrip(onto), onto);
}

TEST(WindowID, DecodingFillsWhatIsMissingAndRefusesWhatIsBroken) {
    const auto fresh = fromJson<WindowID>(coding::parse(R"({"opening":"claude:abc"})"));
    EXPECT_FALSE(fresh.id.isNull());
    EXPECT_EQ(fresh.opening, QStringLiteral("claude:abc"));
    const auto other = fromJson<WindowID>(coding::parse(R"({"opening":"claude:abc"})"));
    // Two decodes of the same text differ, so the missing id is made anew each time and is not a
    // fixed default.
    EXPECT_NE(fresh.id, other.id);
    EXPECT_EQ(fromJson<WindowID>(coding::parse(R"({"id":"a1b2c3d4-0000-4000-8000-00000000abcd"})")).opening,
              std::nullopt);
    test::expectDecodingError([] { fromJson<WindowID>(coding::parse(R"({"id":"nonsense"})")); });
    test::expectDecodingError([] { fromJson<WindowID>(coding::parse(R"({"id":5})")); },
                              DecodingError::Kind::typeMismatch);
    test::expectDecodingError([] { fromJson<WindowID>(coding::parse(R"([])")); },
                              DecodingError::Kind::typeMismatch);
}

TEST(WindowID, PrimaryAndOpeningKeys) {
    const WindowID primary = WindowID::primary();
    EXPECT_EQ(primary.idText(), QStringLiteral("00000000-0000-0000-0000-000000000001"));
    EXPECT_TRUE(primary.isPrimary());
    EXPECT_FALSE((WindowID{.id = primary.id, .opening = QStringLiteral("claude:x")}).isPrimary());
    // The suffix makes the right side longer, so the comparison would hold even if both ids had
    // the same text.
    EXPECT_LT(primary.idText(), WindowID{.id = QUuid::createUuid()}.idText() + QStringLiteral("~"));

    const auto key = *SessionKey::fromRaw(QStringLiteral("codex:0197-aa"));
    const WindowID onto = WindowID::openingOnto(key);
    EXPECT_EQ(onto.openingKey(), key);
    // Both windows open onto the same key, so the difference has to come from the UUID, which is
    // new for each call.
    EXPECT_NE(WindowID::openingOnto(key), onto);
    // An opening that does not parse as a key gives no key; it does not throw.
    EXPECT_EQ((WindowID{.id = onto.id, .opening = QStringLiteral("not a key")}).openingKey(), std::nullopt);
    EXPECT_EQ(primary.openingKey(), std::nullopt);

    // Equal UUIDs with different openings are different windows, also as hash keys.
    const WindowID a{.id = onto.id, .opening = std::nullopt};
    const WindowID b{.id = onto.id, .opening = QStringLiteral("codex:0197-aa")};
    const WindowID c{.id = onto.id, .opening = QString()};
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    // `a` is passed twice and collapses into one entry, which leaves three from four.
    EXPECT_EQ(QSet<WindowID>({a, b, c, a}).size(), 3);
}

} // namespace
} // namespace corvane
