/*
 * Checks how a provider's program is found and what its "--version" and "--help" runs tell about
 * it. Fake programs are installed in a temporary world, and a mode passed in the environment
 * chooses how they answer. probe() sets that mode and asks the Codex provider for its
 * availability, while a ProbingRunner notes the commands asked for and the runs that were stopped.
 * The path search and the version pattern are also tested directly, without starting a program.
 */
#include "CodexTestSupport.h"

#include "ClaudeLaunchTestSupport.h"
#include "CorvaneProviders/ExecutableProbe.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Every time-out cut short, so that a hanging program is given up quickly.
std::shared_ptr<ProbingRunner> shortRunner() {
    return std::make_shared<ProbingRunner>(std::chrono::seconds(1));
}

// Replaces the mode left by an earlier call, so one world can be probed several times in a row. An
// empty mode makes the fake program give its full answers.
ProviderAvailability probe(CodexWorld& world, const char* mode) {
    world.environment.insert(QStringLiteral("FAKE_CODEX_MODE"), QString::fromLatin1(mode));
    return runTask(world.provider().availability());
}

} // namespace

TEST(ExecutableProbe, FindsTheFirstRunnableProgramOnTheCapturedPath) {
    CodexWorld world;
    const QString a = world.home.filePath(QStringLiteral("a"));
    const QString b = world.home.filePath(QStringLiteral("b"));
    const QString c = world.home.filePath(QStringLiteral("c"));
    // Both decoys come before the real program: a search that looked just for the name would stop
    // at "a", and one that ruled out folders alone would stop at "b".
    QDir().mkpath(a + QStringLiteral("/codex"));             // a folder of that name
    writeFile(b + QStringLiteral("/codex"), "not runnable"); // a plain file of that name
    writeFile(c + QStringLiteral("/codex"), "#!/bin/sh\n");
    QFile::setPermissions(c + QStringLiteral("/codex"), QFile::ReadOwner | QFile::ExeOwner);
    // The doubled colon leaves an empty entry between "a" and "b", which the search has to get
    // past.
    world.environment.insert(QStringLiteral("PATH"), a + QStringLiteral("::") + b + u':' + c);
    EXPECT_EQ(ExecutableProbe::onPath(QStringLiteral("codex"), world.context()),
              c + QStringLiteral("/codex"));

    // An empty PATH and a missing one are separate cases; neither may find a program.
    world.environment.insert(QStringLiteral("PATH"), QString());
    EXPECT_FALSE(ExecutableProbe::onPath(QStringLiteral("codex"), world.context()));
    world.environment.remove(QStringLiteral("PATH"));
    EXPECT_FALSE(ExecutableProbe::resolve(QStringLiteral("codex"), world.context()));

    // The person's path replaces the search, also when it points nowhere.
    world.environment.insert(QStringLiteral("PATH"), c);
    // "c" on the PATH still holds a runnable codex, so a result here would mean that the search
    // had stepped in for the person's path.
    world.executableOverride = world.home.filePath(QStringLiteral("nowhere/codex"));
    EXPECT_FALSE(ExecutableProbe::resolve(QStringLiteral("codex"), world.context()));
    // The very file the search passed over as not runnable. A path set by the person is taken as
    // it stands, without that test.
    world.executableOverride = b + QStringLiteral("/codex");
    EXPECT_EQ(ExecutableProbe::resolve(QStringLiteral("codex"), world.context()), world.executableOverride);
}

TEST(ExecutableProbe, ReadsVersionAndCapabilitiesFromBothRuns) {
    CodexWorld world;
    world.installScript(QStringLiteral("codex"), QStringLiteral("codex"));
    auto runner = shortRunner();
    world.runner = runner;
    // These two hold for the provider whatever the program prints; the "plain-help" run below
    // still reports them.
    const ProviderCapabilities asserted{ProviderCapabilities::providerTitles,
                                        ProviderCapabilities::descriptorIdentity};

    // An empty reason text in the message means that the provider gave none.
    const ProviderAvailability full = probe(world, "");
    ASSERT_TRUE(full.isInstalled()) << full.reason().value_or(QString()).toStdString();
    EXPECT_EQ(full.executable(), world.bin() + QStringLiteral("/codex"));
    EXPECT_EQ(full.version(), QStringLiteral("0.46.0-alpha.2+b7"));
    const ProviderCapabilities probed{ProviderCapabilities::resume, ProviderCapabilities::perLaunchHooks,
                                      ProviderCapabilities::embeddedSession};
    EXPECT_EQ(full.capabilities(), asserted | probed);
    // One probe makes exactly two runs, and the version run is recorded first.
    ASSERT_EQ(runner->asked.size(), 2);
    EXPECT_EQ(runner->asked[0].arguments, QStringList{QStringLiteral("--version")});
    EXPECT_EQ(runner->asked[1].arguments, QStringList{QStringLiteral("--help")});
    // The recorded value is what the probe asked for, 20 seconds, and not the one second to which
    // the runner shortens the wait.
    EXPECT_EQ(runner->asked[0].timeout, std::chrono::seconds(20));
    EXPECT_EQ(runner->asked[0].environment, world.environment);
    EXPECT_TRUE(runner->asked[0].inheritsEnvironment);

    EXPECT_EQ(probe(world, "plain-help").capabilities(), asserted);
    // Help printed on the error stream is read as well, though in this mode it proves just one of
    // the three probed capabilities.
    EXPECT_EQ(probe(world, "stderr-help").capabilities(), asserted | ProviderCapabilities::embeddedSession);
    // An output without a version number leaves the version empty rather than failing the probe.
    EXPECT_EQ(probe(world, "no-version").version(), std::nullopt);
}

TEST(ExecutableProbe, ReportsFailingAndSilentRuns) {
    CodexWorld world;
    world.installScript(QStringLiteral("codex"), QStringLiteral("codex"));
    world.runner = shortRunner();
    // The reason is put together from the command, its exit code and what it printed; a run that
    // printed nothing gets "no output" in place of the text.
    EXPECT_EQ(probe(world, "version-fails").reason(),
              QStringLiteral("codex --version exited 1: codex: cannot read config"));
    EXPECT_EQ(probe(world, "silent-fails").reason(), QStringLiteral("codex --version exited 3: no output"));
    EXPECT_EQ(probe(world, "help-fails").reason(), QStringLiteral("codex --help exited 2: unknown option"));
    // This run never ends by itself, so the wording depends on the runner's shortened time-out and
    // not on an exit code.
    EXPECT_EQ(probe(world, "help-hangs").reason(), QStringLiteral("codex --help did not answer"));

    // With no file at the path there is nothing to run, so the kind is notInstalled instead of a
    // reason from a failed run.
    world.executableOverride = world.bin() + QStringLiteral("/absent");
    EXPECT_EQ(probe(world, "").kind(), ProviderAvailability::Kind::notInstalled);
}

// A program whose one run fails at once is not kept waiting for the other one's time-out: the runs
// keep their full time-outs here, and the failure stops the hanging run through its token.
TEST(ExecutableProbe, AFailingRunStopsTheOtherOne) {
    struct Case {
        const char* mode;
        QString reason;
        QString stopped;
    };
    // The failure comes from either side in turn. Code that waited for one particular run before
    // looking at the other would pass one case and hang on in the other.
    for (const Case& c :
         {Case{"version-fails-help-hangs",
               QStringLiteral("codex --version exited 1: codex: cannot read config"),
               QStringLiteral("--help")},
          Case{"version-hangs-help-fails", QStringLiteral("codex --help exited 2: unknown option"),
               QStringLiteral("--version")}}) {
        SCOPED_TRACE(c.mode);
        CodexWorld world;
        world.installScript(QStringLiteral("codex"), QStringLiteral("codex"));
        auto runner = std::make_shared<ProbingRunner>();
        world.runner = runner;
        EXPECT_EQ(probe(world, c.mode).reason(), c.reason);
        // Exactly one entry: the hanging run was stopped, and the failing one ended without being
        // stopped.
        EXPECT_EQ(runner->stopped, QStringList{c.stopped});
    }
}

// Claude Code's marker table: each capability is proven by its own text in "--help".
TEST(ExecutableProbe, ClaudeCodeCapabilitiesComeFromItsHelpText) {
    const ProviderCapabilities always{ProviderCapabilities::providerTitles};
    // The older help text proves these two alone, so a capability added to this set by mistake
    // would show up in the "old" round.
    const ProviderCapabilities old =
        always | ProviderCapabilities::resume | ProviderCapabilities::perLaunchHooks;
    const ProviderCapabilities current =
        old | ProviderCapabilities::presetSessionID | ProviderCapabilities::remoteControl |
        ProviderCapabilities::chromeSwitch | ProviderCapabilities::denyUnapproved;
    for (const auto& [mode, expected] : {std::pair{"current", current}, std::pair{"old", old}}) {
        SCOPED_TRACE(mode);
        ClaudeLaunchWorld world;
        world.installClaude(readFixture(QStringLiteral("claude/launch/fake-claude-probe.sh")));
        world.environment.insert(QStringLiteral("FAKE_CLAUDE_MODE"), QString::fromLatin1(mode));
        ProviderContext context = world.context();
        // The runner is replaced in the local copy before the provider is built from it; the
        // world's own context stays as it was.
        context.commandRunner = shortRunner();
        const ProviderAvailability availability = runTask(ClaudeCodeProvider(context).availability());
        ASSERT_TRUE(availability.isInstalled()) << availability.reason().value_or(QString()).toStdString();
        EXPECT_EQ(availability.version(), QStringLiteral("2.0.14"));
        EXPECT_EQ(availability.capabilities(), expected);
    }
}

TEST(ExecutableProbe, VersionPattern) {
    // The text after the space is not part of the version.
    EXPECT_EQ(ExecutableProbe::version(QStringLiteral("tool 1.2.3 (build 7)")), QStringLiteral("1.2.3"));
    // A leading "v" is dropped, while the pre-release and build parts stay.
    EXPECT_EQ(ExecutableProbe::version(QStringLiteral("v10.4.2-rc.1+b7")), QStringLiteral("10.4.2-rc.1+b7"));
    // A single number is not enough: "12" lacks the dotted parts.
    EXPECT_EQ(ExecutableProbe::version(QStringLiteral("version 12")), std::nullopt);
}
