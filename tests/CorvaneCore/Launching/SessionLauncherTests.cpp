// The launcher's settings, availability cache, agent updates and lifetime; the reserved hook services.
#include "CorvaneCore/Launching/HookListener.h"
#include "CorvaneCore/Launching/LauncherTestSupport.h"
#include "CorvaneCore/Launching/StateEngine.h"

namespace corvane::test::launcher {
namespace {

using Settings = SessionLauncher::LaunchSettings;

// Settings that give codex one argument and say nothing of other providers, so two of them are
// equal exactly when their arguments are.
Settings extra(const QString& argument) { return Settings{{{ProviderID::codex, {argument}}}}; }

// A delivery replaces the kept settings when it is the first or when its revision is higher. After
// revision 3 comes 2, so "three" stays; after 1 comes 5, so "five" takes over.
TEST_F(LauncherTest, SettingsOfTheHighestRevisionWin) {
    struct Case {
        const char* name;
        QList<std::pair<QString, qint64>> deliveries;
        QString kept;
    };
    const QList<Case> cases{
        {"a later, lower revision is ignored", {{"three", 3}, {"two", 2}}, "three"},
        {"an equal revision keeps the first", {{"first", 2}, {"second", 2}}, "first"},
        {"the first delivery applies even when negative", {{"negative", -7}}, "negative"},
        {"a higher revision replaces", {{"one", 1}, {"five", 5}}, "five"},
    };
    for (const Case& c : cases) {
        // The revision applied last is part of the launcher's state, so each case needs a launcher
        // of its own: after a case that ended at revision 3, a delivery at -7 would count as an
        // older one.
        SessionLauncher fresh(services());
        for (const auto& [argument, revision] : c.deliveries) fresh.update(extra(argument), revision);
        EXPECT_EQ(fresh.settings(), extra(c.kept)) << c.name;
    }
}

TEST_F(LauncherTest, AvailabilityIsProbedOnceUntilForgotten) {
    makeLauncher();
    const auto local = ProviderInstance::local(ProviderID::claudeCode);
    const ProviderAvailability first = runTask(launcher->availability(local));
    EXPECT_TRUE(first.isInstalled());
    // The cached answer is given whole, every time.
    EXPECT_EQ(runTask(launcher->availability(local)), first);
    EXPECT_EQ(runTask(launcher->availability(local)), first);
    EXPECT_EQ(*claude->probes, 1);

    launcher->forgetAvailability(local);
    runTask(launcher->availability(local));
    EXPECT_EQ(*claude->probes, 2);

    // Codex gets its first probe here, so that forgetting without an argument has two answers to
    // drop. Both are then probed once more: Claude goes from 2 to 3, codex from 1 to 2.
    runTask(launcher->availability(ProviderInstance::local(ProviderID::codex)));
    launcher->forgetAvailability();
    runTask(launcher->availability(local));
    runTask(launcher->availability(ProviderInstance::local(ProviderID::codex)));
    EXPECT_EQ(*claude->probes, 3);
    EXPECT_EQ(*codex->probes, 2);
}

TEST_F(LauncherTest, AnInstanceRemovedFromTheRegistryLosesItsAnswer) {
    makeLauncher();
    const auto local = ProviderInstance::local(ProviderID::codex);
    runTask(launcher->availability(local));
    registry->remove(local);
    // The removal may reach the launcher only after some turns of the event loop, so the question
    // is repeated until the answer changes. The count stays at 1 meanwhile: an unregistered
    // instance is answered without a probe.
    ASSERT_TRUE(runUntil([&] { return runTask(launcher->availability(local)).kind() ==
                                      ProviderAvailability::Kind::notInstalled; }));
    EXPECT_EQ(*codex->probes, 1);

    // Unregistered answers are not cached: once it is back, it is probed again.
    registry->add(local, codex, ports());
    EXPECT_TRUE(runTask(launcher->availability(local)).isInstalled());
    EXPECT_EQ(*codex->probes, 2);
}

TEST_F(LauncherTest, AProbeWhoseEntryWasReplacedMeanwhileIsAnsweredButNotKept) {
    makeLauncher();
    const auto local = ProviderInstance::local(ProviderID::claudeCode);
    auto release = claude->holdProbes();
    auto asking = launcher->availability(local);
    // The probe must have begun before the entry is replaced; otherwise it would belong to the new
    // entry and its answer could rightly be kept.
    ASSERT_TRUE(runUntil([&] { return *claude->probes == 1; }));
    registry->add(local, claude, ports()); // a new generation of the same instance
    release.send(true);
    EXPECT_TRUE(runTask(std::move(asking)).isInstalled());

    // Sent ahead for the probe that the next question is expected to start, since runTask returns
    // only once the question is answered.
    release.send(true);
    runTask(launcher->availability(local));
    // A count of 2 shows that the first answer went to its asker but not into the cache.
    EXPECT_EQ(*claude->probes, 2);
}

TEST_F(LauncherTest, ClaudeCodeIsNeverUpdated) {
    makeLauncher();
    const auto runner = std::make_shared<RecordingRunner>();
    auto given = services();
    given.commandRunner = runner;
    SessionLauncher withRecorder(given);
    try {
        runTask(withRecorder.updateInstallation(ProviderID::claudeCode));
        FAIL() << "updated";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::updateRefused);
        EXPECT_EQ(error.reason(), QStringLiteral("Corvane does not update Claude Code."));
    }
    // The refusal comes before any command is handed to the runner.
    EXPECT_TRUE(runner->arguments.isEmpty());
}

TEST_F(LauncherTest, ARefusedUpdateKeepsTheCacheAndPassesTheReason) {
    makeLauncher();
    const auto local = ProviderInstance::local(ProviderID::codex);
    runTask(launcher->availability(local));
    *codex->update = InstallationUpdate::refused(QStringLiteral("npm is not on the login shell's path."));
    const auto refused = launching::expectThrows([&] { runTask(launcher->updateInstallation(ProviderID::codex)); });
    EXPECT_EQ(refused.kind, CorvaneError::Kind::updateRefused);
    runTask(launcher->availability(local));
    // Still 1: a refusal changed nothing on the computer, so the cached answer stays good.
    EXPECT_EQ(*codex->probes, 1);
}

// The update commands run through the real runner and /bin/sh.
TEST_F(LauncherTest, UpdateCommandsReadLikeATerminalTranscript) {
    makeLauncher();
    const QString script = QStringLiteral("printf 'out'; printf 'err' >&2; exit 1");
    // The command is shown as its file name and its arguments joined by spaces: /bin/sh with "-c"
    // reads as "sh -c ", with no quotes around the script.
    const QString text = QStringLiteral("sh -c ") + script;
    *codex->update = InstallationUpdate::run(Command{.executable = QStringLiteral("/bin/sh"),
                                                     .arguments = {QStringLiteral("-c"), script},
                                                     .timeout = std::chrono::seconds(20)});
    try {
        runTask(launcher->updateInstallation(ProviderID::codex));
        FAIL() << "succeeded";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::updateFailed);
        // The transcript is a "$ " line with the command, then what both streams wrote, then how
        // it ended. The output "outerr" has no line feed of its own, so one stands before the
        // closing sentence.
        EXPECT_EQ(error.underlying(), QStringLiteral("$ ") + text + QStringLiteral("\nouterr\n") + text +
                                          QStringLiteral(" exited with code 1."));
    }

    const QString fine = QStringLiteral("echo updated to 0.9; echo warned >&2");
    *codex->update = InstallationUpdate::run(Command{.executable = QStringLiteral("/bin/sh"),
                                                     .arguments = {QStringLiteral("-c"), fine},
                                                     .timeout = std::chrono::seconds(20)});
    const auto report = runTask(launcher->updateInstallation(ProviderID::codex));
    // On success the command and its output come back apart, without a "$ " line, and the line
    // feeds from echo are kept as they are.
    EXPECT_EQ(report, (SessionLauncher::InstallationUpdateReport{QStringLiteral("sh -c ") + fine,
                                                                 QStringLiteral("updated to 0.9\nwarned\n")}));

    *codex->update = InstallationUpdate::run(Command{.executable = QStringLiteral("/nonexistent/npm"),
                                                     .arguments = {QStringLiteral("install")},
                                                     .timeout = std::chrono::seconds(20)});
    try {
        runTask(launcher->updateInstallation(ProviderID::codex));
        FAIL() << "succeeded";
    } catch (const CorvaneError& error) {
        EXPECT_EQ(error.kind(), CorvaneError::Kind::updateFailed);
        // A program that cannot be started has no exit code to tell. Only the beginning is
        // compared, as the reason after the colon may vary.
        EXPECT_TRUE(error.underlying()->startsWith(QStringLiteral("$ npm install\nnpm install did not finish: ")))
            << error.underlying()->toStdString();
    }
}

TEST_F(LauncherTest, AnUpdateForgetsOnlyThisComputersAnswer) {
    registerOtherComputer();
    makeLauncher();
    const auto local = ProviderInstance::local(ProviderID::codex);
    const ProviderInstance remote{otherComputer, ProviderID::codex};
    runTask(launcher->availability(local));
    runTask(launcher->availability(remote));
    *codex->update = InstallationUpdate::run(
        Command{.executable = QStringLiteral("/bin/true"), .timeout = std::chrono::seconds(20)});
    EXPECT_EQ(runTask(launcher->updateInstallation(ProviderID::codex)).command, QStringLiteral("true"));

    runTask(launcher->availability(local));
    runTask(launcher->availability(remote));
    // The update ran on this computer, so only its answer went stale: it is probed again, from 1
    // to 2, while the other computer's count stays at 1.
    EXPECT_EQ(*codex->probes, 2);
    EXPECT_EQ(*remoteCodex->probes, 1);
}

TEST_F(LauncherTest, ALauncherDestroyedWhileItsProbeWaitsIsNotTouched) {
    makeLauncher();
    auto release = claude->holdProbes();
    auto asking = launcher->availability(ProviderInstance::local(ProviderID::claudeCode));
    ASSERT_TRUE(runUntil([&] { return *claude->probes == 1; }));
    // The question is still suspended in its probe here. Once the launcher is gone there is no
    // cache to write to, and the asker gets a CancellationError in place of an answer.
    launcher.reset();
    release.send(true);
    EXPECT_THROW(runTask(std::move(asking)), CancellationError);
    // The registry's follower ends at the next change without touching the launcher.
    registry->remove(ProviderInstance::local(ProviderID::codex));
    // The condition never holds, so this just runs the event loop for 20 ms, in which the follower
    // can wake and end.
    runUntil([] { return false; }, std::chrono::milliseconds(20));
}

TEST_F(LauncherTest, TheHookServicesAreBuiltAndNothingListens) {
    // The engine is given a plain pointer to the listener, so the listener is declared first and
    // destroyed after it.
    HookListener hooks(configuration.hookSocketURL(), registry);
    StateEngine engine(registry, manager.get(), &hooks, store, table, clock);
    EXPECT_EQ(hooks.socketURL(), configuration.hookSocketURL());
    EXPECT_EQ(engine.hooks(), &hooks);
    EXPECT_EQ(engine.store(), store);
    makeLauncher();
    runTask(launcher->startSession(work.path(), ProviderInstance::local(ProviderID::claudeCode)));
    runUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_FALSE(QFileInfo::exists(configuration.hookSocketURL()));
}

} // namespace
} // namespace corvane::test::launcher
