/*
 * Checks how a format notice names its place and its tool version, which consequence text it
 * gives, and how it is coded as JSON. The notices come from one helper that takes the instance,
 * the source and the two version texts, while the problem and the time stay fixed. The coding test
 * encodes one valid notice and then breaks one key at a time, so each decoding error has a single
 * possible cause.
 */
#include "CorvaneModel/Providers/FormatNotice.h"
#include "support/TestSupport.h"

using namespace corvane;

namespace {
// The optional is dereferenced without a check while statics are initialised, so the text must be
// one that fromRaw accepts.
const MachineID noticeMachine = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

// Provider and machine are both taken from the instance, which is what lets instance() put the
// same value together again. corvaneBuild is not set here.
FormatNotice notice(ProviderInstance instance, FormatNotice::Source source, std::optional<QString> version,
                    std::optional<QString> installed) {
    return FormatNotice{.provider = instance.provider,
                        .machine = instance.machine,
                        .source = source,
                        .version = std::move(version),
                        .installedVersion = std::move(installed),
                        .problem = QStringLiteral("bad line"),
                        .seenAt = Date(1000.5)};
}
} // namespace

TEST(FormatNotice, NamesItsPlaceAndVersion) {
    const auto local = notice(ProviderInstance::local(ProviderID::claudeCode),
                              FormatNotice::Source::transcripts, std::nullopt, QStringLiteral("2.1.0"));
    EXPECT_EQ(local.id(), QStringLiteral("claude.transcripts"));
    EXPECT_EQ(local.cli(), QStringLiteral("Claude Code 2.1.0"));
    EXPECT_EQ(local.instance(), ProviderInstance::local(ProviderID::claudeCode));

    // Both versions are given, and the notice's own 0.9 wins over the installed 1.0.
    const auto codex = notice(ProviderInstance{noticeMachine, ProviderID::codex},
                              FormatNotice::Source::register_, QStringLiteral("0.9"), QStringLiteral("1.0"));
    EXPECT_EQ(codex.id(), QStringLiteral("codex@0123456789ab.register"));
    EXPECT_EQ(codex.cli(), QStringLiteral("Codex 0.9"));
    EXPECT_EQ(
        notice(ProviderInstance::local(ProviderID::codex), FormatNotice::Source::usageCheck, {}, {}).cli(),
        QStringLiteral("Codex"));

    // The time is no part of the id, so a later notice of the same trouble keeps its id and yet
    // compares unequal.
    FormatNotice later = local;
    later.seenAt = Date(2000);
    EXPECT_EQ(later.id(), local.id());
    EXPECT_NE(later, local);
}

TEST(FormatNotice, ConsequenceBySourceAndProvider) {
    const auto of = [](ProviderID provider, FormatNotice::Source source) {
        return notice(ProviderInstance::local(provider), source, {}, {}).consequence();
    };
    EXPECT_TRUE(
        of(ProviderID::claudeCode, FormatNotice::Source::register_).startsWith(u"Sessions may not say"));
    EXPECT_TRUE(of(ProviderID::codex, FormatNotice::Source::register_).startsWith(u"A new Codex session"));
    // The transcripts text does not depend on the provider, unlike the register text above.
    EXPECT_EQ(of(ProviderID::codex, FormatNotice::Source::transcripts),
              of(ProviderID::claudeCode, FormatNotice::Source::transcripts));
    // The text uses the typographic apostrophe U+2019; a plain one would not match.
    EXPECT_TRUE(of(ProviderID::codex, FormatNotice::Source::usageCheck).contains(u"plan\u2019s usage"));
}

TEST(FormatNotice, RoundTripsAndLeavesAbsentKeysOut) {
    const auto local = notice(ProviderInstance::local(ProviderID::claudeCode),
                              FormatNotice::Source::transcripts, std::nullopt, QStringLiteral("2.1.0"));
    const QJsonObject coded = toJson(local).toObject();
    EXPECT_FALSE(coded.contains(QStringLiteral("machine")));
    EXPECT_FALSE(coded.contains(QStringLiteral("version")));
    EXPECT_EQ(coded.value(QStringLiteral("source")), QJsonValue(QStringLiteral("transcripts")));
    EXPECT_EQ(coded.value(QStringLiteral("seenAt")), QJsonValue(1000.5));
    EXPECT_EQ(test::roundTrip(local), local);

    FormatNotice full = notice(ProviderInstance{noticeMachine, ProviderID::codex},
                               FormatNotice::Source::register_, QStringLiteral("0.9"), QStringLiteral("1.0"));
    // The helper leaves this field out, so it is set here for the round trip to cover it as well.
    full.corvaneBuild = QStringLiteral("42");
    EXPECT_EQ(test::roundTrip(full), full);

    QJsonObject wrongSource = coded;
    wrongSource.insert(QStringLiteral("source"), QStringLiteral("Register"));
    test::expectDecodingError([&] { fromJson<FormatNotice>(wrongSource); });
    QJsonObject noProblem = coded;
    noProblem.remove(QStringLiteral("problem"));
    test::expectDecodingError([&] { fromJson<FormatNotice>(noProblem); }, DecodingError::Kind::keyNotFound);

    EXPECT_EQ(fromRaw<FormatNotice::Source>(QStringLiteral("usageCheck")), FormatNotice::Source::usageCheck);
    // These raw texts are camel case and must match in case too.
    EXPECT_EQ(fromRaw<FormatNotice::Source>(QStringLiteral("usagecheck")), std::nullopt);
}
