#include "CorvaneCore/Machines/MachineConnectReading.h"
#include "CorvaneCore/Machines/MachineState.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace corvane;
using namespace std::chrono_literals;

TEST(MachineState, comparesAndHashesItsOwnPayloadOnly) {
    const auto away = MachineState::unreachable(Date(100), "no route to host");
    EXPECT_NE(away, MachineState::unreachable(Date(200), "no route to host"));
    EXPECT_NE(away, MachineState::unreachable(Date(100), "the connection ended"));
    EXPECT_EQ(away, MachineState::unreachable(Date(100), "no route to host"));
    EXPECT_NE(MachineState::needsYou({MachineAttention::Kind::signIn, "a"}),
              MachineState::needsYou({MachineAttention::Kind::signIn, "b"}));

    // A payload left on a state of another kind changes nothing.
    MachineState stray = MachineState::connected();
    stray.reason = "left over";
    EXPECT_EQ(stray, MachineState::connected());
    const QSet<MachineState> states{stray, MachineState::connected(), MachineState::off(), away,
                                    MachineState::unreachable(Date(100), "no route to host")};
    EXPECT_EQ(states.size(), 3);
}

TEST(MachineState, needsSettingsForEveryAttentionButASignIn) {
    using Kind = MachineAttention::Kind;
    const std::pair<MachineState, bool> cases[] = {
        {MachineState::needsYou({Kind::signIn, {}}), false},
        {MachineState::needsYou({Kind::differentMachine, {}}), true},
        {MachineState::needsYou({Kind::unsafeControlFolder, {}}), true},
        {MachineState::needsYou({Kind::unsupported, {}}), true},
        {MachineState::unreachable(Date(), {}), false},
        {MachineState::off(), false},
    };
    for (const auto& [state, needsSettings] : cases)
        EXPECT_EQ(state.needsSettings(), needsSettings);
    EXPECT_TRUE(MachineState::connected().isConnected());
    EXPECT_FALSE(MachineState::connecting().isConnected());
}

TEST(MachineCheck, linesBelongToTheirItems) {
    using Item = MachineCheck::Item;
    using C = MachineCheck;
    const auto machine = MachineID::fromIdentity("linux:0123456789abcdef0123456789abcdef:uid:1000");
    const std::pair<MachineCheck, Item> cases[] = {
        {{C::Pending{Item::clock}}, Item::clock},
        {{C::Reachable{"me", 2s, std::nullopt}}, Item::reachable},
        {{C::Unreachable{"Permission denied", true}}, Item::reachable},
        {{C::System{"linux", "Debian"}}, Item::system},
        {{C::UnsupportedSystem{"plan9", false}}, Item::system},
        {{C::NotThisMac{}}, Item::thisMac},
        {{C::IsThisMac{}}, Item::thisMac},
        {{C::ThisMacUnknown{"no identity"}}, Item::thisMac},
        {{C::NotAddedYet{}}, Item::alreadyAdded},
        {{C::AlreadyAdded{machine}}, Item::alreadyAdded},
        {{C::Tmux{{RemoteTmuxSupport::Missing{}}}}, Item::tmux},
        {{C::Files{{RemoteFileSupport::Unreadable{}}}}, Item::files},
        {{C::Awk{{RemoteAwkSupport::Unusable{"none"}}}}, Item::awk},
        {{C::Tool{ProviderID::claudeCode, {}}}, Item::claudeCode},
        {{C::Tool{ProviderID::codex, {}}}, Item::codex},
        {{C::Clock{-1.5}}, Item::clock},
        {{C::RuntimeFolder{"/r", true}}, Item::runtimeFolder},
    };
    for (const auto& [line, item] : cases)
        EXPECT_EQ(line.item(), item) << line.value.index();

    const std::array<Item, 11> order{
        Item::reachable, Item::system, Item::thisMac, Item::alreadyAdded, Item::tmux,         Item::files,
        Item::awk,       Item::claudeCode, Item::codex, Item::clock,      Item::runtimeFolder};
    EXPECT_EQ(MachineCheck::allCases, order);
}

TEST(MachineConnectReading, refusesOtherSystemsAndBusyBox) {
    using Userland = RemoteConnectReport::Userland;
    using C = MachineCheck;
    struct Case {
        RemoteConnectReport::System system;
        Userland userland;
        std::optional<QString> systemName;
        std::optional<MachineCheck> refusal;
        MachineCheck line;
    };
    const Case cases[] = {
        {RemoteConnectReport::Linux{},
         Userland::gnu,
         "Debian 12",
         std::nullopt,
         {C::System{"linux", "Debian 12"}}},
        {RemoteConnectReport::Darwin{}, Userland::bsd, std::nullopt, std::nullopt, {C::System{"darwin", ""}}},
        {RemoteConnectReport::Linux{}, Userland::unknown, "x", std::nullopt, {C::System{"linux", "x"}}},
        {RemoteConnectReport::Linux{},
         Userland::busybox,
         "Alpine",
         C{C::UnsupportedSystem{"linux", true}},
         {C::UnsupportedSystem{"linux", true}}},
        {RemoteConnectReport::Darwin{},
         Userland::busybox,
         "macOS",
         C{C::UnsupportedSystem{"darwin", true}},
         {C::UnsupportedSystem{"darwin", true}}},
        // Another system is refused for itself, whatever its tools.
        {RemoteConnectReport::Unsupported{"freebsd"},
         Userland::busybox,
         "FreeBSD 14",
         C{C::UnsupportedSystem{"freebsd", false}},
         {C::UnsupportedSystem{"freebsd", false}}},
        {RemoteConnectReport::Unsupported{},
         Userland::gnu,
         std::nullopt,
         C{C::UnsupportedSystem{"", false}},
         {C::UnsupportedSystem{"", false}}},
    };
    for (const auto& c : cases) {
        RemoteConnectReport report;
        report.system = c.system;
        report.userland = c.userland;
        report.systemName = c.systemName;
        EXPECT_EQ(MachineConnectReading::systemRefusal(report), c.refusal) << c.line.value.index();
        EXPECT_EQ(MachineConnectReading::systemLine(report), c.line) << c.line.value.index();
    }
}

TEST(MachineConnectReading, checklistRunsFromTmuxToTheRuntimeFolder) {
    using C = MachineCheck;
    MachineFacts facts;
    facts.tmux = {RemoteTmuxSupport::TooOld{"3.1"}};
    const RemoteTool codex{.path = "/usr/bin/codex", .version = "0.5.0", .isOverride = true};
    facts.tools.insert(ProviderID::codex, codex);
    facts.clockSkew = 2.5;
    RemoteConnectReport report;
    report.system = RemoteConnectReport::Linux{};
    report.runtimeFolder = "/home/me/.cache/corvane/abc";

    const auto lines = MachineConnectReading::checklist(facts, report);
    const QList<MachineCheck> expected{{C::Tmux{facts.tmux}},
                                       {C::Files{RemoteFileSupport::fromReport(report)}},
                                       // A report that did not ask leaves awk to its name.
                                       {C::Awk{{RemoteAwkSupport::Works{"awk", ""}}}},
                                       {C::Tool{ProviderID::claudeCode, RemoteTool{}}},
                                       {C::Tool{ProviderID::codex, codex}},
                                       {C::Clock{2.5}},
                                       {C::RuntimeFolder{"/home/me/.cache/corvane/abc", true}}};
    EXPECT_EQ(lines, expected);
    QList<C::Item> items;
    for (const auto& line : lines)
        items.append(line.item());
    EXPECT_EQ(items, (QList<C::Item>{C::Item::tmux, C::Item::files, C::Item::awk, C::Item::claudeCode,
                                     C::Item::codex, C::Item::clock, C::Item::runtimeFolder}));

    // A folder the terminal quoting refuses can be listed, not opened live; a missing one is empty and
    // unsafe.
    const std::pair<std::optional<QString>, C::RuntimeFolder> folders[] = {
        {"/home/o'neil/.cache/corvane/abc", {"/home/o'neil/.cache/corvane/abc", false}},
        {"/home/a\\b/corvane", {"/home/a\\b/corvane", false}},
        {"/home/é x/corvane", {"/home/é x/corvane", true}},
        {std::nullopt, {"", false}},
    };
    for (const auto& [path, line] : folders) {
        report.runtimeFolder = path;
        EXPECT_EQ(MachineConnectReading::checklist(facts, report).last(), C{line}) << path.value_or("none").toStdString();
    }
}
