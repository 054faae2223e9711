// Start-up with the machines service: none stored connects nothing; a stored computer, reached through a
// private sshd, gives the file services its files and git.
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Support/StartupHome.h"
#include "CorvaneCore/Machines/ConnectScript.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Services/CoreServices.h"
#include "CorvaneCore/Store/MachineStore.h"
#include "CorvaneUI/Editors/FileServices.h"

#include "support/Coroutines.h"
#include "support/GitRun.h"
#include "support/LocalSshd.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::StartupHome;

// What the fixture's computer says it is, as a check of a new destination reads it.
QString identityOf(test::LocalSshd& sshd) {
    const ConnectScript look = ConnectScript::make(QStringLiteral("0123456789ab"), std::nullopt, false,
                                                   ConnectScript::LookOnly{}, {}, QStringLiteral("/none"));
    const auto run = sshd.runSsh({QStringLiteral("--"), test::LocalSshd::host(), QStringLiteral("exec /bin/sh -s")},
                                 look.script.data());
    if (!run) return {};
    const auto output = RemoteScript::output(run->output, look.script.startMark);
    if (!output) return {};
    const RemoteConnectReport report = look.report(look.script.startMark.toUtf8() + '\n' + *output);
    return report.identity ? report.identity->description() : QString();
}

Bootstrap::Surroundings reaching(const StartupHome& home, const test::LocalSshd& sshd) {
    Bootstrap::Surroundings surroundings = home.surroundings();
    surroundings.ssh = sshd.sshProgram();
    surroundings.sshdConfig = sshd.folder() + QStringLiteral("/sshd_config");
    return surroundings;
}

QStringList names(const FolderListing& listing) {
    QStringList found;
    for (const auto& entry : listing.entries) found.append(entry.name);
    found.sort();
    return found;
}

TEST(BootstrapMachines, AStoredComputerGivesTheFileServicesItsFilesAndGit) {
    test::LocalSshd sshd;
    ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
    const QString identity = identityOf(sshd);
    ASSERT_FALSE(identity.isEmpty()) << "the computer did not say what it is";
    const QString folder = sshd.home() + QStringLiteral("/work");
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/src")));
    test::runGit(folder, {QStringLiteral("init"), QStringLiteral("-q")});
    QFile(folder + QStringLiteral("/a.txt")).open(QIODevice::WriteOnly);

    const qsizetype acceptedBefore = sshd.log().count("Accepted");
    StartupHome home;
    const Machine machine(identity, QStringLiteral("box"), test::LocalSshd::host(), QStringLiteral("desktop"), true,
                          {}, Date(1000.0));
    {
        SCOPED_TRACE("no computer");
        Bootstrap bootstrap(reaching(home, sshd));
        test::runTask(bootstrap.run(), 60s);
        ASSERT_FALSE(bootstrap.failure()) << bootstrap.failure()->userMessage().toStdString();
        ASSERT_TRUE(bootstrap.services()->hasMachines());
        EXPECT_TRUE(bootstrap.followUpTasks().contains(QString(Bootstrap::machinesTask)));
        ASSERT_TRUE(bootstrap.fileServices());
        EXPECT_FALSE(test::runTask(bootstrap.fileServices()->fileSystem(machine.id())));
        EXPECT_FALSE(test::runTask(bootstrap.fileServices()->gitWriting()(machine.id())));
        EXPECT_TRUE(test::runTask(bootstrap.fileServices()->gitWriting()(std::nullopt))) << "this computer's git";
        // Stored for the next start, as adding it in the window does.
        test::runTask(bootstrap.services()->machineStore()->saveMachine(machine));
        EXPECT_EQ(sshd.log().count("Accepted"), acceptedBefore) << "nothing connected";
    }
    drainCancelledTasks(2000ms);

    SCOPED_TRACE("one stored computer");
    Bootstrap bootstrap(reaching(home, sshd));
    test::runTask(bootstrap.run(), 60s);
    ASSERT_FALSE(bootstrap.failure()) << bootstrap.failure()->userMessage().toStdString();
    const std::shared_ptr<RemoteMachines> machines = bootstrap.services()->machines();
    ASSERT_TRUE(machines);
    std::shared_ptr<const ProjectFileSystem> files;
    ASSERT_TRUE(test::runUntil(
        [&] {
            files = test::runTask(bootstrap.fileServices()->fileSystem(machine.id()));
            return files != nullptr;
        },
        90s))
        << "the computer did not connect: " << sshd.log().toStdString();
    EXPECT_GT(sshd.log().count("Accepted"), acceptedBefore) << "sshd logs the connections it accepts";
    EXPECT_EQ(names(test::runTask(files->list(folder, false))), (QStringList{"a.txt", "src"}));
    const std::shared_ptr<GitWriting> git = test::runTask(bootstrap.fileServices()->gitWriting()(machine.id()));
    EXPECT_TRUE(git);
    EXPECT_EQ(git, std::shared_ptr<GitWriting>(test::runTask(machines->git(machine.id()))));
    auto stopping = bootstrap.services()->stopMachines();
    test::runTask(std::move(stopping), 60s);
}

} // namespace
} // namespace corvane
