// Agent updates through the real runner and launcher: a fixture npm updates a fixture Codex.
#include "SettingsTestSupport.h"

#include "CorvaneProviders/Codex/CodexInstallation.h"

namespace corvane::test::settings {
namespace {

// The command as the details show it, ahead of the output of npm, so the expected details are
// built by appending to it.
const QString npmRun = QStringLiteral("$ npm install -g @openai/codex@latest\n");

// Lets the event loop run until the Codex update is over, for at most 30 seconds. On a timeout the
// expectation fails, but the status is still returned, so the caller's checks run on an unfinished
// one.
InstallationUpdateModel::Status finished(SettingsWorld& world) {
    EXPECT_TRUE(runUntil([&] { return !world.updates->status(ProviderID::codex).isRunning; },
                         std::chrono::seconds(30)));
    return world.updates->status(ProviderID::codex);
}

// The message comes from comparing the version probed before the update with the one probed after
// it, not from the output of npm, which is the same in each case.
TEST(InstallationUpdateModel, EndsInTheMessageOfWhatTheProbeSaysAfterwards) {
    struct Case {
        const char* name;
        // An empty string stands for a program that reports no version, and "broken" for one that
        // does not start.
        QString before;
        QString after;
        QString message;
    };
    const QList<Case> cases{
        {"a new version", "1.0.1", "1.0.2",
         "Codex was updated from 1.0.1 to 1.0.2. Sessions already running keep 1.0.1 until Restart Process."},
        {"the same version", "1.0.2", "1.0.2", "Codex 1.0.2 is already the latest version."},
        {"no version before", "", "1.0.2", "Codex 1.0.2 is installed."},
        {"no version after", "1.0.1", "", "Codex was updated, but it did not say which version it is now."},
        {"no longer starts", "1.0.1", "broken",
         "The update finished, but Codex still does not start: codex --version exited 1: codex: its runtime "
         "is "
         "missing"},
    };
    for (const Case& given : cases) {
        SCOPED_TRACE(given.name);
        SettingsWorld world;
        world.setCodexVersion(given.before);
        world.setNextVersion(given.after);
        world.makeRunner();
        // The probe has to come before the update: it makes canUpdate true and supplies the old
        // version for the message.
        world.probe();
        InstallationUpdateModel& updates = world.makeUpdates();
        ASSERT_TRUE(updates.canUpdate(ProviderID::codex));
        updates.update(ProviderID::codex);
        // The status is already running when update() returns, before any event is handled.
        EXPECT_EQ(updates.status(ProviderID::codex),
                  (InstallationUpdateModel::Status{true, "Updating Codex\u2026", {}}));
        EXPECT_FALSE(updates.canUpdate(ProviderID::codex)) << "one update at a time";
        const auto status = finished(world);
        EXPECT_EQ(status.message, given.message);
        EXPECT_EQ(status.details, npmRun + "changed 1 package in 2s\n");
        EXPECT_EQ(updates.status(ProviderID::claudeCode), InstallationUpdateModel::Status{})
            << "its own entry";
    }
}

// Each block has its own world, so the failing npm of the first cannot affect the second.
TEST(InstallationUpdateModel, FailuresAndRefusalsEndInTheErrorsTexts) {
    {
        SettingsWorld world;
        world.environment.insert("FAKE_NPM_MODE", "fails");
        world.makeRunner();
        world.probe();
        world.makeUpdates().update(ProviderID::codex);
        const auto status = finished(world);
        EXPECT_EQ(status.message,
                  "Codex could not be updated. The installation may be incomplete. If Codex no "
                  "longer starts, update it again.");
        // What npm printed is kept, then a blank line and the command with its exit code.
        EXPECT_EQ(status.details,
                  npmRun + "npm ERR! code ECONNRESET\n\nnpm install -g @openai/codex@latest exited "
                           "with code 1.");
    }
    {
        SettingsWorld world;
        // With no npm the update is refused before anything starts, so the details lack even the
        // command line.
        QFile::remove(world.bin() + "/npm");
        world.makeRunner();
        world.probe();
        world.makeUpdates().update(ProviderID::codex);
        const auto status = finished(world);
        EXPECT_EQ(status.message,
                  "Corvane can't update this installation of Codex. " + CodexInstallation::noNpmText());
        EXPECT_EQ(status.details, "") << "a refusal ran nothing";
    }
}

TEST(InstallationUpdateModel, AnUpdateTheRunnerWouldNotStartChangesNothing) {
    SettingsWorld world;
    world.makeRunner();
    InstallationUpdateModel& updates = world.makeUpdates();
    // Counts notifications over both refused attempts and has to end at zero, so a refused update
    // leaves neither an entry nor a signal.
    int notified = 0;
    QObject::connect(&updates, &InstallationUpdateModel::statusesChanged, [&] { ++notified; });
    EXPECT_FALSE(updates.canUpdate(ProviderID::codex)) << "nothing probed yet";
    updates.update(ProviderID::codex);
    EXPECT_TRUE(updates.statuses().isEmpty());
    EXPECT_EQ(updates.status(ProviderID::codex), InstallationUpdateModel::Status{});

    // Without its link Codex is not found, so the refusal now rests on the answer of a probe and
    // no longer on the lack of one.
    QFile::remove(world.codexLink());
    world.probe();
    EXPECT_FALSE(updates.canUpdate(ProviderID::codex)) << "not installed";
    updates.update(ProviderID::codex);
    EXPECT_TRUE(updates.statuses().isEmpty());
    EXPECT_EQ(notified, 0);
}

// The runner outlives the model here, so it has to finish the update without reaching back into a
// destroyed object.
TEST(InstallationUpdateModel, AModelDestroyedWhileItsUpdateRunsIsNotTouched) {
    SettingsWorld world;
    // Keeps the fixture npm waiting until the file "go" appears, so the model can be destroyed in
    // the middle of the update.
    world.environment.insert("FAKE_NPM_MODE", "holds");
    world.setNextVersion("1.0.2");
    world.makeRunner();
    world.probe();
    world.makeUpdates().update(ProviderID::codex);
    // Makes sure the update is really under way; otherwise the reset below would prove nothing.
    ASSERT_TRUE(world.runner->updating().contains(ProviderID::codex));
    world.updates.reset();
    // Written only after the reset, so the update ends when the model is already gone.
    writeFile(world.state() + "/go", "");
    EXPECT_TRUE(runUntil([&] { return world.runner->updating().isEmpty(); }, std::chrono::seconds(30)));
    const auto probed = world.runner->availability().constFind(ProviderInstance::local(ProviderID::codex));
    // Has to hold before the entry is dereferenced below.
    ASSERT_NE(probed, world.runner->availability().cend());
    EXPECT_EQ(probed->version(), QStringLiteral("1.0.2")) << "the runner still probed it again";
}

} // namespace
} // namespace corvane::test::settings
