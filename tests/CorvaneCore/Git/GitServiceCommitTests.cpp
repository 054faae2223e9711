// Commits with real git, hooks through core.hooksPath and a shortened deadline: stops, deadlines, the
// check of what is staged, and the verification of an interrupted commit.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitPorcelain.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneModel/Files/ProjectFileError.h"

#include "GitObserverTestSupport.h"
#include "GitTestSupport.h"
#include "support/Coroutines.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runGit;
using test::runTask;
using test::runUntil;
using test::writeFile;

// The system runner, counting commands, and able to fail one in place of running it.
class CommitCountingRunner final : public CommandRunning {
public:
    QCoro::Task<CommandResult> run(Command command) override {
        // The command is copied before it is moved on, and before refuse is asked, so a refused
        // command is counted too.
        commands.append(command);
        if (refuse && refuse(command))
            throw ProjectFileError::machineNotConnected(MachineID::fromIdentity("lab"));
        SystemCommandRunner& system = m_system;
        auto running = system.run(std::move(command));
        co_return co_await std::move(running);
    }
    // Matches a whole argument, not part of one, and does not look at the executable.
    int countOf(const QString& word) const {
        return int(std::count_if(commands.begin(), commands.end(),
                                 [&](const Command& c) { return c.arguments.contains(word); }));
    }

    QList<Command> commands;
    // Left empty, it lets commands through. When it returns true, run throws as if the machine
    // were not connected and starts no process.
    std::function<bool(const Command&)> refuse;

private:
    SystemCommandRunner m_system{500ms};
};

class GitServiceCommits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_temporary.isValid());
        m_repo = m_temporary.path() + "/repo";
        test::makeRepository(m_repo);
        m_hooks = m_temporary.path() + "/hooks";
        QDir().mkpath(m_hooks);
        // The setting lives in the repository, so real git picks up whatever hook() writes into
        // this folder.
        runGit(m_repo, {"config", "core.hooksPath", m_hooks});
        m_environment.set("XDG_RUNTIME_DIR", m_temporary.path() + "/run");
        QDir().mkpath(m_temporary.path() + "/run");
        m_markers = m_temporary.path() + "/run/Corvane";
        // Must be set before makeService, which passes the timing on as it is then. Hooks that
        // sleep 30 seconds outlast this deadline, and the hook that sleeps one second fits within
        // it.
        m_timing.commitDeadline = 3s;
        m_service = makeService();
    }

    // Passing nullopt gives a service that has no git to run. Services made here share one runner,
    // so their commands add up in the same counts. The environment shuts out the system and global
    // git configuration, which could otherwise change what a commit does.
    std::unique_ptr<GitService> makeService(std::optional<QString> git = QString("/usr/bin/git")) {
        return std::make_unique<GitService>(
            GitService::Setup{.runner = &m_runner,
                              .watcher = &m_watcher,
                              .clock = &m_clock,
                              .commands = GitCommands(git,
                                                      {{"PATH", "/usr/bin:/bin"},
                                                       {"HOME", m_temporary.path()},
                                                       {"GIT_CONFIG_NOSYSTEM", "1"},
                                                       {"GIT_CONFIG_GLOBAL", "/dev/null"}},
                                                      {}),
                              .timing = m_timing,
                              .homeDirectory = m_temporary.path()});
    }
    void hook(const QString& name, const QByteArray& body) {
        writeFile(m_hooks + "/" + name, "#!/bin/sh\n" + body);
        // Git passes over a hook file that is not executable, so without this bit the tests would
        // commit as if no hook existed.
        QFile::setPermissions(m_hooks + "/" + name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    GitPorcelain status() const {
        // Goes through the test helper and not through m_runner, so looking at the repository does
        // not change the command counts.
        return GitPorcelain::parse(
            runGit(m_repo, {"status", "--porcelain=v2", "--branch", "--no-renames", "-z"}), false);
    }
    QString head() const { return QString::fromUtf8(runGit(m_repo, {"rev-parse", "HEAD"})).trimmed(); }
    QString shortHead() const {
        return QString::fromUtf8(runGit(m_repo, {"rev-parse", "--short", "HEAD"})).trimmed();
    }
    // Stages a change to "a.txt" and answers what the panel would list.
    GitPorcelain stageChange(const QByteArray& content = "changed\n") {
        writeFile(m_repo + "/a.txt", content);
        runGit(m_repo, {"add", "a.txt"});
        return status();
    }
    QCoro::Task<GitCommitOutcome> commitListed(const GitPorcelain& listed, QString message = "Change a") {
        // The commit gets under way with this call, before the returned task is run. Tests that
        // wait for a hook to start while they still hold the task depend on that.
        return m_service->commit(message, listed.changeList.changes, listed.listedHead(), m_repo);
    }
    // Tests wait for this file before they stop a commit or drop the service, so that there is a
    // running commit to act on.
    bool pidFileExists() const {
        return !QDir(m_markers).entryList({"corvane-commit-*"}, QDir::Files).isEmpty();
    }
    // Hidden files are included, so that a leftover with a leading dot does not go unnoticed.
    QStringList markerFiles() const { return QDir(m_markers).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_temporary;
    test::ScopedEnvironment m_environment;
    QString m_repo;
    QString m_hooks;
    QString m_markers;
    GitTiming m_timing;
    CommitCountingRunner m_runner;
    test::FakeWatcher m_watcher;
    SystemWallClock m_clock;
    // Declared last and so destroyed first: the service was given pointers to the runner, the
    // watcher and the clock above.
    std::unique_ptr<GitService> m_service;
};

TEST_F(GitServiceCommits, CommitsWhatWasListed) {
    const GitPorcelain listed = stageChange();
    const QString before = head();
    const GitCommitOutcome outcome = runTask(commitListed(listed));
    EXPECT_EQ(outcome, GitCommitOutcome::committed(shortHead()));
    EXPECT_NE(head(), before);
    EXPECT_EQ(QString::fromUtf8(runGit(m_repo, {"log", "-1", "--format=%B"})).trimmed(), "Change a");
    EXPECT_TRUE(markerFiles().isEmpty()) << markerFiles().join(' ').toStdString();
    struct stat markers {};
    // The marker folder outlives the commit, though it is empty by now, and its mode has to keep
    // other users out.
    ASSERT_EQ(::stat(QFile::encodeName(m_markers).constData(), &markers), 0);
    EXPECT_EQ(markers.st_mode & 0777, 0700u);
}

TEST_F(GitServiceCommits, RefusesWhatWasNotListed) {
    const GitPorcelain listed = stageChange();
    writeFile(m_repo + "/other.txt", "other\n");
    runGit(m_repo, {"add", "other.txt"});
    const GitCommitOutcome extra = runTask(commitListed(listed));
    EXPECT_EQ(extra.kind(), GitCommitOutcome::Kind::stagedChanged);
    // The refusal carries the list as it is now, with the extra file in it, so a caller can show
    // what changed without asking again.
    EXPECT_EQ(extra.changes(), status().changeList);
    runGit(m_repo, {"reset", "-q", "other.txt"});

    // The path and the kind of change are the same as in the list, and just the content differs.
    // Comparing names alone would let this through.
    stageChange("changed again\n");
    EXPECT_EQ(runTask(commitListed(listed)).kind(), GitCommitOutcome::Kind::stagedChanged);

    // A commit made in a terminal meanwhile: HEAD moved; without a head only the staged sets count.
    const GitPorcelain relisted = status();
    runGit(m_repo, {"commit", "-q", "-m", "terminal"});
    stageChange("third\n");
    const GitPorcelain afterTerminal = status();
    // The changes are up to date here and the head is the one from before the terminal's commit,
    // so the head alone causes the refusal.
    const GitCommitOutcome moved =
        runTask(m_service->commit("m", afterTerminal.changeList.changes, relisted.listedHead(), m_repo));
    EXPECT_EQ(moved.kind(), GitCommitOutcome::Kind::headMoved);
    EXPECT_EQ(moved.head(), afterTerminal.listedHead());
    EXPECT_EQ(runTask(m_service->commit("m", afterTerminal.changeList.changes, m_repo)).kind(),
              GitCommitOutcome::Kind::committed);
    // Of the four requests, the three refused ones never got as far as running git commit. The
    // commit made in the terminal went through runGit and is not counted.
    EXPECT_EQ(m_runner.countOf("commit"), 1);
}

// Keeps the newest status a subscription delivered.
QCoro::Task<> keepNewest(std::shared_ptr<Channel<GitObservation>> observations,
                         std::shared_ptr<std::optional<GitStatus>> into) {
    // Runs until the channel has nothing more to give. The channel and the target are held through
    // shared pointers, because this loop goes on while the test does other work, and references
    // could dangle.
    while (auto observation = co_await observations->next())
        if (auto status = observation->status()) *into = *status;
}

TEST_F(GitServiceCommits, AListTheServiceReadAnswersItsCheckWithoutGit) {
    auto observations =
        std::make_shared<Channel<GitObservation>>(m_service->observe(m_repo, [] { return true; }));
    auto newest = std::make_shared<std::optional<GitStatus>>();
    auto keeping = keepNewest(observations, newest);
    // The status the panel shows once the service has read `staged` changes under HEAD.
    const auto listed = [&](int staged) {
        m_service->nudge(m_repo);
        const QString now = head();
        // Waits for a status that matches both the present HEAD and the number of staged files.
        // The first one to arrive could still describe the state before the change or before the
        // last commit.
        EXPECT_TRUE(runUntil([&] {
            const auto& status = *newest;
            return status && status->headCommit == now && status->changeList &&
                   std::count_if(status->changeList->changes.begin(), status->changeList->changes.end(),
                                 [](const GitChange& change) { return change.staged; }) == staged;
        }));
        return *newest;
    };
    const auto commitShown = [&](const std::optional<GitStatus>& shown) {
        // If the wait above ran out there may be no status to read. A failed outcome then fails
        // the expectation instead of reading an empty optional.
        if (!shown || !shown->changeList) return GitCommitOutcome::failed("nothing listed");
        return runTask(m_service->commit("Change a", shown->changeList->changes,
                                         GitListedHead{shown->head, shown->headCommit}, m_repo));
    };

    stageChange();
    const GitCommitOutcome made = commitShown(listed(1));
    EXPECT_EQ(made, GitCommitOutcome::committed(shortHead()));
    // The list came from the service's own reading, so the check of what is staged needed no git
    // command. The second half below differs in that other.txt is staged after the list was read,
    // and there one such command is expected.
    EXPECT_EQ(m_runner.countOf("--cached"), 0);
    EXPECT_EQ(m_runner.countOf("commit"), 1);

    // Staged behind the list's back, with nothing to tell the service: git is asked and refuses.
    stageChange("again\n");
    const std::optional<GitStatus> shown = listed(1);
    writeFile(m_repo + "/other.txt", "other\n");
    runGit(m_repo, {"add", "other.txt"});
    EXPECT_EQ(commitShown(shown).kind(), GitCommitOutcome::Kind::stagedChanged);
    EXPECT_EQ(m_runner.countOf("--cached"), 1);
    EXPECT_EQ(m_runner.countOf("commit"), 1);
}

TEST_F(GitServiceCommits, AnswersWithoutACommit) {
    const GitPorcelain listed = stageChange();
    // The length is given because the text would otherwise end at the NUL. This service has no git
    // either, and the message is still what it complains about, so the message is checked first.
    EXPECT_EQ(runTask(makeService(std::nullopt)->commit(QString::fromUtf8("a\0b", 3), {}, m_repo)),
              GitCommitOutcome::failed("A commit message cannot hold a NUL character."));
    EXPECT_EQ(runTask(makeService(std::nullopt)->commit("m", {}, m_repo)),
              GitCommitOutcome::notMade("Git was not found."));

    // What the hook writes to standard error becomes the text of the failure.
    hook("pre-commit", "echo 'hook says no' >&2\nexit 1\n");
    const GitCommitOutcome refused = runTask(commitListed(listed));
    EXPECT_EQ(refused, GitCommitOutcome::failed("hook says no"));
    // With the hook gone, the next attempt reaches git's own refusal of an empty message.
    QFile::remove(m_hooks + "/pre-commit");
    const GitCommitOutcome empty = runTask(commitListed(listed, ""));
    EXPECT_EQ(empty.kind(), GitCommitOutcome::Kind::failed);
    EXPECT_TRUE(empty.text().contains("empty commit message")) << empty.text().toStdString();
    // A stop with no commit asked does nothing.
    runTask(m_service->stopCommit(m_repo));
    EXPECT_TRUE(markerFiles().isEmpty());
}

TEST_F(GitServiceCommits, StopDuringASleepingHook) {
    struct Case {
        const char* name;
        QByteArray preCommit;
    };
    // An ignored signal stays ignored in the programs a shell starts, so in the second case
    // neither the hook nor its sleep ends on TERM, and the stop has to go on to a kill.
    const Case cases[] = {
        {"the hook ends on TERM", "sleep 30\n"},
        {"the hook ignores TERM and is killed", "trap '' TERM\nsleep 30\n"},
    };
    for (const Case& c : cases) {
        hook("pre-commit", c.preCommit);
        // The case name serves as file content, which gives each round a different staged change.
        // Neither round commits, so HEAD stays where it was.
        const GitPorcelain listed = stageChange(c.name);
        const QString before = head();
        auto committing = commitListed(listed);
        ASSERT_TRUE(runUntil([&] { return pidFileExists(); })) << c.name;
        runTask(m_service->stopCommit(m_repo));
        EXPECT_EQ(runTask(std::move(committing)), GitCommitOutcome::stopped()) << c.name;
        EXPECT_EQ(head(), before) << c.name;
        EXPECT_TRUE(markerFiles().isEmpty()) << c.name << ": " << markerFiles().join(' ').toStdString();
    }
}

// What the quit does: every commit under way is stopped as Stop stops one, a hook that ignores TERM too,
// and nothing of it is left running.
TEST_F(GitServiceCommits, StoppingEveryCommitLeavesNoHookRunning) {
    const QString pidFile = m_temporary.filePath("hook.pid");
    // The hook writes its process id before it starts ignoring TERM and sleeps, so the test can
    // look for that very process afterwards.
    hook("pre-commit", "echo $$ > '" + pidFile.toUtf8() + "'\ntrap '' TERM\nsleep 30\n");
    const GitPorcelain listed = stageChange();
    const QString before = head();
    auto committing = commitListed(listed);
    // The shell creates the file before echo fills it, so waiting for its existence alone could
    // read an empty id.
    ASSERT_TRUE(runUntil([&] { return pidFileExists() && QFileInfo(pidFile).size() > 0; }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t hookPid = file.readAll().trimmed().toInt();
    // Text that is no number reads as 0, and kill with 0 addresses the caller's own process group,
    // which would make the check at the end meaningless.
    ASSERT_GT(hookPid, 0);
    EXPECT_TRUE(m_service->isCommitting());
    runTask(m_service->stopCommits());
    EXPECT_EQ(runTask(std::move(committing)), GitCommitOutcome::stopped());
    EXPECT_FALSE(m_service->isCommitting());
    EXPECT_EQ(head(), before);
    // Signal 0 sends nothing and just tells whether the process exists. It is polled because a
    // killed process keeps its id until it has been reaped.
    EXPECT_TRUE(runUntil([&] { return ::kill(hookPid, 0) != 0; })) << "the hook still runs";
    // With nothing under way it does nothing.
    runTask(m_service->stopCommits());
}

TEST_F(GitServiceCommits, AStopReachesOnlyTheCommitAskedLast) {
    // One second keeps the first commit running long enough for the second to queue behind it, and
    // is still well inside the deadline of 3s.
    hook("pre-commit", "sleep 1\n");
    const GitPorcelain listed = stageChange();
    auto first = commitListed(listed, "first");
    auto second = commitListed(listed, "second");
    ASSERT_TRUE(runUntil([&] { return pidFileExists(); }));
    // The second waits in the queue: it is stopped before it starts and never checks what is staged.
    runTask(m_service->stopCommit(m_repo + "/"));
    // The stop named the folder with a trailing slash and still found this repository's commits.
    // It took the second, which was asked last, and left the running one alone.
    EXPECT_EQ(runTask(std::move(first)).kind(), GitCommitOutcome::Kind::committed);
    EXPECT_EQ(runTask(std::move(second)), GitCommitOutcome::stopped());
    // The single check belongs to the first commit.
    EXPECT_EQ(m_runner.countOf("--cached"), 1);
    EXPECT_EQ(m_runner.countOf("status"), 0);
}

TEST_F(GitServiceCommits, ADeadlineAfterTheCommitWasMadeIsVerified) {
    // The hook adds a trailer, so the message of the commit differs from the one asked for. The
    // commit still has to be recognised as the one that was requested.
    hook("commit-msg", "printf '\\nSigned-off-by: Hook <hook@example.invalid>\\n' >> \"$1\"\n");
    // Git runs post-commit once HEAD has moved, so the deadline interrupts a commit that already
    // exists. Reporting a failure here would invite the user to commit the same change twice.
    hook("post-commit", "sleep 30\n");
    const GitPorcelain listed = stageChange();
    const QString before = head();
    const GitCommitOutcome outcome = runTask(commitListed(listed, "Subject line\n\nBody"));
    ASSERT_NE(head(), before);
    EXPECT_EQ(outcome, GitCommitOutcome::committed(shortHead()));
    EXPECT_TRUE(markerFiles().isEmpty()) << markerFiles().join(' ').toStdString();
}

TEST_F(GitServiceCommits, ADeadlineBeforeTheCommitStopsIt) {
    hook("pre-commit", "sleep 30\n");
    const GitPorcelain listed = stageChange();
    const QString before = head();
    // The message counts whole minutes, so the 3s deadline of these tests reads as 0.
    EXPECT_EQ(runTask(commitListed(listed)),
              GitCommitOutcome::failed("The commit did not finish within 0 minutes, and was stopped."));
    EXPECT_EQ(head(), before);
}

TEST_F(GitServiceCommits, AStopAfterAHookChangedTheFilesCannotTell) {
    // The hooks commit other content and another message; the stop comes while post-commit runs.
    hook("pre-commit", "echo 'hooked' > a.txt\ngit add a.txt\n");
    hook("commit-msg", "printf '\\nTrailer: yes\\n' >> \"$1\"\n");
    hook("post-commit", "sleep 30\n");
    const GitPorcelain listed = stageChange();
    const QString before = head();
    auto committing = commitListed(listed, "Subject");
    // Waits for HEAD and not for the marker file, which can appear while pre-commit is still
    // running. The stop has to come after the commit was made.
    ASSERT_TRUE(runUntil([&] { return head() != before; }));
    runTask(m_service->stopCommit(m_repo));
    // The parent fits but the files are not the listed ones, so this could equally be a commit
    // made by someone else. The answer therefore claims neither committed nor stopped. A changed
    // message alone, as in the test of the deadline after the commit, does not cause this doubt.
    EXPECT_EQ(runTask(std::move(committing)),
              GitCommitOutcome::unavailable("Stopped part way, and whether the commit was made is not known: "
                                            "HEAD is a commit on the same parent, with other files"));
}

TEST_F(GitServiceCommits, GoesWhileACommitRuns) {
    hook("pre-commit", "sleep 30\n");
    const GitPorcelain listed = stageChange();
    auto committing = commitListed(listed);
    ASSERT_TRUE(runUntil([&] { return pidFileExists(); }));
    // Destroying the service while the hook sleeps must still finish the waiting task. It ends
    // with an exception and not with an outcome, as nobody is left to verify the commit.
    m_service.reset();
    EXPECT_THROW(runTask(std::move(committing)), CancellationError);
}

TEST(GitServiceMachineCommits, AnotherComputerThatCannotBeStoppedOrIsAway) {
    QTemporaryDir temporary;
    const QString repo = temporary.path() + "/repo";
    test::makeRepository(repo);
    const QString hooks = temporary.path() + "/hooks";
    writeFile(hooks + "/pre-commit", "#!/bin/sh\nsleep 30\n");
    QFile::setPermissions(hooks + "/pre-commit", QFile::ReadOwner | QFile::ExeOwner);
    runGit(repo, {"config", "core.hooksPath", hooks});
    writeFile(repo + "/a.txt", "changed\n");
    runGit(repo, {"add", "a.txt"});
    const GitPorcelain listed = GitPorcelain::parse(
        runGit(repo, {"status", "--porcelain=v2", "--branch", "--no-renames", "-z"}), false);

    CommitCountingRunner runner;
    SystemWallClock clock;
    GitTiming timing;
    timing.commitDeadline = 2s;
    // The machine is reachable but names no runtime folder. At the deadline the answer is then
    // unavailable, where a local commit is stopped and reported as failed: git may go on running
    // over there, and its result is not known.
    GitService::Machine machine{
        .name = []() -> QCoro::Task<QString> { co_return QStringLiteral("Lab"); },
        .isUnreachable = []() -> QCoro::Task<bool> { co_return false; },
        .runtimeFolder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }};
    GitService service(machine, runner, clock, GitCommands::forMachine("/usr/bin/git"), timing);
    EXPECT_EQ(
        runTask(service.commit("m", listed.changeList.changes, repo)),
        GitCommitOutcome::unavailable("The commit did not finish within 0 minutes, and could not be stopped "
                                      "there: git and its hooks may still be running"));

    // Not connected when the commit is sent: nothing reached git.
    QFile::remove(hooks + "/pre-commit");
    // The commit is sent to the machine through a shell, and that is the command refused here.
    // Since nothing was started, the outcome is notMade, which leaves no doubt about a commit. The
    // text uses "Lab" from the name callback and not the identity "lab" in the error.
    runner.refuse = [](const Command& command) { return command.executable == "/bin/sh"; };
    EXPECT_EQ(runTask(service.commit("m", listed.changeList.changes, repo)),
              GitCommitOutcome::notMade("Lab is not connected"));
}

TEST(GitServiceCommitSubject, FirstLineThatIsNotBlankOrAComment) {
    // Blank lines and comment lines are passed over, and the tab, the space and the carriage
    // return around the text are trimmed off.
    EXPECT_EQ(GitService::subject("\n  \n# comment\n\t Subject here \r\nbody"), "Subject here");
    // The Unicode line separator ends a line just as a newline does, so the subject stops before
    // it.
    EXPECT_EQ(GitService::subject(QString("a") + QChar(0x2028) + "b"), "a");
    // A comment needs no space after the #. With no line left, the answer is nullopt and not an
    // empty string.
    EXPECT_EQ(GitService::subject("# only\n#comments\n"), std::nullopt);
    EXPECT_EQ(GitService::subject(""), std::nullopt);
}

} // namespace
} // namespace corvane
