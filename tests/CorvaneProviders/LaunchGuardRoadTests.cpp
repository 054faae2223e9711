// The launch guard and the status-line reports over Claude Code's own register and status line.
#include "ClaudeLaunchTestSupport.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Launching/LaunchGuard.h"
#include "CorvaneCore/Launching/StatusLineReports.h"
#include "CorvaneCore/Launching/LaunchingTestSupport.h"
#include "support/Coroutines.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// One intact register file names a process that really runs, and two damaged ones lie beside it.
// The damaged files must lower the reported coverage without failing the survey or hiding the live
// session.
TEST(LaunchGuardRoad, DamagedRegisterFilesOnlyNarrowTheCoverage) {
    ClaudeLaunchWorld world;
    QProcess agent;
    agent.start("sleep", {"600"});
    ASSERT_TRUE(agent.waitForStarted());
    const auto pid = static_cast<qint32>(agent.processId());
    auto inspector = std::make_shared<SystemProcessInspector>();
    const auto sessions = world.dataFolder() + "/sessions/";
    // procStart carries the process's real start ticks, so that the entry matches the running
    // process and not merely its number.
    writeFile(sessions + QString::number(pid) + ".json",
              QStringLiteral(R"({"pid":%1,"procStart":"%2","sessionId":"live-1","status":"idle","version":"2.0.1"})")
                  .arg(pid)
                  .arg(*inspector->startTicks(pid))
                  .toUtf8());
    // Cut off in the middle of a key, as a half-written file would be.
    writeFile(sessions + "2.json", R"({"pid":2,"procStart":"12","sessio)");
    writeFile(sessions + "3.json", "\x01\xff garbage");

    auto provider = std::make_shared<ClaudeCodeProvider>(world.context(inspector));
    auto registry = std::make_shared<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{provider},
                                                       portsWith(inspector));
    const LaunchGuard guard(registry, std::make_shared<SystemWallClock>(), LaunchGuard::defaultStopGrace, {});
    const auto claude = ProviderInstance::local(ProviderID::claudeCode);

    const auto survey = runTask(guard.survey({}));
    // Two of the three register files could not be read.
    EXPECT_EQ(survey.registers.value(claude).coverage, LiveSessionSurvey::Coverage::partial(2, 3));
    EXPECT_EQ(survey.elsewhere.identities,
              QSet<LiveConversation>{(LiveConversation{claude, ProviderSessionID("live-1"), std::nullopt})});

    // The check for one session reports the same partial coverage as the survey, so a caller can
    // tell that the list of matches may be incomplete.
    const auto check = runTask(guard.checkIgnoring(listedSession("claude:live-1"), {}));
    ASSERT_EQ(check.matches.size(), 1);
    EXPECT_EQ(check.matches[0].session.pid, pid);
    EXPECT_EQ(check.coverage, LiveSessionSurvey::Coverage::partial(2, 3));
    // Once the only holder's pid is ignored, nothing is left to match.
    EXPECT_TRUE(runTask(guard.checkIgnoring(listedSession("claude:live-1"), {pid})).matches.isEmpty());
    agent.kill();
    agent.waitForFinished();
}

// One report file is rewritten three times and read through the same StatusLineReports: cost
// alone, then cost with rate limits, then broken JSON.
TEST(LaunchGuardRoad, ClaudeStatusLinesGiveReportsAndPlanEvidence) {
    ClaudeLaunchWorld world;
    auto provider = std::make_shared<ClaudeCodeProvider>(world.context());
    auto registry = std::make_shared<ProviderRegistry>(QList<std::shared_ptr<const SessionProvider>>{provider},
                                                       portsWith(std::make_shared<FakeProcessTable>()));
    const auto launches = world.home.filePath("launches");
    StatusLineReports reports(registry, world.fileSystem, launches,
                              [](SessionKey) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
    const ExecutionID execution(QUuid::createUuid());
    const QList<StatusLineReports::ReportRequest> requests{
        {execution, ProviderInstance::local(ProviderID::claudeCode), {}}};
    const auto file = reports.reportFile(execution);
    // The file is removed first, so each report arrives as a new file and not as new contents of
    // the old one.
    auto write = [&file](const QByteArray& json) {
        QFile::remove(file);
        writeFile(file, json);
    };

    write(R"({"cost":{"total_cost_usd":0.5,"total_api_duration_ms":4000},"context_window":{"used_percentage":20}})");
    auto report = runTask(reports.reports(requests)).value(execution);
    EXPECT_EQ(report.costUSD, 0.5);
    // Milliseconds in the file become seconds in the report: 4000 gives 4.0.
    EXPECT_EQ(report.apiDuration, 4.0);
    // A cost alone says nothing about a plan; the rate limits in the next report do.
    EXPECT_FALSE(report.planEvidence);

    write(R"({"cost":{"total_cost_usd":0.7,"total_api_duration_ms":9000},)"
          R"("rate_limits":{"five_hour":{"used_percentage":12,"resets_at":1765003600}}})");
    report = runTask(reports.reports(requests)).value(execution);
    ASSERT_TRUE(report.planEvidence);
    EXPECT_EQ(report.planEvidence->kind, PlanEvidence::Kind::limits);

    // An unreadable report yields no entry at all, and the values read before it are not handed
    // out again.
    write(R"({"cost":{"total_cost_usd":0.9,"total_api_dur)");
    EXPECT_TRUE(runTask(reports.reports(requests)).isEmpty());
}

} // namespace
} // namespace corvane::test
