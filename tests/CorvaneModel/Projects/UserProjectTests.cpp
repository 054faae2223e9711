/*
 * Checks how a user's project takes in folders by rule and how projects and their members are
 * stored. A rule first compares the machine, then accepts a folder inside its own or, if it
 * carries a git directory, one that shares it; an archived project matches nothing. The storage
 * tests compare with a fixture byte for byte and take single keys away from a minimal object to
 * separate required from optional ones.
 */
#include "CorvaneModel/Projects/UserProject.h"
#include "CorvaneModel/Projects/UserProjectMember.h"
#include "CorvaneModel/Projects/UserProjectSnapshot.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

using namespace corvane;

namespace {

const MachineID otherMachine = *MachineID::fromRaw(QStringLiteral("0123456789ab"));

// Without `gitDir` the rule covers its folder and what lies inside, but no worktrees elsewhere.
ProjectFolderRule rule(std::optional<MachineID> machine, const char* folder,
                       std::optional<QString> gitDir = {}) {
    return {ProjectKey(std::move(machine), QString::fromUtf8(folder)), std::move(gitDir), Date(100)};
}

// Each call makes a new random id, so two projects built here are not equal even with the same
// folders.
UserProject project(QList<ProjectFolderRule> folders) {
    return {.id = UserProjectID::make(),
            .name = QStringLiteral("Invoice tool"),
            .createdAt = Date(0),
            .foldsOlderSessions = true,
            .folders = folders};
}

} // namespace

TEST(UserProject, NormalisesAndComparesNames) {
    // Only the ends are trimmed, line breaks included; the two spaces inside stay.
    EXPECT_EQ(UserProject::normalizedName(QStringLiteral(" \n Invoice  Tool\t\n")),
              QStringLiteral("Invoice  Tool"));
    // Nothing is left after trimming, which is reported as no name rather than an empty one.
    EXPECT_EQ(UserProject::normalizedName(QStringLiteral(" \n\t ")), std::nullopt);
    EXPECT_EQ(UserProject::normalizedName(QString()), std::nullopt);
    EXPECT_TRUE(UserProject::sameName(QStringLiteral("Acme"), QStringLiteral("acme ")));
    EXPECT_FALSE(UserProject::sameName(QStringLiteral("Acme"), QStringLiteral("Acme Tools")));
    // An accent makes a different name, but its encoding does not: in the next line U+00E9 equals
    // E followed by U+0301, with case ignored as well.
    EXPECT_FALSE(UserProject::sameName(QStringLiteral("Café"), QStringLiteral("Cafe")));
    EXPECT_TRUE(UserProject::sameName(QStringLiteral("Caf\u00E9"), QStringLiteral("CAFE\u0301")));
}

TEST(UserProject, FolderRulesTakeInTheFolderAndWhatLiesInside) {
    // Containment goes by whole path pieces, so `/a/bc` is not inside `/a/b` although the text
    // begins alike. The root takes in everything, a slash at the end of the rule's folder changes
    // nothing, and composed and decomposed accents count as equal.
    const struct {
        const char* folder;
        const char* path;
        bool contained;
    } cases[] = {
        {"/a/b", "/a/b", true},
        {"/a/b", "/a/b/c", true},
        {"/a/b", "/a/bc", false},
        {"/a/b", "/a", false},
        {"/", "/anything/at/all", true},
        {"/a/b/", "/a/b/c", true},
        {"/caf\u00E9", "/cafe\u0301/x", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectFolderRule::contains(QString::fromUtf8(c.folder), QString::fromUtf8(c.path)),
                  c.contained)
            << c.folder << " " << c.path;

    const ProjectFolderRule local = rule(std::nullopt, "/a/b");
    EXPECT_TRUE(local.matches(ProjectKey::local(QStringLiteral("/a/b/c")), std::nullopt));
    // The path fits, but the same path on another machine is a different folder.
    EXPECT_FALSE(local.matches(ProjectKey(otherMachine, QStringLiteral("/a/b")), std::nullopt));
    const ProjectFolderRule onRemote = rule(otherMachine, "/a/b");
    EXPECT_FALSE(onRemote.matches(ProjectKey::local(QStringLiteral("/a/b")), std::nullopt));
    EXPECT_TRUE(onRemote.matches(ProjectKey(otherMachine, QStringLiteral("/a/b/c")), std::nullopt));
}

TEST(UserProject, WorktreeRulesMatchBySharedGitDirectory) {
    const QString gitDir = QStringLiteral("/r/app/.git");
    const ProjectFolderRule withRepo = rule(std::nullopt, "/r/app", gitDir);
    EXPECT_TRUE(withRepo.includesWorktrees());
    // `/w/feature` lies outside `/r/app`; the shared git directory alone brings it in. When that
    // directory is not known or is another one, as in the next two checks, the folder stays out.
    EXPECT_TRUE(withRepo.matches(ProjectKey::local(QStringLiteral("/w/feature")), gitDir));
    EXPECT_FALSE(withRepo.matches(ProjectKey::local(QStringLiteral("/w/feature")), std::nullopt));
    EXPECT_FALSE(
        withRepo.matches(ProjectKey::local(QStringLiteral("/w/feature")), QStringLiteral("/other/.git")));
    const ProjectFolderRule plain = rule(std::nullopt, "/r/app");
    EXPECT_FALSE(plain.includesWorktrees());
    // The rule has no git directory to compare with, so the one passed in does not help.
    EXPECT_FALSE(plain.matches(ProjectKey::local(QStringLiteral("/w/feature")), gitDir));
    // The machine check comes first, also for the repository rule.
    EXPECT_FALSE(withRepo.matches(ProjectKey(otherMachine, QStringLiteral("/w/feature")), gitDir));
}

TEST(UserProject, ArchivedAndRulelessProjectsMatchNothing) {
    UserProject p = project({rule(std::nullopt, "/a/b")});
    EXPECT_TRUE(p.matches(ProjectKey::local(QStringLiteral("/a/b")), std::nullopt));
    // The rule still covers the folder; setting the archive date is what turns matching off.
    p.archivedAt = Date(5);
    EXPECT_TRUE(p.isArchived());
    EXPECT_FALSE(p.matches(ProjectKey::local(QStringLiteral("/a/b")), std::nullopt));
    // A project without rules takes in nothing, not even the root.
    EXPECT_FALSE(project({}).matches(ProjectKey::local(QStringLiteral("/")), std::nullopt));
}

TEST(UserProject, MakesLowerCaseRandomIds) {
    const UserProjectID a = UserProjectID::make();
    const UserProjectID b = UserProjectID::make();
    EXPECT_NE(a, b);
    // The pattern asks for lower case and for the 4 that marks a random UUID at the start of the
    // third group.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$"))
            .match(a.rawValue)
            .hasMatch())
        << qPrintable(a.rawValue);
    EXPECT_LT(UserProjectID{QStringLiteral("a")}, UserProjectID{QStringLiteral("b")});
    EXPECT_EQ(coding::compact(toJson(a)), '"' + a.rawValue.toUtf8() + '"');
}

TEST(UserProject, DecodesTheStoredFixtureAndWritesItBack) {
    // A line break at the end of the fixture would break the byte comparison below, so it is cut
    // off.
    const QByteArray bytes = test::readFixture(QStringLiteral("model/user-project.json")).trimmed();
    const UserProject decoded = fromJson<UserProject>(coding::parse(bytes));
    const UserProject expected{
        UserProjectID{QStringLiteral("3f2b8c1e-6a4d-4e0f-9b7a-2c5d8e1f0a93")},
        QStringLiteral("Invoice tool"),
        Date(757382400.5),
        Date(767225600),
        true,
        {ProjectFolderRule{ProjectKey(otherMachine, QStringLiteral("/srv/app")),
                           QStringLiteral("/srv/app/.git"), ProjectFolderRule::includesExisting},
         ProjectFolderRule{ProjectKey::local(QStringLiteral("/home/ana/invoice")), std::nullopt,
                           Date(757382460)}},
        ProjectKey::local(QStringLiteral("/home/ana/invoice")),
    };
    EXPECT_EQ(decoded, expected);
    // Writing has to reproduce the bytes, including key order and number format, so the fixture
    // itself must be in compact form.
    EXPECT_EQ(coding::compact(toJson(expected)), bytes);
    EXPECT_EQ(ProjectFolderRule::includesExisting.secondsSince1970(), 0.0);
}

TEST(UserProject, DecodesWithoutOptionalKeysAndRefusesMissingRequiredOnes) {
    QJsonObject minimal{{"id", "p1"},
                        {"name", "N"},
                        {"createdAt", 10},
                        {"foldsOlderSessions", false},
                        {"folders", QJsonArray()}};
    const UserProject p = fromJson<UserProject>(minimal);
    EXPECT_FALSE(p.isArchived());
    EXPECT_FALSE(p.lastFolder);
    EXPECT_EQ(test::roundTrip(p), p);
    QJsonObject withNulls = minimal;
    // A null is read like an absent key.
    withNulls.insert(QStringLiteral("archivedAt"), QJsonValue::Null);
    EXPECT_FALSE(fromJson<UserProject>(withNulls).isArchived());

    for (const char* key : {"id", "name", "createdAt", "foldsOlderSessions", "folders"}) {
        // Starts from a full copy each time, so the failure is due to the one key taken away.
        QJsonObject missing = minimal;
        missing.remove(QLatin1StringView(key));
        test::expectDecodingError([&] { fromJson<UserProject>(missing); }, DecodingError::Kind::keyNotFound);
    }
    // An optional key may be absent, but if it is there it has to be valid: a relative folder
    // fails the whole project.
    QJsonObject badFolder = minimal;
    badFolder.insert(QStringLiteral("lastFolder"), QStringLiteral("relative/path"));
    test::expectDecodingError([&] { fromJson<UserProject>(badFolder); });
    QJsonObject badRule = minimal;
    badRule.insert(QStringLiteral("folders"), QJsonArray{QJsonObject{{"folder", "nope"}, {"includedAt", 0}}});
    test::expectDecodingError([&] { fromJson<UserProject>(badRule); });
    test::expectDecodingError([] { fromJson<UserProject>(coding::parse("{\"id\":\"x\",")); });
}

TEST(UserProjectMember, TellsHandMadeMembershipsAndRoundTrips) {
    const SessionKey key = *SessionKey::fromRaw(QStringLiteral("claude:abc"));
    // The membership that came from a rule carries that rule's date as its last field; the
    // exclusion has none and counts as made by hand.
    const UserProjectMember byRule{key, true, Date(50), Date(10)};
    const UserProjectMember excluded{key, false, Date(60), std::nullopt};
    EXPECT_FALSE(byRule.isByHand());
    EXPECT_TRUE(excluded.isByHand());
    EXPECT_EQ(test::roundTrip(byRule), byRule);
    EXPECT_EQ(test::roundTrip(excluded), excluded);
    // Without a rule date the key is left out instead of being written as null.
    EXPECT_FALSE(toJson(excluded).toObject().contains(QStringLiteral("ruleIncludedAt")));
    // `nokey` has no colon between provider and session, unlike the key above, so the member is
    // refused.
    test::expectDecodingError([] {
        fromJson<UserProjectMember>(QJsonObject{{"session", "nokey"}, {"isMember", true}, {"since", 1}});
    });

    const UserProjectSnapshot snapshot{project({}), ThemeID{QStringLiteral("builtin.nord")}, {byRule}};
    EXPECT_EQ(snapshot, snapshot);
    // The snapshot is copied rather than built again, because project() would give a second one
    // another id.
    EXPECT_EQ(qHash(snapshot), qHash(UserProjectSnapshot(snapshot)));
}
