// The launcher badge over the real runner's entries, sent on a session bus of the test's own.
#include "CorvaneUI/AppStatus/DockBadge.h"
#include "CorvaneUI/AppStatus/UnityLauncherTile.h"

#include "CorvaneUI/Window/Model/MachinesAnswers.h"

#include "../Runner/RunnerTestSupport.h"
#include "support/MachinesWorld.h"
#include "support/LauncherUpdates.h"
#include "support/PrivateBus.h"

namespace corvane::test::runner {
namespace {

QString farKey(const QString& local) {
    return local + u'@' + otherMachine().rawValue();
}

RunningSession reporting(RunningSession made, bool blocked) {
    made.activity = blocked ? ReportedActivity{SessionState::waitingForPermission(),
                                               AttentionReason::permissionRequested()}
                            : ReportedActivity{SessionState::waitingForInput(), std::nullopt};
    return made;
}

struct BadgeWorld {
    RunnerWorld world;
    PrivateBus bus;
    std::unique_ptr<LauncherUpdates> listener;
    std::unique_ptr<UnityLauncherTile> tile;
    std::unique_ptr<DockBadge> badge;

    BadgeWorld() {
        listener = std::make_unique<LauncherUpdates>(bus.connect(QStringLiteral("listener")));
        tile = std::make_unique<UnityLauncherTile>(bus.connect(QStringLiteral("program")));
    }
    void makeBadge() { badge = std::make_unique<DockBadge>(*world.runner, *tile); }
    // Waits until `count` updates arrived, then a little longer for any that should not.
    bool received(qsizetype count) {
        runUntil([&] { return listener->updates().size() >= count; }, std::chrono::seconds(5));
        runUntil([] { return false; }, std::chrono::milliseconds(100));
        return listener->updates().size() == count;
    }
};

TEST(DockBadge, TheLauncherCountFollowsTheBlockedSessions) {
    BadgeWorld badge;
    ASSERT_TRUE(badge.bus.isRunning());
    ASSERT_TRUE(badge.listener->isListening());
    badge.world.put(reporting(entry("claude:a"), false));
    badge.makeBadge();
    EXPECT_TRUE(badge.received(0)) << "none waiting: nothing sent";

    badge.world.put(reporting(entry("claude:a"), true));
    ASSERT_TRUE(badge.received(1));
    const LauncherUpdates::Update first = badge.listener->updates().last();
    EXPECT_EQ(first.application, "application://corvane.desktop");
    EXPECT_EQ(first.count(), 1);
    EXPECT_EQ(first.countVisible(), true);
    EXPECT_EQ(badge.tile->badgeLabel(), "1");

    badge.world.put(reporting(entry("claude:a"), false));
    ASSERT_TRUE(badge.received(2));
    EXPECT_EQ(badge.listener->updates().last().countVisible(), false);
    EXPECT_EQ(badge.listener->updates().last().count(), 0);
    EXPECT_EQ(badge.tile->badgeLabel(), std::nullopt);

    for (int i = 0; i < 12; ++i)
        badge.world.put(reporting(entry(QStringLiteral("claude:b%1").arg(i), 100 + i), true));
    ASSERT_TRUE(badge.received(3)) << "changes before the next turn are written once";
    EXPECT_EQ(badge.listener->updates().last().count(), 12);
    EXPECT_EQ(badge.tile->badgeLabel(), "12");

    badge.world.put(reporting(entry("claude:a"), false));
    EXPECT_TRUE(badge.received(3)) << "an unchanged count sends nothing more";
}

TEST(DockBadge, ARemoteEntryCountsWhileItsComputerIsConnectedAndAnswers) {
    BadgeWorld badge;
    auto machines = std::make_shared<KnownMachines>();
    machines->connected.insert(otherMachine());
    badge.world.runner->setMachines(machines);
    badge.makeBadge();
    const RunningSession far = reporting(entry(farKey("claude:far")), true);
    badge.world.put(far);
    ASSERT_TRUE(badge.received(1));
    EXPECT_EQ(badge.tile->badgeLabel(), "1");

    badge.world.launcher.survey = []() -> QCoro::Task<LiveSurvey> {
        co_return LiveSurvey{.unanswered = {ProviderInstance{otherMachine(), ProviderID::claudeCode}}};
    };
    runTask(badge.world.runner->refreshSurvey());
    ASSERT_TRUE(badge.received(2));
    EXPECT_EQ(badge.tile->badgeLabel(), std::nullopt) << "its agent does not answer";

    // Answering again, with the entry still waiting.
    badge.world.launcher.survey = [far]() -> QCoro::Task<LiveSurvey> {
        co_return LiveSurvey{.activity = {{far.execution.id, *far.activity}}};
    };
    runTask(badge.world.runner->refreshSurvey());
    ASSERT_TRUE(badge.received(3));
    EXPECT_EQ(badge.tile->badgeLabel(), "1");

    // Not connected: read when anything the runner announces evaluates the count again.
    machines->connected.clear();
    badge.world.put(reporting(entry("claude:here"), false));
    badge.world.launcher.survey = [far]() -> QCoro::Task<LiveSurvey> {
        co_return LiveSurvey{.activity = {{far.execution.id, *far.activity}},
                             .unanswered = {ProviderInstance{otherMachine(), ProviderID::codex}}};
    };
    runTask(badge.world.runner->refreshSurvey());
    ASSERT_TRUE(badge.received(4));
    EXPECT_EQ(badge.tile->badgeLabel(), std::nullopt);
}

TEST(DockBadge, ARemoteEntryCountsAgainAsTheMachinesModelSaysItsComputerGoesAndComesBack) {
    BadgeWorld badge;
    ModelMachines computers;
    computers.publish({MachineRow{.id = "studio", .name = "Studio"}});
    const auto known = std::make_shared<RunnerMachines>(computers.model);
    badge.world.runner->setMachines(known);
    badge.makeBadge();
    badge.badge->followMachines(computers.model);
    badge.world.put(reporting(entry(farKey("claude:far")), true));
    ASSERT_TRUE(badge.received(1));
    EXPECT_EQ(badge.tile->badgeLabel(), "1");

    // Only the computers change: the runner announces nothing.
    computers.setState("studio", MachineState::unreachable(Date(), QStringLiteral("gone")));
    ASSERT_TRUE(badge.received(2));
    EXPECT_EQ(badge.tile->badgeLabel(), std::nullopt);
    computers.setState("studio", MachineState::connected());
    ASSERT_TRUE(badge.received(3));
    EXPECT_EQ(badge.tile->badgeLabel(), "1");
}

TEST(DockBadge, WithoutASessionBusTheBadgeStillFollows) {
    RunnerWorld world;
    UnityLauncherTile tile{QDBusConnection(QStringLiteral("no bus at all"))};
    DockBadge badge(*world.runner, tile);
    world.put(reporting(entry("claude:a"), true));
    EXPECT_TRUE(runUntil([&] { return tile.badgeLabel() == QStringLiteral("1"); }));
    world.put(reporting(entry("claude:a"), false));
    EXPECT_TRUE(runUntil([&] { return !tile.badgeLabel(); }));
}

} // namespace
} // namespace corvane::test::runner
