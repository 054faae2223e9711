/*
 * Checks the capability bit set and the tagged results a provider reports about its installation,
 * its updates and its usage checks. Capabilities behave as a set over an integer, and bits without
 * a name are kept. The tagged results answer questions that do not fit their case with an empty
 * value, and they compare by case as well as by content.
 */
#include "CorvaneModel/Providers/InstallationUpdate.h"
#include "CorvaneModel/Providers/PlanUsageCheck.h"
#include "CorvaneModel/Providers/ProviderAvailability.h"
#include "CorvaneModel/Providers/ProviderCapabilities.h"
#include "support/TestSupport.h"

using namespace corvane;
using Caps = ProviderCapabilities;

TEST(ProviderCapabilities, KeepsRawBitsAndNamesTheNine) {
    const QList<Caps> members{Caps::resume,          Caps::presetSessionID,    Caps::perLaunchHooks,
                              Caps::providerTitles,  Caps::descriptorIdentity, Caps::remoteControl,
                              Caps::embeddedSession, Caps::chromeSwitch,       Caps::denyUnapproved};
    // The list must follow bit order: the entry at index i has to be 1 << i, from 1 for resume to
    // 256 for denyUnapproved.
    for (qsizetype i = 0; i < members.size(); ++i)
        EXPECT_EQ(members[i].rawValue(), qint64(1) << i);

    // 6 is 2 + 4, the second and third bits.
    const Caps six(6);
    for (Caps member : members)
        EXPECT_EQ(six.contains(member), member == Caps::presetSessionID || member == Caps::perLaunchHooks);
    EXPECT_EQ(six, (Caps{Caps::presetSessionID, Caps::perLaunchHooks}));

    // 512 is 1 << 9, one past the last named bit. The set is not empty although it contains no
    // named member, so emptiness must be judged by the raw value.
    const Caps unnamed(512);
    EXPECT_FALSE(unnamed.isEmpty());
    for (Caps member : members)
        EXPECT_FALSE(unnamed.contains(member));
    EXPECT_TRUE(Caps().isEmpty());
    EXPECT_EQ(Caps{}.rawValue(), 0);
}

TEST(ProviderCapabilities, SetOperations) {
    Caps set{Caps::resume, Caps::chromeSwitch};
    // The set starts as 1 + 128, and the operators return new sets, so each check up to the insert
    // sees that same start.
    EXPECT_EQ((set | Caps::remoteControl).rawValue(), 1 + 128 + 32);
    EXPECT_EQ((set & Caps::resume), Caps::resume);
    // The shared bit 1 cancels out and bit 2 is added, which leaves 2 + 128.
    EXPECT_EQ((set ^ Caps(1 | 2)).rawValue(), 2 + 128);
    EXPECT_EQ((set - Caps::resume), Caps::chromeSwitch);
    EXPECT_TRUE(Caps::resume.isSubset(set));
    EXPECT_FALSE(set.isSubset(Caps::resume));
    EXPECT_TRUE(set.isDisjoint(Caps::denyUnapproved));
    // Unlike the operators, insert and remove change the set in place: 129 + 256 - 1 = 384.
    set.insert(Caps::denyUnapproved);
    set.remove(Caps::resume);
    EXPECT_EQ(set.rawValue(), 128 + 256);
}

TEST(ProviderAvailability, ConveniencesFollowTheCase) {
    // Neither case has a program to run, so the accessors must answer empty and not fail. Only the
    // reason tells more about the unusable one.
    for (const ProviderAvailability& a :
         {ProviderAvailability::notInstalled(), ProviderAvailability::unusable(QStringLiteral("too old"))}) {
        EXPECT_FALSE(a.isInstalled());
        EXPECT_EQ(a.executable(), std::nullopt);
        EXPECT_EQ(a.version(), std::nullopt);
        EXPECT_TRUE(a.capabilities().isEmpty());
    }
    EXPECT_EQ(ProviderAvailability::unusable(QStringLiteral("too old")).reason(), QStringLiteral("too old"));

    const auto installed =
        ProviderAvailability::installed(QStringLiteral("/usr/bin/agent"), std::nullopt, Caps::resume);
    EXPECT_TRUE(installed.isInstalled());
    EXPECT_EQ(installed.executable(), QStringLiteral("/usr/bin/agent"));
    EXPECT_EQ(installed.version(), std::nullopt);
    EXPECT_EQ(installed.capabilities(), Caps::resume);
    // Caps(3) is resume plus one more bit, so a difference in capabilities alone makes two
    // installations unequal.
    EXPECT_NE(installed,
              ProviderAvailability::installed(QStringLiteral("/usr/bin/agent"), std::nullopt, Caps(3)));
    // The same text is a reason on one side and a path on the other, so the case must be compared
    // too.
    EXPECT_NE(ProviderAvailability::unusable(QStringLiteral("/x")),
              ProviderAvailability::installed(QStringLiteral("/x"), std::nullopt, {}));
}

TEST(PlanUsageCheck, OutcomesAndUpdatesCompareByCaseAndPayload) {
    EXPECT_EQ(PlanUsageCheckOutcome::failed(QStringLiteral("x")),
              PlanUsageCheckOutcome::failed(QStringLiteral("x")));
    EXPECT_NE(PlanUsageCheckOutcome::failed(QStringLiteral("x")),
              PlanUsageCheckOutcome::unexpected(QStringLiteral("x")));
    // A missing version is not equal to a known one, even when the outcomes match.
    EXPECT_NE(PlanUsageCheckRun(PlanUsageCheckOutcome::checked(), QStringLiteral("1.0")),
              PlanUsageCheckRun(PlanUsageCheckOutcome::checked(), std::nullopt));

    const InstallationUpdate refused = InstallationUpdate::refused(QStringLiteral("managed by the system"));
    EXPECT_EQ(refused.kind(), InstallationUpdate::Kind::refused);
    // A refusal carries a reason and no command, so callers have to look at the kind, or at the
    // optional, before running anything.
    EXPECT_EQ(refused.command(), std::nullopt);
    EXPECT_EQ(refused.reason(), QStringLiteral("managed by the system"));
}
