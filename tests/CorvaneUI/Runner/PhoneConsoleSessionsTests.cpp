// What the phone console sees of the runner's entries: the Code-list names and entries of each bridge
// case, whose processes count as the program's own, and which entries each question answers with.
#include "RunnerTestSupport.h"

namespace corvane::test::runner {
namespace phone_sessions_tests {

struct BridgeCase {
    const char* name;
    QSet<QString> bridges;
    std::optional<QString> rejoined;
    bool isEntryKnown;
    // Expected:
    std::optional<QString> rejoining;
    std::optional<QString> remoteControlName;
    std::optional<QString> entry;
};

class PhoneConsoleSessions : public ::testing::Test {
protected:
    RunningSession made(const QString& key, ExecutionHost host = ExecutionHost::tmux("/tmp/s", "x")) {
        RunningSession e = entry(key);
        e.execution.host = std::move(host);
        return e;
    }
    RunnerWorld world;
};

TEST_F(PhoneConsoleSessions, NamesAndEntriesFollowTheBridges) {
    const QList<BridgeCase> cases = {
        {"two bridges", {"A", "B"}, "A", true, std::nullopt, std::nullopt, std::nullopt},
        {"the one bridge is the rejoined entry", {"E"}, "E", true, "E", std::nullopt, "E"},
        {"the one bridge is another", {"F"}, "E", true, std::nullopt, "Named", "F"},
        {"no bridge yet, rejoining", {}, "E", true, "E", std::nullopt, "E"},
        {"no bridge, nothing rejoined", {}, std::nullopt, true, std::nullopt, "Named", std::nullopt},
        {"the entry is not known", {"F"}, std::nullopt, false, std::nullopt, std::nullopt, "F"},
    };
    for (const BridgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunningSession e = made(QStringLiteral("claude:s1"));
        e.bridges = c.bridges;
        e.execution.rejoinedEntry = c.rejoined;
        e.execution.isEntryKnown = c.isEntryKnown;
        e.execution.remoteControlName = QStringLiteral("Named");
        world.put(e);
        const auto seen = world.runner->sessionLaunchedAs(key("claude:s1"));
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->rejoining, c.rejoining);
        EXPECT_EQ(seen->remoteControlName, c.remoteControlName);
        EXPECT_EQ(seen->entry(), c.entry);
        EXPECT_EQ(seen->hasBridge(), !c.bridges.isEmpty());
        EXPECT_EQ(seen->bridge().has_value(), c.bridges.size() == 1);
        EXPECT_EQ(seen->isRegistered, !c.bridges.isEmpty());
    }
}

TEST_F(PhoneConsoleSessions, OwnIsEveryHostButTheForeignTmuxViews) {
    const MachineID far = otherMachine();
    const QList<std::tuple<const char*, ExecutionHost, bool>> hosts = {
        {"own tmux", ExecutionHost::tmux("/tmp/s", "x"), true},
        {"own tmux elsewhere", ExecutionHost::remoteTmux(far, "/tmp/s", "x"), true},
        {"direct elsewhere", ExecutionHost::remoteDirect(far), true},
        {"own pseudo-terminal", ExecutionHost::inProcess(), true},
        {"the person's tmux", ExecutionHost::foreignTmux("%1"), false},
        {"the person's tmux elsewhere", ExecutionHost::remoteForeignTmux(far, "%1"), false},
    };
    for (const auto& [name, host, own] : hosts) {
        SCOPED_TRACE(name);
        world.put(made(QStringLiteral("claude:s1"), host));
        EXPECT_EQ(world.runner->sessionLaunchedAs(key("claude:s1"))->isOwn, own);
    }
}

TEST_F(PhoneConsoleSessions, RegisteredWithoutTheFlagMeansABridgeOrAnActivity) {
    const auto made = [](QSet<QString> bridges, std::optional<ReportedActivity> activity,
                         std::optional<bool> registered = std::nullopt) {
        return ConsoleRunningSession(key("claude:a"), std::nullopt, "a", std::move(activity), Date(1),
                                     std::move(bridges), std::nullopt, true, true, registered);
    };
    EXPECT_FALSE(made({}, std::nullopt).isRegistered);
    EXPECT_TRUE(made({"b"}, std::nullopt).isRegistered);
    EXPECT_TRUE(made({}, ReportedActivity{}).isRegistered);
    EXPECT_TRUE(made({}, std::nullopt, true).isRegistered);
    EXPECT_FALSE(made({"b"}, std::nullopt, false).isRegistered);
    // Writing a conversation counts for the runner's entries.
    world.put(entry("claude:w", 1, {writes(claudeHere(), "w")}));
    EXPECT_TRUE(world.runner->sessionLaunchedAs(key("claude:w"))->isRegistered);
}

TEST_F(PhoneConsoleSessions, RunningClaudeSessionsAreTheLiveOwnClaudeOnes) {
    world.put(made("claude:live"));
    RunningSession ended = made("claude:ended");
    ended.execution.exit = ExitStatus::exited(0);
    world.put(ended);
    world.put(made("codex:other"));
    world.put(made("claude:viewed", ExecutionHost::foreignTmux("%3")));

    const auto sessions = world.runner->runningClaudeSessions();
    ASSERT_EQ(sessions.size(), 1);
    EXPECT_EQ(sessions.first().key, key("claude:live"));

    // An ended entry is still answered under its launch key, as not live.
    const auto seen = world.runner->sessionLaunchedAs(key("claude:ended"));
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->isLive);
    EXPECT_EQ(world.runner->folderLaunchedAs(key("claude:ended")), QStringLiteral("/work/app"));
    EXPECT_FALSE(world.runner->sessionLaunchedAs(key("claude:never")));
    EXPECT_FALSE(world.runner->folderLaunchedAs(key("claude:never")));
}

TEST_F(PhoneConsoleSessions, TheRunningSessionOfAListedOneIsNoneForAViewOfThePersonsTmux) {
    RunningSession own = entry("launch:1", 1, {writes(claudeHere(), "s1")});
    world.put(own);
    RunningSession viewed = entry("launch:2", 1, {writes(claudeHere(), "s2")});
    viewed.execution.host = ExecutionHost::foreignTmux("%2");
    world.put(viewed);

    const auto found = world.runner->runningSession(listed("claude:s1"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, key("launch:1"));
    EXPECT_FALSE(world.runner->runningSession(listed("claude:s2")));
    EXPECT_FALSE(world.runner->runningSession(listed("claude:s3")));
}

TEST_F(PhoneConsoleSessions, ClaudeAvailabilityIsThisComputersOnly) {
    EXPECT_FALSE(world.runner->claudeAvailability());
    world.runner->setAvailability({{ProviderInstance{otherMachine(), ProviderID::claudeCode},
                                    ProviderAvailability::notInstalled()}});
    EXPECT_FALSE(world.runner->claudeAvailability());
    world.runner->setAvailability({{claudeHere(), ProviderAvailability::notInstalled()}});
    EXPECT_EQ(world.runner->claudeAvailability(), ProviderAvailability::notInstalled());
}

} // namespace phone_sessions_tests
} // namespace corvane::test::runner
