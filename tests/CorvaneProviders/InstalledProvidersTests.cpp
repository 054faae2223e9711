/*
 * Checks that adapters built from one shared context each get their own program path and their own
 * caches, and that a folder counts as the application's own only after its path has been
 * normalised and compared by whole components.
 */
#include "CodexTestSupport.h"

#include "CorvaneProviders/Claude/ClaudeCodeProvider.h"
#include "CorvaneProviders/InstalledProviders.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

TEST(InstalledProviders, BuildsOneAdapterPerAgentWithItsOwnProgramPath) {
    CodexWorld world;
    world.executableOverride = QStringLiteral("/given/claude");
    const auto all =
        InstalledProviders::all(world.context(), {{ProviderID::codex, QStringLiteral("/opt/codex")}});
    ASSERT_EQ(all.size(), 2);
    const auto* claude = dynamic_cast<const ClaudeCodeProvider*>(all[0].get());
    const auto* codex = dynamic_cast<const CodexProvider*>(all[1].get());
    ASSERT_TRUE(claude && codex);
    // Claude has no entry in the map, so it gets no path at all: the context's "/given/claude"
    // must not leak into either adapter.
    EXPECT_EQ(claude->context().executableOverride, std::nullopt);
    EXPECT_EQ(codex->context().executableOverride, QStringLiteral("/opt/codex"));

    const auto made = InstalledProviders::make(ProviderID::codex, world.context());
    const auto again = InstalledProviders::make(ProviderID::codex, world.context());
    const auto* first = dynamic_cast<const CodexProvider*>(made.get());
    const auto* second = dynamic_cast<const CodexProvider*>(again.get());
    ASSERT_TRUE(first && second);
    // With no map to consult, make() leaves the context's override as it is, even for Codex.
    EXPECT_EQ(first->context().executableOverride, QStringLiteral("/given/claude"));
    EXPECT_NE(first->turnCache(), second->turnCache());
    EXPECT_NE(first->usageFiles(), second->usageFiles());
    EXPECT_NE(first->usageScan(), second->usageScan());
    EXPECT_EQ(InstalledProviders::make(ProviderID::claudeCode, world.context())->id(),
              ProviderID::claudeCode);
}

TEST(InstalledProviders, TellsTheApplicationsOwnFolders) {
    // "." goes, "b/.." cancels out and the trailing slash is dropped.
    EXPECT_EQ(OwnFolders::comparable(QStringLiteral("/Users/A/./b/../c/")), QStringLiteral("/Users/A/c"));
    EXPECT_EQ(OwnFolders::comparable(QStringLiteral("/../x")), QStringLiteral("/x"));
    // The root is the one path that keeps its trailing slash.
    EXPECT_EQ(OwnFolders::comparable(QStringLiteral("/")), QStringLiteral("/"));

    CodexWorld world;
    const QString console = QStringLiteral("/home/a/.local/share/Corvane/console");
    world.ownFolders = {console};
    const ProviderContext context = world.context();
    EXPECT_TRUE(isOwnFolder(context, console));
    EXPECT_TRUE(isOwnFolder(context, console + QStringLiteral("/sub/")));
    EXPECT_TRUE(isOwnFolder(context, QStringLiteral("/home/a//.local/share/Corvane/x/../console")));
    // Sharing a prefix is not enough: "console2" is a sibling, not a folder inside "console".
    EXPECT_FALSE(isOwnFolder(context, console + u'2'));
    EXPECT_FALSE(
        isOwnFolder(context, QStringLiteral("/home/a/.local/share/Corvane/Console"))); // case counts here
    EXPECT_FALSE(isOwnFolder(context, std::nullopt));
}
