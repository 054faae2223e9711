/*
 * Checks the project resolver against the real git and file system, and against small shell
 * scripts that stand in for git. A runner that counts its runs sits between the resolver and the
 * processes it starts, so a test can tell a remembered answer from a fresh one by comparing the
 * count after each question. The rig prepares a committed repository in a temporary home and turns
 * the resolver's coroutine into a plain blocking call. The last two tests hold the tasks
 * themselves, to overlap requests and to drop the resolver in the middle of one.
 */
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Indexer/ProjectResolver.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// This computer's runner, counting the runs and keeping each within `limit` so that a git that hangs
// is given up on quickly.
class CountingGitRunner final : public CommandRunning {
public:
    explicit CountingGitRunner(std::chrono::nanoseconds limit = 5s)
        : m_limit(limit) {}
    int runs = 0;
    QCoro::Task<CommandResult> run(Command command) override {
        // Counted before the process is started, so a git that cannot start adds a run as well.
        ++runs;
        // The limit can only shorten what the caller allows: a command with a shorter timeout of
        // its own keeps it.
        command.timeout = std::min(command.timeout, m_limit);
        auto running = m_runner.run(std::move(command));
        co_return co_await std::move(running);
    }

private:
    std::chrono::nanoseconds m_limit;
    SystemCommandRunner m_runner{100ms};
};

QMap<QString, QString> processEnvironment() {
    QMap<QString, QString> values;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        values.insert(name, environment.value(name));
    return values;
}

// The executable is taken as given, so a test can point it at a script or at a path where there is
// no file.
std::shared_ptr<const GitCommands> gitAt(const QString& executable) {
    return std::make_shared<const GitCommands>(executable, processEnvironment(), processEnvironment());
}

// A failed ASSERT returns from this helper but does not stop its caller, so a test goes on after a
// broken setup, with the failure already recorded.
void runGit(const QStringList& arguments, const QString& folder) {
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    ASSERT_TRUE(git.waitForFinished(10000));
    ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
}

// A repository with one commit, in a temporary home whose git settings are its own.
struct ResolverRig {
    // Has to stay the first member: the repository path is built from it, and members are
    // initialised in the order they are declared.
    TemporaryHome home;
    QString repository = home.filePath(QStringLiteral("repo"));
    std::shared_ptr<CountingGitRunner> runner = std::make_shared<CountingGitRunner>();
    // Shares the counting runner with the rig, which is how a test sees the runs the resolver
    // causes.
    ProjectResolver resolver{runner, std::make_shared<SystemFileSystem>(),
                             gitAt(QStringLiteral("/usr/bin/git"))};

    ResolverRig() {
        home.environment().set("GIT_CONFIG_GLOBAL", home.filePath(QStringLiteral("gitconfig")));
        // Comes before the git runs, which use the repository as their working folder. Git does
        // not record empty folders, so the file also gives the commit something to hold.
        writeFile(repository + QStringLiteral("/sub/file.txt"), "text\n");
        runGit({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")},
               repository);
        runGit({QStringLiteral("add"), QStringLiteral(".")}, repository);
        // The identity is passed for this one command, because a commit needs a name and an
        // address and the temporary home has no settings to take them from.
        runGit({QStringLiteral("-c"), QStringLiteral("user.name=T"), QStringLiteral("-c"),
                QStringLiteral("user.email=t@e"), QStringLiteral("commit"), QStringLiteral("-qm"),
                QStringLiteral("one")},
               repository);
    }
    ProjectRef project(const QString& folder) { return runTask(resolver.project(folder)); }
};

TEST(ProjectResolver, FoldersOfARepositoryResolveToItsTopLevelOnce) {
    ResolverRig rig;
    const ProjectRef top = rig.project(rig.repository);
    EXPECT_EQ(top.path, rig.repository);
    EXPECT_EQ(top.repositoryRoot, rig.repository);
    EXPECT_EQ(top.gitDirectory, rig.repository + QStringLiteral("/.git"));
    EXPECT_EQ(top.commonGitDirectory, rig.repository + QStringLiteral("/.git"));
    EXPECT_FALSE(top.isMissing);
    EXPECT_EQ(rig.project(rig.repository + QStringLiteral("/sub")), top);
    // One run for the top folder and one for sub: a folder not asked about before costs a run even
    // when its repository is already known.
    EXPECT_EQ(rig.runner->runs, 2);
    // Cached, also under another spelling of the same folder.
    EXPECT_EQ(rig.project(rig.repository + QStringLiteral("/sub//")), top);
    EXPECT_EQ(rig.runner->runs, 2);
}

TEST(ProjectResolver, ALinkedWorktreeIsItsOwnProjectOfTheRepository) {
    ResolverRig rig;
    const QString linked = rig.home.filePath(QStringLiteral("linked"));
    runGit({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), linked}, rig.repository);
    const ProjectRef project = rig.project(linked);
    EXPECT_EQ(project.path, linked);
    // A linked worktree has a private git directory below the repository's own, while the common
    // directory stays that of the repository. In the main worktree the two paths are equal.
    EXPECT_EQ(project.gitDirectory, rig.repository + QStringLiteral("/.git/worktrees/linked"));
    EXPECT_EQ(project.commonGitDirectory, rig.repository + QStringLiteral("/.git"));
    EXPECT_TRUE(project.isLinkedWorktree());
}

TEST(ProjectResolver, FoldersOutsideRepositoriesAreTheirOwnProjects) {
    ResolverRig rig;
    const QString plain = rig.home.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(plain));
    // Every field but the path keeps its default, so a folder without a repository has no root and
    // no git directories.
    EXPECT_EQ(rig.project(plain), ProjectRef{.path = plain});
    EXPECT_EQ(rig.project(plain), ProjectRef{.path = plain});
    EXPECT_EQ(rig.runner->runs, 1) << "a durable answer";

    // A missing folder is asked again once it exists.
    const QString later = rig.home.filePath(QStringLiteral("later"));
    EXPECT_EQ(rig.project(later), (ProjectRef{.path = later, .isMissing = true}));
    // The count stays at 1 from the plain folder, so the missing folder was answered without
    // starting git.
    EXPECT_EQ(rig.runner->runs, 1);
    ASSERT_TRUE(QDir().mkpath(later));
    EXPECT_EQ(rig.project(later), ProjectRef{.path = later});
    // The second run shows that the missing answer was not remembered the way the plain folder's
    // was.
    EXPECT_EQ(rig.runner->runs, 2);
}

TEST(ProjectResolver, ARepositoryOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the repository to another user";
    ResolverRig rig;
    const QString folder = rig.repository + QStringLiteral("/sub");
    runGit({QStringLiteral("config"), QStringLiteral("core.sharedRepository"), QStringLiteral("true")},
           rig.repository);
    QProcess chown;
    chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody"), rig.repository});
    ASSERT_TRUE(chown.waitForFinished(10000));
    ASSERT_EQ(chown.exitCode(), 0);
    // Git does not work in a repository owned by someone else, so the folder comes back as a
    // project of its own instead of as part of the repository above it.
    EXPECT_EQ(rig.project(folder), ProjectRef{.path = folder});
    EXPECT_EQ(rig.project(folder), ProjectRef{.path = folder});
    EXPECT_EQ(rig.runner->runs, 1) << "refused is durable";
}

// Separates failures worth another try from final ones. A git that hangs or does not start has
// given no answer, so the second question causes a second run. One that exits with an error, or
// prints something other than the expected absolute paths, has answered, so one run is enough.
TEST(ProjectResolver, FakeGitsAnswerTheFolderItself) {
    struct Case {
        const char* name;
        // Null means that no file is written, which leaves the executable's path pointing at
        // nothing.
        const char* script;
        bool asksAgain;
    };
    const Case cases[] = {
        {"hangs", "exec sleep 30\n", true},
        {"fails to start", nullptr, true},
        {"answers two lines", "echo /a; echo /a/.git\n", false},
        {"answers a relative path", "echo a; echo /a/.git; echo /a/.git\n", false},
        {"fails", "echo 'fatal: something broke' >&2; exit 1\n", false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString git = dir.filePath(QStringLiteral("git"));
        if (c.script) {
            writeFile(git, QByteArray("#!/bin/sh\n") + c.script);
            QFile::setPermissions(git, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // A new runner and resolver for each case start with no runs and no remembered answers.
        // The 300 ms limit cuts the 30 second sleep short.
        auto runner = std::make_shared<CountingGitRunner>(300ms);
        ProjectResolver resolver(runner, std::make_shared<SystemFileSystem>(), gitAt(git));
        EXPECT_EQ(runTask(resolver.project(dir.path())), ProjectRef{.path = dir.path()}) << c.name;
        runTask(resolver.project(dir.path()));
        EXPECT_EQ(runner->runs, c.asksAgain ? 2 : 1) << c.name;
    }
}

TEST(ProjectResolver, SimultaneousRequestsShareOneRun) {
    ResolverRig rig;
    auto three = [&]() -> QCoro::Task<QList<ProjectRef>> {
        // A QCoro task starts running when it is created, so all three requests are under way
        // before the first is awaited. The second spells the folder with a trailing slash and must
        // still join the same run.
        auto first = rig.resolver.project(rig.repository);
        auto second = rig.resolver.project(rig.repository + QStringLiteral("/"));
        auto third = rig.resolver.project(rig.repository);
        QList<ProjectRef> answers;
        answers.append(co_await std::move(first));
        answers.append(co_await std::move(second));
        answers.append(co_await std::move(third));
        co_return answers;
    };
    const QList<ProjectRef> answers = runTask(three());
    EXPECT_EQ(rig.runner->runs, 1);
    // Three equal entries mean that the two later requests got the full answer of the first.
    EXPECT_EQ(answers.count(answers.first()), 3);
    EXPECT_EQ(answers.first().path, rig.repository);
}

TEST(ProjectResolver, DestroyedWhileResolving) {
    QTemporaryDir dir;
    auto resolver = std::make_unique<ProjectResolver>(std::make_shared<CountingGitRunner>(),
                                                      std::make_shared<SystemFileSystem>(),
                                                      gitAt(QStringLiteral("/usr/bin/git")));
    bool done = false;
    // After the await the coroutine touches the folder and the flag but not the resolver, which is
    // gone by then.
    auto ask = [&]() -> QCoro::Task<> {
        auto asking = resolver->project(dir.path());
        const ProjectRef project = co_await std::move(asking);
        EXPECT_EQ(project.path, dir.path());
        done = true;
    };
    auto asking = ask();
    // The request has already started when the resolver goes, since calling ask() runs it up to
    // its first wait. It still has to end with an answer for the folder, or the flag stays false.
    resolver.reset();
    EXPECT_TRUE(runUntil([&] { return done; }));
}

} // namespace
