// Start-up with the machines service: none stored connects nothing; a stored computer, reached through a
// private sshd whose /bin/sh is dash, then BusyBox, gives the file services its files, project lists, change
// events and git, and the window's session list its folders resolved to their repositories there.
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Support/StartupHome.h"
#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/RemoteMachines/RemoteMachines.h"
#include "CorvaneCore/Services/CoreServices.h"
#include "CorvaneCore/Store/MachineStore.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Window/AppModel.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include "support/ComputerIdentity.h"
#include "support/Coroutines.h"
#include "support/GitRun.h"
#include "support/HostileNames.h"
#include "support/LocalSshd.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::StartupHome;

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

QStringList sorted(QStringList paths) {
    paths.sort();
    return paths;
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// One conversation of the agent there, in its own format, in `folder`.
void writeTranscript(const QString& home, const QString& folder, const QString& id, const QString& words) {
    const QString projects = home + QStringLiteral("/.claude/projects/") +
                             QString(folder).replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("-"));
    ASSERT_TRUE(QDir().mkpath(projects));
    const auto quoted = [](QString text) {
        return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    };
    write(projects + u'/' + id + QStringLiteral(".jsonl"),
          QStringLiteral("{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"%1\"},"
                         "\"timestamp\":\"2026-12-28T09:00:00Z\",\"cwd\":\"%2\",\"sessionId\":\"%3\"}\n"
                         "{\"type\":\"assistant\",\"message\":{\"role\":\"assistant\",\"content\":[{\"type\":\"text\","
                         "\"text\":\"Done.\"}]},\"timestamp\":\"2026-12-28T09:01:00Z\",\"cwd\":\"%2\",\"sessionId\":\"%3\"}\n")
              .arg(quoted(words), quoted(folder), id)
              .toUtf8());
}

// The changes a stream of change events brought, read as they come.
struct Followed {
    QList<ProjectFileChange> changes;
    bool ended = false;
    bool names(const QString& path) const {
        return std::any_of(changes.begin(), changes.end(), [&](const ProjectFileChange& change) { return change.path == path; });
    }
    // How often the stream said to read `path` again.
    qsizetype rescans(const QString& path) const {
        return std::count_if(changes.begin(), changes.end(), [&](const ProjectFileChange& change) {
            return change.path == path && change.flags.contains(FileChangeFlags::mustRescan);
        });
    }
};

std::shared_ptr<Followed> follow(QCoro::AsyncGenerator<ProjectFileEvent> stream) {
    auto followed = std::make_shared<Followed>();
    startDetached([](QCoro::AsyncGenerator<ProjectFileEvent> events, std::shared_ptr<Followed> into) -> QCoro::Task<void> {
        QCORO_FOREACH(const ProjectFileEvent& event, events) {
            into->changes.append(event.changeList());
        }
        into->ended = true;
    }(std::move(stream), followed));
    return followed;
}

class BootstrapMachines : public ::testing::TestWithParam<QString> {};

TEST_P(BootstrapMachines, AStoredComputerGivesTheFileServicesItsFilesListsEventsAndGitAndTheListItsProjects) {
    // The scripted agent is the computer's `claude`, on the search path its login shells set.
    QTemporaryDir programs;
    ASSERT_TRUE(QFile::link(test::fixturePath(QStringLiteral("agents/scripted")), programs.filePath(QStringLiteral("claude"))));
    const QString searchPath = programs.path() + QStringLiteral(":/usr/bin:/bin");
    test::LocalSshd sshd(test::LocalSshd::Options{.binSh = GetParam(), .path = searchPath});
    if (!sshd.isRunning() && sshd.failure().contains("the kernel refused a")) GTEST_SKIP() << sshd.failure().toStdString();
    ASSERT_TRUE(sshd.isRunning()) << sshd.failure().toStdString();
    {
        QFile profile(sshd.home() + QStringLiteral("/.profile"));
        ASSERT_TRUE(profile.open(QIODevice::Append));
        profile.write(QStringLiteral("PATH='%1'; export PATH\n").arg(searchPath).toUtf8());
    }
    const QString identity = test::identityThere(sshd, QStringLiteral("0123456789ab"), false);
    ASSERT_FALSE(identity.isEmpty()) << "the computer did not say what it is";

    // A repository there under names that break careless quoting, with tracked, untracked, ignored and hidden
    // files, and a conversation of the agent in a folder inside it.
    const QString repository =
        sshd.home() + u'/' + QString::fromUtf8(test::HostileNames::hostileFolderName()) + QStringLiteral("/-repo $(touch PWNED)");
    const QString src = repository + QStringLiteral("/src `touch PWNED`");
    ASSERT_TRUE(QDir().mkpath(src));
    test::runGit(repository, {QStringLiteral("init"), QStringLiteral("-q")});
    write(repository + QStringLiteral("/.gitignore"), "*.log\n");
    write(repository + QStringLiteral("/it's tracked.txt"), "kept\n");
    test::runGit(repository, {QStringLiteral("add"), QStringLiteral("-A")});
    test::runGit(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});
    write(src + QStringLiteral("/--untracked \"x\".txt"), "new\n");
    write(repository + QStringLiteral("/build.log"), "ignored\n");
    write(repository + QStringLiteral("/.env"), "hidden\n");
    const QString title = QStringLiteral("Graft the quince onto the old pear");
    writeTranscript(sshd.home(), src, QStringLiteral("b2000000-0000-4000-8000-000000000005"), title);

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
    SessionBrowserModel& browser = bootstrap.windows()->model(WindowID::primary()).browser();
    if (!browser.isObserving()) browser.start();
    std::shared_ptr<const ProjectFileSystem> files;
    ASSERT_TRUE(test::runUntil(
        [&] {
            files = test::runTask(bootstrap.fileServices()->fileSystem(machine.id()));
            return files != nullptr;
        },
        90s))
        << "the computer did not connect: " << sshd.log().toStdString();
    EXPECT_GT(sshd.log().count("Accepted"), acceptedBefore) << "sshd logs the connections it accepts";
    EXPECT_EQ(names(test::runTask(files->list(repository, false))),
              (QStringList{"build.log", "it's tracked.txt", "src `touch PWNED`"}));

    // Open File's list is git's: tracked and untracked, never the ignored, hidden ones only when asked.
    const QString untracked = QStringLiteral("src `touch PWNED`/--untracked \"x\".txt");
    for (const auto& [hidden, expected] :
         {std::pair{false, QStringList{"it's tracked.txt", untracked}},
          std::pair{true, QStringList{".env", ".gitignore", "it's tracked.txt", untracked}}}) {
        const ProjectFileLister::Listing listing = test::runTask(files->listProject(repository, hidden), 60s);
        EXPECT_EQ(sorted(listing.paths), sorted(expected)) << "hidden " << hidden << ": " << listing.notice.value_or("").toStdString();
        EXPECT_TRUE(listing.isComplete);
    }

    // The computer's watcher tells of a file made there. Being told to read the folder again promises no more
    // than that: a channel's first tick says it before its loop has listed the folder, and the listing that
    // follows takes in, unnamed, a file made meanwhile. So another file is made after each such word.
    const auto followed = follow(files->eventsUnder({repository}));
    ASSERT_TRUE(test::runUntil([&] { return followed->rescans(repository) > 0; }, 60s))
        << "the folder was never listed there";
    bool reported = false;
    for (const char* name : {"made 'there'.txt", "made 'there' again.txt", "made 'there' once more.txt"}) {
        const qsizetype rescans = followed->rescans(repository);
        const QString made = repository + u'/' + QString::fromUtf8(name);
        write(made, "fresh\n");
        const auto namedOrReadAgain = [&] { return followed->names(made) || followed->rescans(repository) > rescans; };
        ASSERT_TRUE(test::runUntil(namedOrReadAgain, 60s)) << "the new file was not reported";
        reported = followed->names(made);
        if (reported) break;
    }
    EXPECT_TRUE(reported) << "the folder was read anew for every file made there, and none was named";

    const std::shared_ptr<GitWriting> git = test::runTask(bootstrap.fileServices()->gitWriting()(machine.id()));
    EXPECT_TRUE(git);
    EXPECT_EQ(git, std::shared_ptr<GitWriting>(test::runTask(machines->git(machine.id()))));

    // The agent's conversation there is copied and indexed, and its folder resolved there: the window's list
    // shows it in its repository's group on that computer.
    const auto groupOf = [&]() -> std::optional<ProjectGroup> {
        for (const ProjectGroup& group : browser.groups())
            for (const SessionSummary& session : group.sessions)
                if (session.machine() == machine.id()) return group;
        return std::nullopt;
    };
    EXPECT_TRUE(test::runUntil(
        [&] {
            const auto group = groupOf();
            return group && group->project && group->project->repositoryRoot == repository;
        },
        120s))
        << (groupOf() ? (groupOf()->project ? groupOf()->project->path.toStdString() : "no project") : "not listed");
    if (const auto group = groupOf(); group && group->project) {
        EXPECT_EQ(group->project->machine, machine.id());
    }

    auto stopping = bootstrap.services()->stopMachines();
    test::runTask(std::move(stopping), 60s);
    EXPECT_FALSE(test::HostileNames::pwnedUnder(sshd.home()));
}

INSTANTIATE_TEST_SUITE_P(Shells, BootstrapMachines,
                         ::testing::Values(QStringLiteral("/usr/bin/dash"), QStringLiteral("/bin/busybox")),
                         [](const auto& shell) { return shell.param.endsWith(u"dash") ? "dash" : "busybox"; });

} // namespace
} // namespace corvane
