/*
 * Checks the identifiers that tell one computer, one provider on a computer and one process from
 * another, and the machine record that derives its id. A machine id is a short text that either
 * passes a check or is computed from an identity. Provider instances and process references carry
 * it as an optional part, whose absence means the local computer, and the tests check that this
 * distinction survives text, JSON and comparison.
 */
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Processes/ProcessRef.h"
#include "CorvaneModel/Projects/Machine.h"
#include "support/TestSupport.h"

#include <QSet>

using namespace corvane;

namespace {
// `raw` must already be a valid id, because the optional is dereferenced without a check.
MachineID machine(const char* raw) {
    return *MachineID::fromRaw(QString::fromUtf8(raw));
}
} // namespace

TEST(MachineID, AcceptsOnlyTwelveLowerCaseHexBytes) {
    // The refused rows mostly break one rule each: one character too few, one too many, an
    // upper-case letter, a letter past `f`.
    const struct {
        QString text;
        bool valid;
    } cases[] = {
        {QStringLiteral("000000000000"), true},
        {QStringLiteral("0123456789ab"), true},
        {QStringLiteral("cdef01234567"), true},
        {QStringLiteral("0123456789a"), false},
        {QStringLiteral("0123456789abc"), false},
        {QStringLiteral("0123456789aB"), false},
        {QStringLiteral("0123456789ag"), false},
        {QString::fromUtf8("0123456789\u00e9"), false}, // 12 bytes, one of them a two-byte character
        {QString(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MachineID::fromRaw(c.text).has_value(), c.valid) << c.text.toStdString();
        // The check on raw bytes and the one that makes an id from text must agree on each row.
        EXPECT_EQ(MachineID::isValid(QByteArrayView(c.text.toUtf8())), c.valid) << c.text.toStdString();
    }
}

TEST(MachineID, DerivesFromIdentityBySha256) {
    EXPECT_EQ(MachineID::fromIdentity(QString()).rawValue(), QStringLiteral("e3b0c44298fc"));
    // The id is the first 12 hex digits of the SHA-256 digest, which for `abc` begins with
    // ba7816bf8f01.
    EXPECT_EQ(MachineID::fromIdentity(QStringLiteral("abc")).rawValue(), QStringLiteral("ba7816bf8f01"));
    // The identity is hashed as given, so a change of case yields another machine.
    EXPECT_NE(MachineID::fromIdentity(QStringLiteral("Host")),
              MachineID::fromIdentity(QStringLiteral("host")));
    // Multi-byte text is hashed as UTF-8.
    EXPECT_EQ(MachineID::fromIdentity(QString::fromUtf8("\u00e9")).rawValue(),
              QStringLiteral("4a99557e4033"));
}

TEST(MachineID, OrdersByTextAndCodesAsBareString) {
    // Compared as text from the left: the eleventh characters are `0` and `a`, and the digit sorts
    // first.
    EXPECT_LT(machine("00000000000a"), machine("0000000000a0"));
    const MachineID id = machine("0123456789ab");
    EXPECT_EQ(toJson(id), QJsonValue(QStringLiteral("0123456789ab")));
    EXPECT_EQ(test::roundTrip(id), id);
    // Decoding refuses what fromRaw refuses; a value that is no string at all is reported as a
    // type mismatch instead.
    test::expectDecodingError([] { fromJson<MachineID>(QJsonValue(QStringLiteral("0123456789AB"))); });
    test::expectDecodingError([] { fromJson<MachineID>(QJsonValue(QStringLiteral("short"))); });
    test::expectDecodingError([] { fromJson<MachineID>(QJsonValue(12)); }, DecodingError::Kind::typeMismatch);
}

TEST(Machine, DerivesItsIdFromIdentityAndComparesAllFields) {
    const Machine a(QStringLiteral("identity"), QStringLiteral("Build box"), QStringLiteral("me@box"),
                    QStringLiteral("server"), true, {{ProviderID::codex, QStringLiteral("/opt/codex")}},
                    Date(5));
    Machine b = a;
    // Renaming changes equality and the hash but not the id, which comes from the identity.
    b.name = QStringLiteral("Renamed");
    EXPECT_EQ(a.id(), MachineID::fromIdentity(QStringLiteral("identity")));
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    EXPECT_NE(qHash(a), qHash(b));
    b.name = a.name;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
}

TEST(ProviderInstance, ParsesItsTextForm) {
    const MachineID m = machine("0123456789ab");
    // Without `@` the text names a local instance; with it, a valid machine id must follow. An
    // empty, upper-case or doubled machine part gives nothing rather than falling back to the
    // local instance.
    const struct {
        QString text;
        std::optional<ProviderInstance> expected;
    } cases[] = {
        {QStringLiteral("codex"), ProviderInstance::local(ProviderID::codex)},
        {QStringLiteral("claude"), ProviderInstance::local(ProviderID::claudeCode)},
        {QStringLiteral("claude@0123456789ab"), ProviderInstance{m, ProviderID::claudeCode}},
        {QStringLiteral("claude@"), std::nullopt},
        {QStringLiteral("gemini"), std::nullopt},
        {QStringLiteral("Claude"), std::nullopt},
        {QStringLiteral("claude@0123456789AB"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("claude@0123456789ab@0123456789ab"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProviderInstance::fromText(c.text), c.expected) << c.text.toStdString();

    // description has to write what fromText reads, for a local and for a remote instance.
    for (const ProviderInstance& instance :
         {ProviderInstance::local(ProviderID::codex), ProviderInstance{m, ProviderID::claudeCode}})
        EXPECT_EQ(ProviderInstance::fromText(instance.description()), instance);
}

TEST(ProviderInstance, CodesMachineOnlyWhenRemote) {
    const auto local = ProviderInstance::local(ProviderID::codex);
    // The whole object is compared, so a `machine` key holding null would fail here too.
    EXPECT_EQ(toJson(local).toObject(), (QJsonObject{{QStringLiteral("provider"), QStringLiteral("codex")}}));
    const ProviderInstance remote{machine("0123456789ab"), ProviderID::claudeCode};
    EXPECT_EQ(toJson(remote).toObject().value(QStringLiteral("machine")),
              QJsonValue(QStringLiteral("0123456789ab")));
    EXPECT_EQ(test::roundTrip(local), local);
    EXPECT_EQ(test::roundTrip(remote), remote);
    // QList compares in order, so the sequence of the providers is checked as well.
    EXPECT_EQ(ProviderInstance::allLocal(),
              (QList<ProviderInstance>{ProviderInstance::local(ProviderID::claudeCode),
                                       ProviderInstance::local(ProviderID::codex)}));
    test::expectDecodingError([] { fromJson<ProviderInstance>(QJsonObject{}); },
                              DecodingError::Kind::keyNotFound);
    // A bad machine text is not dropped to read the instance as local; the whole decoding fails.
    test::expectDecodingError([] {
        fromJson<ProviderInstance>(QJsonObject{{QStringLiteral("provider"), QStringLiteral("codex")},
                                               {QStringLiteral("machine"), QStringLiteral("nope")}});
    });
    EXPECT_EQ(QSet<ProviderInstance>({local, remote, local}).size(), 2);
}

TEST(ProcessRef, DescribesLocalAndRemoteProcesses) {
    // An empty machine marks the process as local and equals what ProcessRef::local makes.
    const ProcessRef local(std::nullopt, 7);
    EXPECT_TRUE(local.isLocal());
    EXPECT_EQ(local.description(), QStringLiteral("7"));
    EXPECT_EQ(local.localPID(), 7);
    EXPECT_EQ(local.machine(), std::nullopt);
    EXPECT_EQ(local, ProcessRef::local(7));

    const ProcessRef remote(machine("0123456789ab"), 42);
    EXPECT_EQ(remote.description(), QStringLiteral("42@0123456789ab"));
    // The number of a process on another computer is not offered as a local one, where it could
    // name an unrelated process; number() still gives it.
    EXPECT_EQ(remote.localPID(), std::nullopt);
    EXPECT_EQ(remote.number(), 42);
    EXPECT_EQ(remote.machine(), machine("0123456789ab"));
    EXPECT_NE(remote, ProcessRef::local(42));
}
