#include "CorvaneCore/Console/ConsoleLauncher.h"

#include "CorvaneCore/Indexer/ProviderRegistry.h"
#include "CorvaneCore/Processes/LaunchTestSupport.h"
#include "support/MinimalProvider.h"

#include <QRegularExpression>

#include <sys/stat.h>

namespace corvane::test::launching {
namespace {

mode_t launcherModeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// Claude Code's adapter as far as the console needs it: notes each request and answers as told.
class ConsoleProvider final : public MinimalProvider {
public:
    ConsoleProvider()
        : MinimalProvider(ProviderID::claudeCode) {}

    std::function<std::optional<LaunchSpec>(const QString&)> answer;
    mutable QList<QPair<QString, ConsoleLaunchOptions>> asked;

    std::optional<LaunchSpec> consoleLaunchSpec(const QString& folder,
                                                const ConsoleLaunchOptions& options) const override {
        asked.append({folder, options});
        return answer(folder);
    }
};

const ProviderCapabilities installedCapabilities{ProviderCapabilities::remoteControl, ProviderCapabilities::resume};

class LaunchingConsoles : public Launching {
protected:
    void makeLauncher(bool withTmux = true, bool withClaude = true) {
        makeManager(withTmux);
        QList<std::shared_ptr<const SessionProvider>> providers;
        if (withClaude) providers.append(provider);
        registry = std::make_unique<ProviderRegistry>(providers, ProviderRegistry::MachinePorts{});
        launcher.emplace(registry.get(), manager.get(), configuration);
    }

    ConsoleLaunchOptions options() const {
        return {.helper = QStringLiteral("/opt/corvane/corvane-hook"),
                .socket = QStringLiteral("/run/console.sock"),
                .name = QStringLiteral("Corvane console"),
                .resuming = std::nullopt,
                .capabilities = ProviderCapabilities::perLaunchHooks};
    }

    void TearDown() override {
        launcher.reset();
        registry.reset();
        Launching::TearDown();
    }

    std::shared_ptr<ConsoleProvider> provider = std::make_shared<ConsoleProvider>();
    std::unique_ptr<ProviderRegistry> registry;
    std::optional<ConsoleLauncher> launcher;
};

TEST_F(LaunchingConsoles, StartsClaudeCodeWithAFreshTokenInItsEnvironmentAndItsFolder) {
    makeLauncher();
    int started = 0;
    provider->answer = [&](const QString&) {
        return agent({QStringLiteral("environment"), scratch.filePath(QString::number(started++)), QStringLiteral("wait")});
    };
    const auto first = runTask(launcher->launch(options(), ProviderAvailability::installed(
                                                               QStringLiteral("/usr/bin/claude"), std::nullopt,
                                                               installedCapabilities)));
    const auto second = runTask(launcher->launch(options(), ProviderAvailability::installed(
                                                                QStringLiteral("/usr/bin/claude"), std::nullopt,
                                                                installedCapabilities)));

    EXPECT_EQ(launcher->folder, configuration.supportDirectory() + QStringLiteral("/console"));
    EXPECT_EQ(launcherModeOf(launcher->folder), 0700u);
    ASSERT_EQ(provider->asked.size(), 2);
    EXPECT_EQ(provider->asked[0].first, launcher->folder);
    // The installed program's capabilities replace the options' own; the rest passes unchanged.
    ConsoleLaunchOptions expected = options();
    expected.capabilities = installedCapabilities;
    EXPECT_EQ(provider->asked[0].second, expected);

    const QRegularExpression tokenForm(QStringLiteral("^[0-9a-f]{64}$"));
    EXPECT_NE(first.token, second.token);
    EXPECT_NE(first.execution.id, second.execution.id);
    int index = 0;
    for (const auto& launch : {first, second}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(tokenForm.match(launch.token).hasMatch()) << launch.token.toStdString();
        EXPECT_EQ(launch.execution.role, ExecutionRole::console);
        EXPECT_EQ(launch.execution.provider, ProviderID::claudeCode);
        const auto seen = parseEnvironment(waitForFile(scratch.filePath(QString::number(index++))));
        EXPECT_EQ(seen.value(QStringLiteral("CORVANE_CONSOLE_TOKEN")), launch.token);
        EXPECT_EQ(seen.value(QStringLiteral("CORVANE_EXECUTION_ID")), launch.execution.id.description());
        const QString tokenFile = manager->consoleTokenFile(launch.execution.id);
        EXPECT_EQ(launcherModeOf(tokenFile), 0600u);
        EXPECT_EQ(waitForFile(tokenFile), launch.token.toUtf8());
        EXPECT_EQ(runTask(manager->consoleToken(launch.execution.id)), launch.token);
    }
}

TEST_F(LaunchingConsoles, ALaunchOutlivesItsLauncher) {
    makeLauncher();
    provider->answer = [&](const QString&) { return agent({QStringLiteral("wait")}); };
    auto launching = launcher->launch(options(), ProviderAvailability::installed(QStringLiteral("/usr/bin/claude"),
                                                                                 std::nullopt, installedCapabilities));
    launcher.reset();
    const auto launched = runTask(std::move(launching));
    EXPECT_EQ(runTask(manager->consoleToken(launched.execution.id)), launched.token);
}

TEST_F(LaunchingConsoles, RefusesWhatCannotHostTheConsole) {
    const QString needs = QStringLiteral("Needs Claude Code with Remote Control");
    const auto installed = [](ProviderCapabilities capabilities) {
        return ProviderAvailability::installed(QStringLiteral("/usr/bin/claude"), QStringLiteral("2.1"), capabilities);
    };
    struct Case {
        const char* name;
        ProviderAvailability availability;
        bool withClaude;
        bool givesSpec;
        Refusal refusal;
        bool providerAsked;
    };
    const Case cases[] = {
        {"unusable", ProviderAvailability::unusable(QStringLiteral("Claude Code 1.0 is too old.")), true, true,
         refusal(CorvaneError::providerUnusable(ProviderID::claudeCode, QStringLiteral("Claude Code 1.0 is too old."))),
         false},
        {"not installed", ProviderAvailability::notInstalled(), true, true,
         refusal(CorvaneError::providerNotInstalled(ProviderID::claudeCode)), false},
        {"without remote control", installed(ProviderCapabilities::resume), true, true,
         refusal(CorvaneError::providerUnusable(ProviderID::claudeCode, needs)), false},
        {"no Claude Code registered", installed(installedCapabilities), false, true,
         refusal(CorvaneError::providerUnusable(ProviderID::claudeCode, needs)), false},
        {"no console launch command", installed(installedCapabilities), true, false,
         refusal(CorvaneError::providerUnusable(ProviderID::claudeCode, needs)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        provider = std::make_shared<ConsoleProvider>();
        provider->answer = [&](const QString&) -> std::optional<LaunchSpec> {
            if (!c.givesSpec) return std::nullopt;
            return agent({QStringLiteral("wait")});
        };
        makeLauncher(true, c.withClaude);
        EXPECT_EQ(expectThrows([&] { runTask(launcher->launch(options(), c.availability)); }), c.refusal);
        EXPECT_EQ(!provider->asked.isEmpty(), c.providerAsked);
        EXPECT_FALSE(QFileInfo::exists(launcher->folder)) << "refused before the folder is made";
        EXPECT_TRUE(manager->entries().empty());
    }
}

TEST_F(LaunchingConsoles, WhatTheProviderThrowsPassesThrough) {
    provider->answer = [](const QString&) -> std::optional<LaunchSpec> {
        throw CorvaneError::providerDataUnreadable(ProviderID::claudeCode, std::nullopt, QStringLiteral("bad settings"));
    };
    makeLauncher();
    EXPECT_EQ(expectThrows([&] {
                  runTask(launcher->launch(options(), ProviderAvailability::installed(
                                                          QStringLiteral("/usr/bin/claude"), std::nullopt,
                                                          installedCapabilities)));
              }),
              refusal(CorvaneError::providerDataUnreadable(ProviderID::claudeCode, std::nullopt,
                                                           QStringLiteral("bad settings"))));
}

TEST_F(LaunchingConsoles, WithoutItsOwnTmuxFailsAfterMakingTheFolderAndStartsNothing) {
    provider->answer = [&](const QString&) { return agent({QStringLiteral("wait")}); };
    makeLauncher(false);
    EXPECT_EQ(expectThrows([&] {
                  runTask(launcher->launch(options(), ProviderAvailability::installed(
                                                          QStringLiteral("/usr/bin/claude"), std::nullopt,
                                                          installedCapabilities)));
              }),
              refusal(CorvaneError::launchFailed(ProviderID::claudeCode,
                                                 QStringLiteral("the Claude app's console needs Corvane's own tmux"))));
    EXPECT_TRUE(QFileInfo(launcher->folder).isDir());
    EXPECT_TRUE(manager->entries().empty());
    EXPECT_TRUE(QDir(configuration.launchSupportDirectory()).isEmpty()) << "no token file";
}

TEST_F(LaunchingConsoles, AFolderThatCannotBeMadeFailsTheLaunch) {
    makeLauncher();
    const QString blocker = scratch.filePath(QStringLiteral("file"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const Refusal refused = expectThrows([&] { ConsoleLauncher::makeFolder(blocker + QStringLiteral("/console"), ProviderID::claudeCode); });
    EXPECT_EQ(refused.kind, CorvaneError::Kind::launchFailed);
    EXPECT_TRUE(refused.text.startsWith(QStringLiteral("the console's folder: "))) << refused.text.toStdString();
    // An existing folder is no error.
    ConsoleLauncher::makeFolder(scratch.path(), ProviderID::claudeCode);
}

} // namespace
} // namespace corvane::test::launching
