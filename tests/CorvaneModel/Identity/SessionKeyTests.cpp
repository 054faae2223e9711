/*
 * Pins the text grammar of session keys: a known prefix, a colon, an identifier, and optionally
 * "@" with twelve lower-case hex digits naming a computer. Parsing with fromRaw enforces it,
 * whereas the session builders join their parts unchecked. Accessors read prefix, identifier and
 * computer back out of the text, and equality, hashing and JSON follow that text. Keys with the
 * launch prefix are provisional and name no provider.
 */
#include "CorvaneModel/Identity/SessionKey.h"
#include "support/TestSupport.h"

#include <QSet>

using namespace corvane;

namespace {
// Thirteen characters, appended to a key to place it on the computer that the tests build as
// 0123456789ab.
const QString qualifier = QStringLiteral("@0123456789ab");
MachineID machineID(const char* raw) {
    return *MachineID::fromRaw(QString::fromUtf8(raw));
}
SessionKey key(const QString& text) {
    return SessionKey::fromRaw(text).value();
}
} // namespace

TEST(ProviderID, RawTextsAndNames) {
    EXPECT_EQ(toRaw(ProviderID::claudeCode), QStringLiteral("claude"));
    EXPECT_EQ(toRaw(ProviderID::codex), QStringLiteral("codex"));
    EXPECT_EQ(displayName(ProviderID::claudeCode), QStringLiteral("Claude Code"));
    EXPECT_EQ(displayName(ProviderID::codex), QStringLiteral("Codex"));
    // The raw text is matched with its letter case, and a display name such as "Claude Code" is
    // not a substitute for it.
    EXPECT_EQ(fromRaw<ProviderID>(QStringLiteral("Claude")), std::nullopt);
    EXPECT_EQ(test::roundTrip(ProviderID::codex), ProviderID::codex);
    test::expectDecodingError([] { fromJson<ProviderID>(QJsonValue(QStringLiteral("gemini"))); });
}

TEST(SessionKey, RefusesTextsOutsideTheGrammar) {
    // The last entry has something after the colon, but all of it is the qualifier, which leaves
    // the identifier empty.
    const QString refused[] = {
        QStringLiteral("claude:"),
        QStringLiteral(":abc"),
        QStringLiteral("Claude:abc"),
        QStringLiteral("gemini:abc"),
        QStringLiteral("claudeabc"),
        QString(),
        QStringLiteral("claude:") + qualifier,
    };
    for (const QString& text : refused)
        EXPECT_FALSE(SessionKey::fromRaw(text)) << text.toStdString();
    // Only the first colon separates, so "a:b@c" is a whole identifier and its "@c" is too short
    // to name a computer. A launch key is accepted even when its identifier is no UUID.
    for (const char* text : {"claude:a", "codex:a:b@c", "launch:not-a-uuid", "launch:x@0123456789ab"})
        EXPECT_TRUE(SessionKey::fromRaw(QString::fromUtf8(text))) << text;
}

TEST(SessionKey, SplitsAQualifiedKey) {
    const SessionKey k = key(QStringLiteral("claude:abc:def") + qualifier);
    EXPECT_EQ(k.machine(), machineID("0123456789ab"));
    // Removing the computer leaves the colon inside the identifier alone, giving "claude:abc:def".
    EXPECT_EQ(k.unqualified(), key(QStringLiteral("claude:abc:def")));
    EXPECT_EQ(k.prefix(), QStringLiteral("claude"));
    EXPECT_EQ(k.identifier(), QStringLiteral("abc:def"));
    EXPECT_EQ(k.provider(), ProviderID::claudeCode);
    EXPECT_EQ(k.providerSessionID(), ProviderSessionID(QStringLiteral("abc:def")));
    // The instance combines both ends of the text, the computer from the suffix and the provider
    // from the prefix.
    EXPECT_EQ(k.instance(), (ProviderInstance{machineID("0123456789ab"), ProviderID::claudeCode}));
    EXPECT_FALSE(k.isProvisional());
    EXPECT_NE(k, k.unqualified());
}

TEST(SessionKey, ReadsOnlyAnExactLowerCaseQualifierAtTheEnd) {
    // The index is where the "@" stands, which is also the length of the key without its
    // qualifier: "claude:abc" has ten characters. It counts UTF-16 units, so é adds one and gives
    // 8, although it takes two bytes in UTF-8. The function looks only at the end of the text, so
    // "x@0123456789ab" has an index without being a valid key.
    const struct {
        QString text;
        std::optional<qsizetype> index;
    } cases[] = {
        {QStringLiteral("claude:abc@0123456789ab"), 10},
        {QStringLiteral("claude:abc@0123456789AB"), std::nullopt},
        {QStringLiteral("claude:abc@0123456789abc"), std::nullopt},
        {QStringLiteral("claude:a@0123456789ab:x"), std::nullopt},
        {QStringLiteral("@0123456789ab"), std::nullopt}, // 13 bytes: nothing before the qualifier
        {QStringLiteral("x@0123456789ab"), 1},
        // A prepended mark joins the "@" into one character, which then is no "@".
        {QString::fromUtf8("claude:a\u0600@0123456789ab"), std::nullopt},
        {QString::fromUtf8("claude:\u00e9@0123456789ab"), 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionKey::qualifierIndex(c.text), c.index) << c.text.toStdString();

    // Such a key still parses. The suffix just stays in the identifier, and the session counts as
    // a local one.
    const SessionKey upper = key(QStringLiteral("claude:abc@0123456789AB"));
    EXPECT_EQ(upper.machine(), std::nullopt);
    EXPECT_EQ(upper.identifier(), QStringLiteral("abc@0123456789AB"));
    EXPECT_EQ(upper.instance(), ProviderInstance::local(ProviderID::claudeCode));
}

TEST(SessionKey, ProvisionalKeysNameNoProvider) {
    // The UUID is given in upper case to show that the key writes it in lower case and without
    // braces.
    const ExecutionID execution(QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")));
    const SessionKey local = SessionKey::launch(execution);
    EXPECT_EQ(local.rawValue(), QStringLiteral("launch:6f9619ff-8b86-d011-b42d-00c04fc964ff"));
    EXPECT_EQ(SessionKey::fromRaw(local.rawValue()), local);
    EXPECT_TRUE(local.isProvisional());
    EXPECT_EQ(local.provider(), std::nullopt);
    EXPECT_EQ(local.providerSessionID(), std::nullopt);
    // With no provider there can be no instance, even though the key itself is valid.
    EXPECT_EQ(local.instance(), std::nullopt);
    EXPECT_EQ(local.identifier(), execution.description());

    const SessionKey remote = SessionKey::launch(execution, machineID("0123456789ab"));
    // The computer is added as a suffix, so removing it leads back to the local form of the same
    // launch.
    EXPECT_EQ(remote.rawValue(), local.rawValue() + qualifier);
    EXPECT_EQ(remote.machine(), machineID("0123456789ab"));
    EXPECT_TRUE(remote.isProvisional());
    EXPECT_EQ(remote.prefix(), SessionKey::launchPrefix);
}

TEST(SessionKey, QualifyingReplacesOrRemovesTheMachine) {
    const SessionKey k = key(QStringLiteral("codex:abc") + qualifier);
    EXPECT_EQ(k.qualifiedBy(std::nullopt), key(QStringLiteral("codex:abc")));
    // The old computer is replaced and not followed by a second one, so a key never ends up with
    // two qualifiers this way.
    EXPECT_EQ(k.qualifiedBy(machineID("ffffffffffff")), key(QStringLiteral("codex:abc@ffffffffffff")));
    EXPECT_EQ(key(QStringLiteral("codex:abc")).qualifiedBy(machineID("0123456789ab")), k);
}

TEST(SessionKey, SessionBuildersJoinWithoutChecking) {
    // The identifier itself ends in a text that reads as a qualifier. Joined as it is, its tail is
    // then taken for the computer.
    const ProviderSessionID trailing(QStringLiteral("abc") + qualifier);
    const SessionKey plain = SessionKey::session(ProviderID::claudeCode, trailing);
    EXPECT_EQ(plain.rawValue(), QStringLiteral("claude:abc") + qualifier);
    EXPECT_EQ(plain.machine(), machineID("0123456789ab"));

    // The instance form drops the trailing qualifier before qualifying by the instance.
    EXPECT_EQ(SessionKey::session(ProviderInstance::local(ProviderID::claudeCode), trailing).rawValue(),
              QStringLiteral("claude:abc"));
    const ProviderInstance remote{machineID("ffffffffffff"), ProviderID::codex};
    const ProviderSessionID id(QStringLiteral("x"));
    // For an ordinary identifier, building from an instance equals building from the provider and
    // then qualifying by the computer.
    EXPECT_EQ(SessionKey::session(remote, id),
              SessionKey::session(ProviderID::codex, id).qualifiedBy(remote.machine));
    EXPECT_EQ(SessionKey::session(remote, id).rawValue(), QStringLiteral("codex:x@ffffffffffff"));
    // No check at all: an empty identifier still makes a key.
    EXPECT_EQ(SessionKey::session(ProviderID::codex, ProviderSessionID()).rawValue(),
              QStringLiteral("codex:"));
}

TEST(SessionKey, CodesAsBareStringAndHashesTheWholeText) {
    const SessionKey k = key(QStringLiteral("claude:abc") + qualifier);
    EXPECT_EQ(toJson(k), QJsonValue(k.rawValue()));
    EXPECT_EQ(test::roundTrip(k), k);
    test::expectDecodingError([] { fromJson<SessionKey>(QJsonValue(QStringLiteral("claudeabc"))); });
    // An empty identifier can come out of a builder, but a key text without one is refused when
    // read back.
    test::expectDecodingError([] { fromJson<SessionKey>(QJsonValue(QStringLiteral("claude:"))); });
    // The repeated key is counted once, and the qualified and unqualified forms remain two
    // entries.
    EXPECT_EQ(QSet<SessionKey>({k, k.unqualified(), k}).size(), 2);
}

TEST(ProviderSessionID, TakesAnyTextUnchanged) {
    // Outer spaces, a colon and an "@" would be the first things lost to trimming or parsing, so
    // all must survive here and in JSON.
    const ProviderSessionID id(QStringLiteral(" a:b@c "));
    EXPECT_EQ(id.description(), QStringLiteral(" a:b@c "));
    EXPECT_EQ(toJson(id), QJsonValue(QStringLiteral(" a:b@c ")));
    EXPECT_EQ(test::roundTrip(id), id);
}
