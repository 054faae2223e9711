// The launcher over the real adapters, with fake `claude` and `codex` programs on the adapters' path and
// the sessions held in a private tmux server.
#include "ClaudeLaunchTestSupport.h"
#include "CodexTestSupport.h"

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Launching/SessionLauncher.h"
#include "CorvaneCore/Processes/LaunchTestSupport.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneProviders/Codex/CodexProvider.h"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// Each test gets a process manager, two adapters, a registry and a launcher that share one clock
// and one command runner. The fake programs write their arguments into the work folder, so a test
// can compare what the launcher reports with what the agent was really started with.
class LauncherAgents : public launching::Launching {
protected:
    // The order matters: the base makes the first manager, whose tmux server is taken over before
    // that manager is replaced. The fake programs and the Codex search path are in place before
    // the adapter contexts are built, and the launcher comes last because it takes the registry,
    // manager and store.
    void SetUp() override {
        makeManager(true);
        // The same server, with a helper program, so that Claude Code gets its hook settings.
        const auto server = manager->tmux();
        configuration = CoreConfiguration::standard(support.path(), QStringLiteral("/opt/corvane/corvane-hook"));
        manager = std::make_unique<ProcessManager>(clock, launching::loginEnvironment(captured), configuration, server);
        install(claudeWorld.claude(), QStringLiteral("agents/claude"));
        codexWorld.environment.insert(QStringLiteral("PATH"), codexWorld.bin());
        install(codexWorld.bin() + QStringLiteral("/codex"), QStringLiteral("agents/codex"));
        auto claudeContext = claudeWorld.context();
        // Both adapters and the launcher then run their commands through the same runner.
        claudeContext.commandRunner = codexWorld.runner;
        store = std::make_shared<SQLiteSessionStore>(runTask(CorvaneDatabase::open(support.filePath("index.sqlite"))),
                                                     clock);
        registry = std::make_shared<ProviderRegistry>(
            QList<std::shared_ptr<const SessionProvider>>{std::make_shared<ClaudeCodeProvider>(claudeContext),
                                                          std::make_shared<CodexProvider>(codexWorld.context())},
            ProviderRegistry::MachinePorts{.processInspector = std::make_shared<SystemProcessInspector>()});
        // The launcher gets the manager as a plain pointer and does not own it. The pass request
        // does nothing here, so the tests look at what the launcher itself returns and not at an
        // indexed session.
        launcher = std::make_unique<SessionLauncher>(SessionLauncher::Services{
            .registry = registry,
            .processes = manager.get(),
            .requestPass = [](const SessionKey&) {},
            .store = store,
            .fileSystem = std::make_shared<SystemFileSystem>(),
            .clock = clock,
            .inspector = std::make_shared<SystemProcessInspector>(),
            .commandRunner = codexWorld.runner,
        });
    }

    // The launcher goes first, since it holds a plain pointer to the manager that the base fixture
    // looks after.
    void TearDown() override {
        launcher.reset();
        registry.reset();
        launching::Launching::TearDown();
    }

    // Writing to a path that already holds a program replaces it, which is how a test swaps one
    // agent for another. Without the owner's execute bit the file could not be started.
    static void install(const QString& target, const QString& fixture) {
        writeFile(target, readFixture(fixture));
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The arguments the fake agent noted in the work folder.
    QStringList launchedWith(const QString& agent) const {
        // The agent starts in its own process, so its note may not be there yet and has to be
        // waited for. It holds one argument per line, and an empty argument would be dropped by
        // the split. The note stays in the folder, so a second launch of the same agent needs the
        // old one removed first.
        const QByteArray noted = waitForFile(work.filePath(QStringLiteral("launched-") + agent));
        return QString::fromUtf8(noted).split(u'\n', Qt::SkipEmptyParts);
    }

    ClaudeLaunchWorld claudeWorld;
    CodexWorld codexWorld;
    std::shared_ptr<SQLiteSessionStore> store;
    std::shared_ptr<ProviderRegistry> registry;
    std::unique_ptr<SessionLauncher> launcher;
};

TEST_F(LauncherAgents, ClaudeCodeStartsUnderItsPresetIdentifierWithTheNewestExtraArguments) {
    // The number after the arguments is their revision. Revision 2 arrives before revision 1, so
    // the later call carries older arguments and must not displace "opus".
    launcher->update({{{ProviderID::claudeCode, {QStringLiteral("--model"), QStringLiteral("opus")}}}}, 2);
    launcher->update({{{ProviderID::claudeCode, {QStringLiteral("--model"), QStringLiteral("haiku")}}}}, 1);
    const auto launched =
        runTask(launcher->startSession(work.path(), ProviderInstance::local(ProviderID::claudeCode)));
    ASSERT_TRUE(launched.isIdentified());
    const QStringList arguments = launchedWith(QStringLiteral("claude"));
    const qsizetype preset = arguments.indexOf(QStringLiteral("--session-id"));
    // A missing flag gives -1, and the value after it would then be read from position 0, so the
    // test stops here.
    ASSERT_GE(preset, 0) << arguments.join(u' ').toStdString();
    EXPECT_EQ(QStringLiteral("claude:") + arguments.value(preset + 1), launched.session.rawValue());
    EXPECT_TRUE(arguments.contains(QStringLiteral("--settings")));
    const qsizetype model = arguments.indexOf(QStringLiteral("--model"));
    EXPECT_EQ(arguments.value(model + 1), QStringLiteral("opus"));
    EXPECT_EQ(launched.execution.workingDirectory, work.path());
}

TEST_F(LauncherAgents, CodexStartsUnderAProvisionalKeyAndResumesItsConversation) {
    const auto launched = runTask(launcher->startSession(work.path(), ProviderInstance::local(ProviderID::codex)));
    EXPECT_FALSE(launched.isIdentified());
    // Codex was given no identifier in advance, so the key is built from the execution's own id
    // until the conversation is known.
    EXPECT_EQ(launched.session.rawValue(), QStringLiteral("launch:") + launched.execution.id.description());
    launchedWith(QStringLiteral("codex"));
    // The note of the first start would otherwise satisfy the next wait at once, and the resume
    // arguments would never be looked at.
    QFile::remove(work.filePath(QStringLiteral("launched-codex")));

    const QString conversation = QStringLiteral("019a0b7e-1111-7222-8333-444455556666");
    // The key carries the provider prefix "codex:", while the command line must get the bare
    // conversation identifier after "resume".
    const SessionSummary stored({.key = *SessionKey::fromRaw(QStringLiteral("codex:") + conversation),
                                 .provider = ProviderID::codex,
                                 .workingDirectory = work.path()});
    const auto resumed = runTask(launcher->resume(stored, std::nullopt, SessionLauncher::RemoteControlPolicy::claim));
    EXPECT_TRUE(resumed.isIdentified());
    const QStringList arguments = launchedWith(QStringLiteral("codex"));
    const qsizetype resume = arguments.indexOf(QStringLiteral("resume"));
    ASSERT_GE(resume, 0) << arguments.join(u' ').toStdString();
    EXPECT_EQ(arguments.value(resume + 1), conversation);
}

TEST_F(LauncherAgents, AReplacedClaudeIsProbedOnlyAfterItsAnswerIsForgotten) {
    const auto instance = ProviderInstance::local(ProviderID::claudeCode);
    EXPECT_TRUE(runTask(launcher->availability(instance))
                    .capabilities()
                    .contains(ProviderCapabilities::presetSessionID));
    // Another program now answers as claude: it offers no preset identifier.
    install(claudeWorld.claude(), QStringLiteral("agents/codex"));
    // The earlier answer is kept, so the swapped program still counts as offering preset
    // identifiers.
    EXPECT_TRUE(runTask(launcher->availability(instance)).capabilities().contains(ProviderCapabilities::presetSessionID));

    launcher->forgetAvailability(instance);
    const auto probed = runTask(launcher->availability(instance));
    EXPECT_FALSE(probed.capabilities().contains(ProviderCapabilities::presetSessionID));
    // The start follows the new answer too: with no preset offered, the session comes back
    // unidentified.
    const auto launched = runTask(launcher->startSession(work.path(), instance));
    EXPECT_FALSE(launched.isIdentified());
}

} // namespace
} // namespace corvane::test
