// The runner's observed state at its start and on writes, and what closes each survey: status-line
// reports and format checks.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace {

TEST(RunnerState, ANewRunnerStartsEmptyWithItsWaits) {
    RunnerWorld world;
    const SessionRunner& runner = *world.runner;
    EXPECT_TRUE(runner.running().isEmpty());
    EXPECT_FALSE(runner.runningIndex().has_value());
    EXPECT_EQ(runner.stopTimeout(), std::chrono::seconds(10));
    EXPECT_EQ(runner.hostedRetryDelays(), (QList<std::chrono::seconds>{std::chrono::seconds(2), std::chrono::seconds(4),
                                                                         std::chrono::seconds(8), std::chrono::seconds(15),
                                                                         std::chrono::seconds(30)}));
    EXPECT_FALSE(runner.isStarted());
    EXPECT_FALSE(runner.isStoppingAllToQuit());
    EXPECT_FALSE(runner.launchFailure());
    EXPECT_TRUE(runner.reports().isEmpty() && runner.availability().isEmpty() && runner.launching().isEmpty());
}

TEST(RunnerState, EqualWritesNotifyNobodyButTheReferencesAlwaysDo) {
    RunnerWorld world;
    RecordingWatches watches;
    Notifications notes(*world.runner);
    world.runner->setStopTimeout(std::chrono::seconds(10));
    world.runner->setLaunchFailure(std::nullopt);
    EXPECT_EQ(notes.total(), 0);
    world.runner->setFormatWatch(&watches);
    world.runner->setFormatWatch(&watches);
    world.runner->setPlanUsage(nullptr);
    EXPECT_EQ(notes.counts.value("formatWatch"), 2);
    EXPECT_EQ(notes.counts.value("planUsage"), 1);
}

TEST(RunnerState, EveryAvailabilityWriteTellsTheFormatWatchAndSettlesRunsCountedBeforeTheProbe) {
    RunnerWorld world;
    RecordingWatches watches;
    auto usage = std::shared_ptr<RecordingWatches>(&watches, [](RecordingWatches*) {});
    world.runner->setUsage(usage);
    world.runner->setFormatWatch(&watches);
    ASSERT_EQ(watches.versions.size(), 1) << "a new watch hears the installed versions";

    // Runs counted before the agents were probed.
    world.runner->countRan(ProviderID::claudeCode);
    world.runner->countRan(ProviderID::codex);
    const QHash<ProviderInstance, ProviderAvailability> withoutVersion{
        {claudeHere(), ProviderAvailability::installed("/bin/claude", std::nullopt, {})},
        {ProviderInstance::local(ProviderID::codex), ProviderAvailability::unusable("broken")}};
    world.launcher.availability = [&](const ProviderInstance& instance) { return *withoutVersion.constFind(instance); };
    world.runner->start();
    EXPECT_TRUE(runUntil([&] { return world.runner->availability().size() == 2; }));
    EXPECT_EQ(world.runner->ranBeforeProbe(), (QSet<ProviderID>{ProviderID::claudeCode, ProviderID::codex}))
        << "no version, or not usable: still waiting";
    EXPECT_TRUE(watches.usage.isEmpty());

    Notifications notes(*world.runner);
    const QHash<ProviderInstance, ProviderAvailability> withVersion{
        {claudeHere(), ProviderAvailability::installed("/bin/claude", "2.1", {})},
        {ProviderInstance::local(ProviderID::codex), ProviderAvailability::unusable("broken")}};
    world.runner->setAvailability(withVersion);
    const int told = watches.versions.size();
    world.runner->setAvailability(withVersion);
    EXPECT_EQ(notes.counts.value("availability"), 1) << "an equal write notifies nobody";
    EXPECT_EQ(watches.versions.size(), told + 1) << "but the watch hears it";
    EXPECT_EQ(watches.versions.last(), (QHash<ProviderInstance, QString>{{claudeHere(), "2.1"}}));
    EXPECT_EQ(watches.usage, QList<UsageWeek::Event>{UsageWeek::Event::ran(ProviderID::claudeCode, "2.1")});
    EXPECT_EQ(world.runner->ranBeforeProbe(), QSet<ProviderID>{ProviderID::codex});
}

TEST(RunnerReports, ReportsFollowTheHeldExecutions) {
    RunnerWorld world;
    RecordingWatches watches;
    world.runner->setPlanUsage(&watches);
    const ProviderInstance farCodex{otherMachine(), ProviderID::codex};
    const RunningSession live = entry("claude:a", 100, {writes(claudeHere(), "x"), writes(farCodex, "y"), writes(claudeHere(), std::nullopt, "c")});
    RunningSession over = entry("claude:b");
    over.execution.exit = ExitStatus::exited(1);
    const RunningSession leaving = entry("claude:c");
    for (const RunningSession& made : {live, over, leaving}) world.put(made);

    QHash<ExecutionID, SessionReport> fresh{{live.id(), SessionReport{.costUSD = 1, .observedAt = Date(1)}},
                                            {over.id(), SessionReport{.costUSD = 2, .observedAt = Date(1)}},
                                            {leaving.id(), SessionReport{.costUSD = 3, .observedAt = Date(1)}}};
    world.launcher.reports = [&](const QList<SessionLauncher::ReportRequest>&) { return fresh; };
    world.launcher.survey = [&]() -> QCoro::Task<LiveSurvey> {
        LiveSurvey survey;
        survey.own.insert(live.id(), live.writing);
        co_return survey;
    };
    runTask(world.runner->refreshSurvey());
    EXPECT_EQ(world.runner->reports().size(), 3);

    // The request of the live entry: a key per transcript it writes, its own last.
    const auto& requests = world.launcher.reportRequests.last();
    const auto request = std::find_if(requests.cbegin(), requests.cend(),
                                      [&](const auto& asked) { return asked.execution == live.id(); });
    ASSERT_NE(request, requests.cend());
    EXPECT_EQ(request->sessions.size(), 3);
    EXPECT_EQ(QSet<SessionKey>(request->sessions.cbegin(), request->sessions.cend() - 1),
              (QSet<SessionKey>{key("claude:x"), key("codex:y@" + otherMachine().rawValue())}));
    EXPECT_EQ(request->sessions.last(), live.session);
    EXPECT_EQ(requests.size(), 2) << "only live entries are asked about";

    // The same report with a newer time stays the stored one; a forgotten execution's report goes.
    runTask(world.runner->forget(key("claude:b")));
    RunningSession ended = leaving;
    ended.execution.exit = ExitStatus::exited(2);
    world.put(ended);
    fresh = {{live.id(), SessionReport{.costUSD = 1, .observedAt = Date(2)}}};
    runTask(world.runner->refreshSurvey());
    EXPECT_EQ(world.runner->reports().value(live.id()).observedAt, Date(1));
    EXPECT_FALSE(world.runner->reports().contains(over.id())) << "no longer held";
    EXPECT_EQ(world.runner->reports().value(leaving.id()).costUSD, 3) << "an ended entry keeps its report";
    EXPECT_EQ(watches.plans.last(), fresh) << "the plan-usage watch gets the fresh map";

    // With nothing live, nothing is asked and the watch gets an empty map.
    runTask(world.runner->forget(live.session)); // live: nothing happens
    RunningSession stopped = live;
    stopped.execution.exit = ExitStatus::exited(0);
    world.put(stopped);
    const int asked = world.launcher.reportRequests.size();
    runTask(world.runner->refreshSurvey());
    EXPECT_EQ(world.launcher.reportRequests.size(), asked);
    EXPECT_TRUE(watches.plans.last().isEmpty());
}

TEST(RunnerReports, TheFormatWatchSeesTheApplicationsOwnLiveExecutionsAndTheirStartUp) {
    RunnerWorld world;
    const RunningSession held = entry("claude:a", 100);
    RunningSession view = entry("claude:b", 100);
    view.execution.host = ExecutionHost::foreignTmux("%3");
    world.put(held);
    world.put(view);
    runTask(world.runner->refreshSurvey());
    EXPECT_TRUE(world.launcher.lastActivityAsked.isEmpty()) << "without a format watch nothing is asked";

    RecordingWatches watches;
    world.runner->setFormatWatch(&watches);
    std::optional<Date> last;
    world.launcher.lastActivity = [&](const SessionKey&) { return last; };
    runTask(world.runner->refreshSurvey());
    last = Date(150);
    runTask(world.runner->refreshSurvey());
    runTask(world.runner->refreshSurvey());
    EXPECT_EQ(world.launcher.lastActivityAsked, (QList<SessionKey>{held.session, held.session}))
        << "asked until the index shows activity after the launch, never for a view";
    ASSERT_EQ(watches.observed.size(), 3);
    EXPECT_EQ(watches.observed[0], (QList<FormatWatching::Execution>{{held.id(), claudeHere(), false}}));
    EXPECT_EQ(watches.observed[2], (QList<FormatWatching::Execution>{{held.id(), claudeHere(), true}}));
    EXPECT_EQ(world.runner->pastStartup(), QSet<ExecutionID>{held.id()});

    RunningSession over = held;
    over.execution.exit = ExitStatus::exited(0);
    world.put(over);
    runTask(world.runner->refreshSurvey());
    EXPECT_TRUE(world.runner->pastStartup().isEmpty());
}

} // namespace
} // namespace corvane::test::runner
