/*
 * Checks how the usage figures cached in a .claude.json profile become a PlanUsage, and how the
 * provider finds, reads and remembers that file. The ClaudeProfile tests build the JSON with
 * profileWith and decode it in memory through usageOf. The ClaudePlanUsage tests write real files
 * into a ClaudeLaunchWorld and run the provider's planUsage task. The caching test also swaps in
 * CountingFileSystem and sets file times with touch, so that it can tell a remembered reading from
 * a fresh one.
 */
#include "ClaudeLaunchTestSupport.h"

#include "CorvaneProviders/Claude/ClaudeCodeProvider_p.h"
#include "CorvaneProviders/Claude/ClaudeProfile.h"
#include "support/Coroutines.h"

#include <QDateTime>

#include <atomic>
#include <utime.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// This computer's files, counting how often a whole file is read.
class CountingFileSystem final : public FileSystemReading {
public:
    QStringList contentsOfDirectory(const QString& folder) const override {
        return m_files.contentsOfDirectory(folder);
    }
    std::optional<FileMetadata> metadata(const QString& path) const override {
        return m_files.metadata(path);
    }
    // Counted here and not in the ranged overload below, so the totals in the caching test are
    // whole reads of the profile.
    QByteArray read(const QString& path) const override {
        ++reads;
        return m_files.read(path);
    }
    QByteArray read(const QString& path, quint64 from, qint64 upTo) const override {
        return m_files.read(path, from, upTo);
    }
    // Mutable because read is const, and atomic because the provider does its file work on a
    // worker thread while the test looks at the count from its own.
    mutable std::atomic<int> reads{0};

private:
    SystemFileSystem m_files;
};

// For literals that are known to parse: the optional is dereferenced without a check.
Date iso(const char* text) {
    return *Date::fromISO8601(std::string_view(text));
}

// Both arguments are raw JSON, so a string brings its own quotes and null can be passed as it is.
// The account id is acc-1 in both places, which the figures need to count. The fetch time of
// 86400000 ms is exactly one day, 1970-01-02T00:00:00Z.
QByteArray profileWith(const QByteArray& utilization, const QByteArray& organization = R"("claude_max")") {
    return R"({"numStartups":12,"oauthAccount":{"accountUuid":"acc-1","organizationType":)" + organization +
           R"(,"emailAddress":"someone@example.com"},"cachedUsageUtilization":{"fetchedAtMs":86400000,"accountUuid":"acc-1","utilization":)" +
           utilization + "}}";
}

// An empty result means that the profile decoded but holds no usable figures; text that is not a
// JSON object throws instead.
std::optional<PlanUsage> usageOf(const QByteArray& profile) {
    return ClaudeProfile::decode(profile).planUsage();
}

// No usage gives an empty list, so comparing ids fails cleanly where there is no reading.
QStringList windowIDs(const std::optional<PlanUsage>& usage) {
    QStringList ids;
    if (usage)
        for (const PlanUsage::Limit& limit : usage->limits())
            ids << limit.id();
    return ids;
}

// Sets access and modification time alike, in whole seconds because time_t drops the fraction. A
// failed assertion here leaves this helper but not the test that called it.
void touch(const QString& path, double secondsSince1970) {
    utimbuf times{time_t(secondsSince1970), time_t(secondsSince1970)};
    ASSERT_EQ(utime(path.toLocal8Bit().constData(), &times), 0);
}

} // namespace

// The lower-case prefix claude_ is dropped and each remaining word capitalized, so claude_max_plus
// gives Max Plus. CLAUDE_PRO does not match the prefix and keeps both words. An empty rest, a
// digit, a space or a hyphen gives no name.
TEST(ClaudePlanName, FollowsTheOrganizationType) {
    const QList<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral("claude_max"), QStringLiteral("Max")},
        {QStringLiteral("claude_pro"), QStringLiteral("Pro")},
        {QStringLiteral("claude_team"), QStringLiteral("Team")},
        {QStringLiteral("claude_enterprise"), QStringLiteral("Enterprise")},
        {QStringLiteral("enterprise"), QStringLiteral("Enterprise")},
        {QStringLiteral("claude_max_plus"), QStringLiteral("Max Plus")},
        {QStringLiteral("CLAUDE_PRO"), QStringLiteral("Claude Pro")},
        {QStringLiteral("claude_"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("claude_max_5x"), std::nullopt},
        {QStringLiteral("claude_max plus"), std::nullopt},
        {QStringLiteral("claude_max-plus"), std::nullopt},
    };
    for (const auto& [type, name] : cases)
        EXPECT_EQ(ClaudeProfile::planName(type), name) << type.toStdString();
}

// The JSON lists the windows in the opposite of the expected order, so the result cannot simply
// follow the file. The Opus window has a null utilization and is left out.
TEST(ClaudeProfile, KeyedWindowsComeInTheirOrderWithTheirResets) {
    const std::optional<PlanUsage> usage = usageOf(profileWith(
        R"({"seven_day_sonnet":{"utilization":3,"resets_at":"2025-12-08T00:00:00Z"},
            "seven_day_opus":{"utilization":null},
            "seven_day":{"utilization":12.5,"resets_at":"no date"},
            "five_hour":{"utilization":42.5,"resets_at":"2025-12-01T05:00:00.250Z"}})"));
    ASSERT_TRUE(usage);
    EXPECT_EQ(windowIDs(usage), QStringList({QStringLiteral("session"), QStringLiteral("weekly"),
                                             QStringLiteral("weekly:Sonnet")}));
    EXPECT_EQ(usage->limits().at(0).usedPercent, 42.5);
    EXPECT_EQ(usage->limits().at(0).resetsAt, iso("2025-12-01T05:00:00.250Z"));
    // The text "no date" costs this window its reset time but not its place or its percentage.
    EXPECT_FALSE(usage->limits().at(1).resetsAt);
    EXPECT_EQ(usage->limits().at(2).resetsAt, iso("2025-12-08T00:00:00Z"));
    EXPECT_FALSE(usage->limits().at(0).observedAt);
    EXPECT_EQ(usage->plan(), QStringLiteral("Max"));
    EXPECT_EQ(usage->observedAt(), iso("1970-01-02T00:00:00Z"));
    EXPECT_EQ(usage->source(), PlanUsage::Source::usageCheck);
    EXPECT_EQ(usage->provider(), ProviderID::claudeCode);
}

// The figure "42" is a string and not a number, so that window is dropped while the weekly one
// stays. A null organization type leaves the plan empty without harming the windows.
TEST(ClaudeProfile, AWindowOfTheWrongTypeHidesOnlyItself) {
    const std::optional<PlanUsage> usage =
        usageOf(profileWith(R"({"five_hour":"42","seven_day":{"utilization":7}})", "null"));
    EXPECT_EQ(windowIDs(usage), QStringList({QStringLiteral("weekly")}));
    EXPECT_FALSE(usage->plan());
}

// Six of the ten rows give a limit. The bare string, the percent given as text, the row without a
// percent and the row without a kind are dropped. Because some rows were usable, five_hour with
// its 99 is ignored. A session group lasts 300 minutes (5 × 60) and a weekly one 10080 (7 × 24 ×
// 60); the monthly group gets no length.
TEST(ClaudeProfile, LimitRowsAreReadOneByOne) {
    const std::optional<PlanUsage> usage = usageOf(profileWith(R"({"limits":[
        {"kind":"session","percent":10,"resets_at":"2025-12-01T05:00:00Z"},
        "a bare string",
        {"kind":"weekly_all","percent":"20"},
        {"kind":"weekly_scoped","percent":30,"scope":{"model":{"display_name":"Opus"}}},
        {"kind":"weekly_scoped","percent":40,"scope":{"surface":{"display_name":"Claude Code"}}},
        {"kind":"weekly_scoped","percent":45},
        {"kind":"burst","group":"session","percent":50},
        {"kind":"monthly","group":"monthly","percent":60,"scope":{"surface":{"display_name":"Web"}}},
        {"kind":"weekly_all"},
        {"percent":70}],
        "five_hour":{"utilization":99}})"));
    ASSERT_TRUE(usage);
    // Stored in display order: session, shorter windows, the week, per-model weeks, the rest.
    const QList<PlanUsage::Limit> expected = {
        {PlanUsage::Window::session(), 10, iso("2025-12-01T05:00:00Z"), std::nullopt},
        {PlanUsage::Window::other(QStringLiteral("burst"), 300), 50, std::nullopt, std::nullopt},
        {PlanUsage::Window::other(QStringLiteral("Claude Code"), 10080), 40, std::nullopt, std::nullopt},
        {PlanUsage::Window::other(QStringLiteral("weekly_scoped"), 10080), 45, std::nullopt, std::nullopt},
        {PlanUsage::Window::weeklyModel(QStringLiteral("Opus")), 30, std::nullopt, std::nullopt},
        {PlanUsage::Window::other(QStringLiteral("Web"), std::nullopt), 60, std::nullopt, std::nullopt},
    };
    const QStringList ids = windowIDs(usage);
    // The set folds repeated ids, so this asks for six distinct windows. The loop below then looks
    // for each expected limit with its values, wherever it stands in the list.
    EXPECT_EQ(QSet<QString>(ids.cbegin(), ids.cend()).size(), expected.size());
    for (const PlanUsage::Limit& limit : expected)
        EXPECT_TRUE(usage->limits().contains(limit)) << limit.id().toStdString();
}

// Rows take precedence only if at least one of them is usable. Here none is, or limits is not even
// an array, so the keyed windows are used; with no keyed window either, there is no usage.
TEST(ClaudeProfile, RowsThatGiveNoLimitFallBackToTheKeyedWindows) {
    EXPECT_EQ(windowIDs(usageOf(profileWith(
                  R"({"limits":[{"kind":"session"},{"percent":5},7],"five_hour":{"utilization":1}})"))),
              QStringList({QStringLiteral("session")}));
    EXPECT_EQ(windowIDs(usageOf(profileWith(R"({"limits":"none","seven_day":{"utilization":1}})"))),
              QStringList({QStringLiteral("weekly")}));
    EXPECT_FALSE(usageOf(profileWith(R"({"limits":[]})")));
}

TEST(ClaudeProfile, FiguresOfAnotherOrUnknownAccountGiveNothing) {
    const QByteArray windows = R"({"five_hour":{"utilization":1}})";
    QByteArray other = profileWith(windows);
    // Including the utilization key in the pattern limits the change to the cache's account id, as
    // the login's id is followed by organizationType.
    other.replace(R"("accountUuid":"acc-1","utilization")", R"("accountUuid":"acc-2","utilization")");
    EXPECT_FALSE(usageOf(other));
    EXPECT_FALSE(usageOf(
        R"({"cachedUsageUtilization":{"fetchedAtMs":1,"accountUuid":"a","utilization":{"five_hour":{"utilization":1}}}})"));

    // A fetch time of the wrong type loses the whole cache; the account still decodes.
    QByteArray badTime = profileWith(windows);
    badTime.replace("86400000", "\"86400000\"");
    const ClaudeProfile profile = ClaudeProfile::decode(badTime);
    EXPECT_FALSE(profile.cachedUsageUtilization);
    ASSERT_TRUE(profile.oauthAccount);
    EXPECT_EQ(profile.oauthAccount->accountUuid, QStringLiteral("acc-1"));

    // Text that is no JSON object throws rather than decoding to an empty profile, so a broken
    // file can be told from one without figures.
    EXPECT_THROW(ClaudeProfile::decode("[1,2]"), DecodingError);
    EXPECT_THROW(ClaudeProfile::decode("{"), DecodingError);
}

// The two files hold different windows, so the id that comes back tells which one was read:
// session for the data folder, weekly for the home.
TEST(ClaudePlanUsage, ReadsTheProfileBesideTheDataFolderOrInTheHome) {
    ClaudeLaunchWorld world;
    writeFile(world.dataFolder() + QStringLiteral("/.claude.json"),
              profileWith(R"({"five_hour":{"utilization":1}})"));
    writeFile(world.homeFolder() + QStringLiteral("/.claude.json"),
              profileWith(R"({"seven_day":{"utilization":2}})"));

    EXPECT_EQ(ClaudeCodePrivate::profileURL(world.provider()),
              world.dataFolder() + QStringLiteral("/.claude.json"));
    EXPECT_EQ(windowIDs(runTask(world.provider().planUsage())), QStringList({QStringLiteral("session")}));

    // An empty variable counts as unset, which moves the profile to the home folder. The provider
    // is asked for again after the change.
    world.environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), QString());
    EXPECT_EQ(ClaudeCodePrivate::profileURL(world.provider()),
              world.homeFolder() + QStringLiteral("/.claude.json"));
    EXPECT_EQ(windowIDs(runTask(world.provider().planUsage())), QStringList({QStringLiteral("weekly")}));

    QFile::remove(world.homeFolder() + QStringLiteral("/.claude.json"));
    EXPECT_FALSE(runTask(world.provider().planUsage()));
}

TEST(ClaudePlanUsage, DecodesAnUnchangedFileOnceAndKeepsTheLastGoodReading) {
    ClaudeLaunchWorld world;
    auto files = std::make_shared<CountingFileSystem>();
    world.fileSystem = files;
    const QString profile = world.dataFolder() + QStringLiteral("/.claude.json");
    writeFile(profile, profileWith(R"({"five_hour":{"utilization":1}})"));
    touch(profile, 1'700'000'000);
    // One provider serves all the calls below, because the read counts depend on what it remembers
    // between them.
    const ClaudeCodeProvider provider = world.provider();

    const std::optional<PlanUsage> first = runTask(provider.planUsage());
    ASSERT_TRUE(first);
    EXPECT_EQ(runTask(provider.planUsage()), first);
    // The second call found the file unchanged and took no whole read.
    EXPECT_EQ(files->reads.load(), 1);

    // A new modification date alone is a new file.
    touch(profile, 1'700'000'100);
    EXPECT_EQ(runTask(provider.planUsage()), first);
    EXPECT_EQ(files->reads.load(), 2);

    // Broken JSON: the good reading stands in, and the file is tried again next time.
    writeFile(profile, "{ not json");
    EXPECT_EQ(runTask(provider.planUsage()), first);
    EXPECT_EQ(runTask(provider.planUsage()), first);
    // Two more than before: a failed decode is not remembered, so both calls read the file again.
    EXPECT_EQ(files->reads.load(), 4);

    // A file that gives no reading is remembered as such.
    writeFile(profile, R"({"oauthAccount":{}})");
    EXPECT_FALSE(runTask(provider.planUsage()));
    EXPECT_FALSE(runTask(provider.planUsage()));
    // Just one more for two calls, since a well-formed profile without figures is a result worth
    // remembering, and it also replaces the earlier good reading.
    EXPECT_EQ(files->reads.load(), 5);
}
