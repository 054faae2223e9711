/*
 * Checks what a provider reads out of the "token_count" events in Codex's rollout files: the
 * plan's limits across all sessions, and the token totals of one session. The helpers write
 * rollouts with chosen contents and modification times, and the world's clock is set by hand,
 * because both the choice of file and the pause between folder walks depend on time. The provider
 * keeps its scan between calls, so the caching test holds on to one provider, while others make a
 * new one for each question.
 */
#include "CodexTestSupport.h"
#include "CorvaneProviders/Codex/CodexProvider_p.h"

#include "CorvaneProviders/Reading/PlanUsageFiles.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// `rateLimits` and `info` are inserted as raw JSON. A null pointer leaves the key out altogether,
// which is how an event without limits is made.
QByteArray tokenCount(const char* time, const char* rateLimits, const char* info = nullptr) {
    QByteArray line =
        QByteArray(R"({"timestamp":")") + time + R"(","type":"event_msg","payload":{"type":"token_count")";
    if (rateLimits) line += QByteArray(R"(,"rate_limits":)") + rateLimits;
    if (info) line += QByteArray(R"(,"info":)") + info;
    return line + "}}\n";
}

const char* sessionLimits =
    R"({"limit_id":"codex","primary":{"used_percent":42.5,"window_minutes":300,"resets_at":1750000000},"secondary":{"used_percent":3,"resets_at":1}})";

// `n` is padded to twelve digits, so 1 gives an ID ending in 000000000001. `source` is JSON too,
// which is why its default includes the quotation marks.
QString writeRollout(const CodexWorld& world, int n, const QByteArray& extra, Date modified,
                     const QString& source = QStringLiteral("\"cli\"")) {
    const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    const QString path = world.day() + u'/' + rolloutName(id);
    writeFile(path, QStringLiteral(R"({"type":"session_meta","payload":{"id":"%1","source":%2}})")
                            .arg(id, source)
                            .toUtf8() +
                        "\n" + extra);
    // Has to come after the write, which would otherwise set the time to the present.
    setModified(path, modified);
    return path;
}

const Date june = *Date::fromISO8601(std::string_view("2025-06-01T00:00:00Z"));

} // namespace

TEST(CodexPlanUsage, ReadsTheNewestReadingOfCodexsOwnLimit) {
    CodexWorld world;
    world.clock->setNow(june.addingSeconds(3600));
    // The later event belongs to the limit "other", so it is passed over and the reading from ten
    // seconds past midnight stands, with its own time as observedAt.
    writeRollout(world, 1,
                 tokenCount("2025-06-01T00:00:10Z", sessionLimits) +
                     tokenCount("2025-06-01T00:00:20Z",
                                R"({"limit_id":"other","primary":{"used_percent":99,"window_minutes":300}})"),
                 june.addingSeconds(30));
    const auto usage = runTask(world.provider().planUsage());
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->observedAt(), Date::fromISO8601(std::string_view("2025-06-01T00:00:10Z")));
    ASSERT_EQ(usage->limits().size(), 1); // a window without its length is left out
    // A window of 300 minutes is taken as the session window; the length decides, not the name
    // "primary".
    EXPECT_EQ(usage->limits().first().window, PlanUsage::Window::session());
    EXPECT_EQ(usage->limits().first().usedPercent, 42.5);
    // resets_at counts seconds since 1970: 1750000000 is 15 June 2025, 15:06:40 UTC.
    EXPECT_EQ(usage->limits().first().resetsAt->toISO8601(), QStringLiteral("2025-06-15T15:06:40.000Z"));
    EXPECT_EQ(usage->source(), PlanUsage::Source::response);
}

TEST(CodexPlanUsage, ANewerReadingWithoutLimitsHidesOlderLimitsOnlyForThePersonsOwnSessions) {
    // The second file is newer and has no limits. Written by "cli" it hides the older reading, so
    // there is no usage; written by "exec" it is ignored and the older limits remain.
    for (const QString& source : {QStringLiteral("\"cli\""), QStringLiteral("\"exec\"")}) {
        CodexWorld world;
        world.clock->setNow(june.addingSeconds(3600));
        writeRollout(world, 1, tokenCount("2025-06-01T00:00:10Z", sessionLimits), june.addingSeconds(30));
        writeRollout(world, 2, tokenCount("2025-06-01T00:10:00Z", nullptr), june.addingSeconds(700), source);
        const auto usage = runTask(world.provider().planUsage());
        EXPECT_EQ(usage.has_value(), source == QStringLiteral("\"exec\"")) << source.toStdString();
    }
}

TEST(CodexPlanUsage, KeepsReadingsPerFileStampAndWalksAtMostOnceAMinute) {
    CodexWorld world;
    world.clock->setNow(june.addingSeconds(3600));
    const QString first =
        writeRollout(world, 1, tokenCount("2025-06-01T00:00:10Z", sessionLimits), june.addingSeconds(30));
    const CodexProvider provider = world.provider();
    ASSERT_TRUE(runTask(provider.planUsage()));
    // The count is taken after the first scan, so the checks below see only the reads that later
    // calls add.
    const int reads = world.fileSystem->count(FakeFileSystem::Call::rangedRead, first);
    ASSERT_TRUE(runTask(provider.planUsage()));
    EXPECT_EQ(world.fileSystem->count(FakeFileSystem::Call::rangedRead, first),
              reads); // unchanged stamp: not read again
    // The contents stay the same; the changed modification time alone is enough to have the file
    // read again.
    setModified(first, june.addingSeconds(40));
    ASSERT_TRUE(runTask(provider.planUsage()));
    EXPECT_GT(world.fileSystem->count(FakeFileSystem::Call::rangedRead, first), reads);

    // Within the minute only the newest file's folder is looked at again, and a new file there counts.
    world.clock->setNow(world.clock->now().addingSeconds(10));
    writeRollout(
        world, 2,
        tokenCount("2025-06-01T00:20:00Z", R"({"primary":{"used_percent":50,"window_minutes":10080}})"),
        june.addingSeconds(1300));
    auto usage = runTask(provider.planUsage());
    ASSERT_TRUE(usage);
    // 10080 minutes are seven days, hence the weekly window. This reading has no limit_id and is
    // accepted all the same.
    EXPECT_EQ(usage->limits().first().window, PlanUsage::Window::weekly());
    {
        // The block releases the lock before planUsage is called again, since that works on the
        // same scan.
        std::lock_guard guard(provider.usageScan()->lock);
        // The second file has been counted without a new walk, so the list from the last walk
        // still holds just the first.
        EXPECT_EQ(provider.usageScan()->newest.size(), 1);
    }
    // The last walk was at june plus 3600 seconds, so the time since then is negative. That must
    // not pass for "within the minute", or no walk would happen until the clock had caught up.
    world.clock->setNow(june); // a clock set back walks again
    usage = runTask(provider.planUsage());
    std::lock_guard guard(provider.usageScan()->lock);
    EXPECT_EQ(provider.usageScan()->walkedAt, june);
    EXPECT_EQ(provider.usageScan()->newest.size(), 2);
}

TEST(CodexPlanUsage, PlanNames) {
    EXPECT_EQ(CodexPrivate::planName(QStringLiteral("plus")), QStringLiteral("Plus"));
    // An underscore separates words and each word gets a capital. A name such as "pro-2", which
    // has more than letters and underscores, gives no plan name rather than a clumsy one.
    EXPECT_EQ(CodexPrivate::planName(QStringLiteral("team_pro")), QStringLiteral("Team Pro"));
    EXPECT_EQ(CodexPrivate::planName(QStringLiteral("pro-2")), std::nullopt);
    EXPECT_EQ(CodexPrivate::planName(QString()), std::nullopt);
}

TEST(CodexSessionReport, TakesTheLastRunningTotals) {
    CodexWorld world;
    // The second event has `info` but no total_token_usage, so it is passed over and both the
    // totals and their time come from the first. Its rate limits do not enter the report either.
    const QString path = writeRollout(
        world, 1,
        tokenCount(
            "2025-06-01T00:00:10Z", nullptr,
            R"({"total_token_usage":{"input_tokens":100,"cached_input_tokens":20,"output_tokens":30}})") +
            tokenCount("2025-06-01T00:00:20Z", sessionLimits, R"({"last_token_usage":{}})"),
        june.addingSeconds(30));
    const auto report = world.provider().sessionReport(ProviderSessionID(), path);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->tokens, (TokenTotals{100, 20, 30, 0}));
    EXPECT_EQ(report->observedAt, Date::fromISO8601(std::string_view("2025-06-01T00:00:10Z")));
    EXPECT_FALSE(report->costUSD);
    EXPECT_TRUE(report->limits.isEmpty());

    appendFile(
        path,
        QByteArray(
            R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":7}}}})"
            "\n"));
    const auto later = world.provider().sessionReport(ProviderSessionID(), path);
    // The totals are running ones, so the newest replaces the earlier figures instead of being
    // added to them: 7 and not 107, with absent counts as 0.
    EXPECT_EQ(later->tokens, (TokenTotals{7, 0, 0, 0}));
    EXPECT_EQ(later->observedAt,
              world.fileSystem->metadata(path)->modifiedAt); // no timestamp: the file's time
    // A file that does not exist gives no report at all, rather than one with zero totals.
    EXPECT_FALSE(
        world.provider().sessionReport(ProviderSessionID(), world.day() + QStringLiteral("/none.jsonl")));
}
