/*
 * Checks how a CodexProvider turns a folder, a session and LaunchOptions into a LaunchSpec, and
 * what it throws when there is no Codex to launch. The launches build on two helpers tested here
 * on their own: runsEmbedded decides whether "--no-daemon" is added, and hooksConfiguration writes
 * the value passed after "-c". Nothing is started; the specs and strings are only compared.
 */
#include "CodexTestSupport.h"
#include "CorvaneProviders/Codex/CodexProvider_p.h"

#include "CorvaneModel/Identity/CorvaneError.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// The defaults describe the plainest launch: no extra arguments and no hooks, so no "-c" is
// expected on the command line.
LaunchOptions options(bool embedded, QStringList extra = {},
                      std::optional<HookDelivery> hooks = std::nullopt) {
    LaunchOptions made;
    made.embeddedSession = embedded;
    made.extraArguments = std::move(extra);
    made.hooks = std::move(hooks);
    return made;
}

} // namespace

TEST(CodexLaunch, BuildsNewAndResumedCommandLines) {
    CodexWorld world;
    world.installScript(QStringLiteral("codex"), QStringLiteral("codex"));
    const CodexProvider provider = world.provider();
    const QString folder = QStringLiteral("/work/my project");

    // Without embedding, hooks or extras the arguments are just the folder, which is given twice:
    // to Codex through "-C" and to the process as its working directory.
    const LaunchSpec plain = provider.launchSpecNewSession(folder, options(false));
    EXPECT_EQ(plain.executable, world.bin() + QStringLiteral("/codex"));
    EXPECT_EQ(plain.arguments, (QStringList{QStringLiteral("-C"), folder}));
    EXPECT_EQ(plain.workingDirectory, folder);
    EXPECT_EQ(plain.environment, (QMap<QString, QString>{{QStringLiteral("CODEX_HOME"), world.codexHome()}}));
    EXPECT_TRUE(plain.supportFiles.isEmpty());

    const HookDelivery hooks{QStringLiteral("/opt/corvane-hook"), QStringLiteral("/run/hook.sock")};
    // The order matters here: the subcommand and its thread come first, then the folder, what
    // embedding and hooks add, and last the caller's own arguments.
    const auto resumed = provider.launchSpecResuming(ProviderSessionID(threadA), folder,
                                                     options(true, {QStringLiteral("--x")}, hooks));
    ASSERT_TRUE(resumed);
    EXPECT_EQ(resumed->arguments,
              (QStringList{QStringLiteral("resume"), threadA, QStringLiteral("-C"), folder,
                           QStringLiteral("--no-daemon"), QStringLiteral("-c"),
                           CodexPrivate::hooksConfiguration(hooks), QStringLiteral("--x")}));

    // An empty CODEX_HOME is treated as none, so nothing is passed on. The provider is made anew
    // because the earlier one was built before this change.
    world.environment.insert(QStringLiteral("CODEX_HOME"), QString());
    EXPECT_TRUE(world.provider().launchSpecNewSession(folder, options(false)).environment.isEmpty());
}

TEST(CodexLaunch, EmbedsOnlyWhenThePersonChoseNoServiceOfTheirOwn) {
    EXPECT_FALSE(CodexPrivate::runsEmbedded(options(false)));
    EXPECT_TRUE(CodexPrivate::runsEmbedded(options(true)));
    EXPECT_TRUE(CodexPrivate::runsEmbedded(options(true, {QStringLiteral("--remote-ish")})));
    // The option stands second, after "-m", so the whole argument list has to be searched and not
    // just its start.
    for (const char* own : {"--no-daemon", "--remote", "--remote=ws://host:1"})
        EXPECT_FALSE(
            CodexPrivate::runsEmbedded(options(true, {QStringLiteral("-m"), QString::fromLatin1(own)})))
            << own;
}

TEST(CodexLaunch, WithoutCodexBothLaunchesRefuse) {
    CodexWorld world;
    // A usable codex is installed in the world as well, so the refusal shows that a missing
    // override is not replaced by a search of the PATH.
    world.executableOverride = world.bin() + QStringLiteral("/missing");
    world.installScript(QStringLiteral("codex"), QStringLiteral("codex"));
    const CodexProvider provider = world.provider();
    for (const bool resume : {false, true}) {
        try {
            if (resume)
                provider.launchSpecResuming(ProviderSessionID(threadA), QStringLiteral("/w"), options(false));
            else
                provider.launchSpecNewSession(QStringLiteral("/w"), options(false));
            // Reached only if the launch did not throw. It records the failure without leaving the
            // loop, so the other kind of launch is still tried.
            ADD_FAILURE() << "expected a refusal";
        } catch (const CorvaneError& error) {
            EXPECT_EQ(error.kind(), CorvaneError::Kind::providerNotInstalled);
            EXPECT_EQ(error.provider(), ProviderID::codex);
        }
    }
}

// Two layers of quoting are applied in turn: each word is put in single quotes for the shell, then
// the whole command is escaped as a TOML basic string. The same command is set for all three
// events.
TEST(CodexLaunch, HookConfigurationQuotesForTheShellAndEscapesForTOML) {
    EXPECT_EQ(CodexPrivate::hooksConfiguration({QStringLiteral("/a/hook"), QStringLiteral("/s.sock")}),
              QStringLiteral(
                  "hooks={ SessionStart = [{ hooks = [{ type = \"command\", command = \"'/a/hook' '/s.sock' "
                  "'codex'\" }] }], UserPromptSubmit = [{ hooks = [{ type = \"command\", command = "
                  "\"'/a/hook' '/s.sock' 'codex'\" }] }], Stop = [{ hooks = [{ type = \"command\", command "
                  "= \"'/a/hook' '/s.sock' 'codex'\" }] }] }"));
    // Bob's becomes Bob'\''s for the shell, since a single quote cannot stand inside single
    // quotes, and TOML then doubles the backslash to give Bob'\\''s. The C++ literal below doubles
    // each backslash once more.
    const QString quote =
        CodexPrivate::hooksConfiguration({QStringLiteral("/Apps/Bob's/corvane-hook"), QStringLiteral("/s")});
    EXPECT_TRUE(quote.contains(QStringLiteral("command = \"'/Apps/Bob'\\\\''s/corvane-hook' '/s' 'codex'\"")))
        << quote.toStdString();
    const QString odd =
        CodexPrivate::hooksConfiguration({QStringLiteral("/a\"b\\c"), QStringLiteral("/new\nline\x01")});
    EXPECT_TRUE(odd.contains(QStringLiteral("'/a\\\"b\\\\c' '/new\\nline\\u0001'"))) << odd.toStdString();
    // A TOML basic string may not contain a raw line break, so one left in would make the whole
    // configuration unreadable.
    EXPECT_FALSE(odd.contains(u'\n'));
    EXPECT_EQ(CodexPrivate::tomlEscaped(QStringLiteral("\t\x7f\r")), QStringLiteral("\\t\\u007f\\r"));
}
