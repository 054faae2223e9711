// Another computer's first look at a folder: the resolve, HEAD and the status in one run, each answer the
// same as the call alone would give, and the service falling back to the calls one by one.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"

#include "support/Coroutines.h"
#include "support/HostileNames.h"
#include "support/TestSupport.h"
#include "tests/CorvaneCore/Git/GitTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

const QString firstLookMark = QStringLiteral("CORVANE_GIT_0123456789abcdef0123456789abcdef");

// What the reader takes of an answer: its exit status and both streams.
std::tuple<qint32, QByteArray, QByteArray, bool> answerShape(const CommandResult& result) {
    return {result.exitCode, result.standardOutput, result.standardError, result.isTruncated};
}

// Counts the runs and fails those the test names.
class FirstLookRunner final : public CommandRunning {
public:
    QCoro::Task<CommandResult> run(Command command) override {
        commands.push_back(command);
        if (failsShell && command.executable == u"/bin/sh") throw std::runtime_error("timed out");
        auto running = m_real.run(std::move(command));
        co_return co_await std::move(running);
    }
    std::vector<Command> commands;
    bool failsShell = false;

private:
    SystemCommandRunner m_real{500ms};
};

GitService::Machine firstLookMachine() {
    return GitService::Machine{
        .name = []() -> QCoro::Task<QString> { co_return QStringLiteral("Lab"); },
        .isUnreachable = []() -> QCoro::Task<bool> { co_return false; },
        .runtimeFolder = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }};
}

// The first observation with something known of the worktree's changes, or the first failure.
std::optional<GitObservation> firstLookAnswer(GitService& service, const QString& folder) {
    Channel<GitObservation> channel = service.observe(folder);
    auto answer = std::make_shared<std::optional<GitObservation>>();
    auto reading = [](Channel<GitObservation>* from,
                      std::shared_ptr<std::optional<GitObservation>> into) -> QCoro::Task<> {
        while (auto observation = co_await from->next()) {
            const auto status = observation->status();
            if (status && status->changes == ChangeState::checking()) continue;
            *into = std::move(observation);
            co_return;
        }
    }(&channel, answer);
    if (!test::runUntil([&] { return answer->has_value(); }, 20s)) return std::nullopt;
    return *answer;
}

} // namespace

TEST(GitFirstLook, ReaderSplitsTheAnswersAndKeepsWhatACutOutputHolds) {
    const QByteArray m = firstLookMark.toLatin1();
    const QByteArray status = QByteArray("# branch.head main\0? new\0", 25);
    const QByteArray output = status + "\n" + m + " 0\n" + "/r\n/r/.git\n/r/.git\nfiles\n\n" + m + " 0\n" +
                              "abc\nrefs/heads/main\n\n" + m + " 0\n";
    const QByteArray error = "\n" + m + "\nwarning: x\n\n" + m + "\nfatal: y\n" + m + "\n";
    const auto look = GitCommands::firstLook(test::commandResult(0, output, error), firstLookMark);
    ASSERT_TRUE(look.status && look.resolve && look.head);
    EXPECT_EQ(answerShape(*look.status), answerShape(test::commandResult(0, status)));
    EXPECT_EQ(answerShape(*look.resolve), answerShape(test::commandResult(0, "/r\n/r/.git\n/r/.git\nfiles\n", "warning: x\n")));
    EXPECT_EQ(answerShape(*look.head), answerShape(test::commandResult(0, "abc\nrefs/heads/main\n", "fatal: y")));

    // Cut short (the output limit, or a mark line that is not whole): what follows the last whole mark is not
    // an answer.
    for (const qsizetype cut : {output.indexOf("abc\nrefs"), output.size() - 3, output.size() - 1}) {
        const auto cutLook = GitCommands::firstLook(test::commandResult(0, output.left(cut), error), firstLookMark);
        EXPECT_TRUE(cutLook.status && cutLook.resolve) << cut;
        EXPECT_FALSE(cutLook.head) << cut;
    }
    EXPECT_FALSE(GitCommands::firstLook(test::commandResult(0, output, {}), firstLookMark).status);
    EXPECT_FALSE(GitCommands::firstLook(test::commandResult(0, status, error), firstLookMark).status);

    // A status longer than its own run keeps is cut where that run would have cut it.
    const QByteArray longStatus(Command::defaultOutputLimit + 10, 'x');
    const auto cut = GitCommands::firstLook(test::commandResult(0, longStatus + "\n" + m + " 0\n", "\n" + m + "\n"), firstLookMark);
    ASSERT_TRUE(cut.status);
    EXPECT_EQ(cut.status->standardOutput.size(), Command::defaultOutputLimit);
    EXPECT_TRUE(cut.status->isTruncated);
}

// Each answer of the one run equals the call alone, as the observer would make it (HEAD and the status in the
// worktree's root), under dash, bash --posix and BusyBox, for folders and files with hostile names.
TEST(GitFirstLook, EachAnswerIsTheCallAloneUnderEveryShell) {
    QTemporaryDir temporary;
    const QString base = temporary.path() + "/" + QString::fromUtf8(test::HostileNames::hostileFolderName());
    test::ScopedEnvironment environment;
    environment.set("GIT_CEILING_DIRECTORIES", temporary.path());
    const QString dirty = base + "/dirty";
    test::makeRepository(dirty);
    for (const QString& name : test::HostileNames::texts()) {
        test::writeFile(dirty + "/" + name, "tracked\n");
        test::writeFile(dirty + "/sub/" + name, "untracked\n");
    }
    test::runGit(dirty, {"add", "-A", "--", "."});
    test::runGit(dirty, {"commit", "-q", "-m", "names"});
    for (const QString& name : test::HostileNames::texts())
        test::writeFile(dirty + "/" + name, "changed\n");
    test::writeFile(dirty + "/sub/new file", "new\n");
    const QString unborn = base + "/unborn";
    test::makeRepository(unborn, false);
    const QString plain = base + "/plain";
    QDir().mkpath(plain);
    const QString feed = base + "/line\nfeed";
    test::makeRepository(feed);

    struct Folder {
        QString folder;
        QString root;
    };
    const Folder folders[] = {{dirty, dirty},          {dirty + "/sub", dirty}, {unborn, unborn},
                              {plain, plain},          {feed, feed},            {base + "/missing", base + "/missing"}};
    struct Shell {
        const char* name;
        QStringList words;
    };
    const Shell shells[] = {{"dash", {"/bin/dash"}},
                            {"bash --posix", {"/bin/bash", "--posix"}},
                            {"busybox", {"/usr/bin/busybox", "sh"}}};
    const GitCommands commands = GitCommands::forMachine("/usr/bin/git");
    SystemCommandRunner runner(500ms);
    const auto alone = [&](const QStringList& arguments, const QString& folder) {
        return test::runTask(runner.run(*commands.command(arguments, folder, 10s, Command::defaultOutputLimit)));
    };
    for (const Shell& shell : shells) {
        for (const Folder& folder : folders) {
            SCOPED_TRACE(std::string(shell.name) + " in " + folder.folder.toStdString());
            auto command = *commands.firstLookCommand(folder.folder, firstLookMark, 10s);
            ASSERT_EQ(command.executable, "/bin/sh");
            command.executable = shell.words.first();
            command.arguments = shell.words.mid(1) + command.arguments;
            const auto look = GitCommands::firstLook(test::runTask(runner.run(command)), firstLookMark);
            ASSERT_TRUE(look.status && look.resolve && look.head);
            const CommandResult resolved = alone(GitCommands::machineResolveArguments(), folder.folder);
            EXPECT_EQ(answerShape(*look.resolve), answerShape(resolved));
            EXPECT_EQ(answerShape(*look.head), answerShape(alone(GitCommands::headArguments(), folder.root)));
            EXPECT_EQ(answerShape(*look.status), answerShape(alone(GitCommands::statusArguments(), folder.root)));
            if (folder.folder == dirty) {
                EXPECT_EQ(GitCommands::machineLocation(*look.resolve)->location.root, dirty);
                EXPECT_TRUE(look.status->standardOutput.contains("$(touch PWNED)"));
            }
        }
    }
    EXPECT_FALSE(QFile::exists(base + "/dirty/PWNED"));
    EXPECT_FALSE(QFile::exists("PWNED"));
}

// The first status of a folder on another computer comes of one run there, and says what the calls one by one
// said; when that run fails short of the computer being away, the calls one by one still answer.
TEST(GitFirstLook, TheServiceAsksOnceAndFallsBackToTheCalls) {
    QTemporaryDir temporary;
    test::ScopedEnvironment environment;
    environment.set("GIT_CEILING_DIRECTORIES", temporary.path());
    const QString root = temporary.path() + "/repo";
    test::makeRepository(root);
    test::writeFile(root + "/a.txt", "changed\n");
    test::writeFile(root + "/sub/new.txt", "new\n");

    std::optional<GitObservation> answers[2];
    for (const bool failsShell : {false, true}) {
        SCOPED_TRACE(failsShell ? "the one run fails" : "the one run answers");
        FirstLookRunner runner;
        runner.failsShell = failsShell;
        GitService service(firstLookMachine(), runner, SystemWallClock::shared(), GitCommands::forMachine("/usr/bin/git"),
                           GitTiming{});
        answers[failsShell] = firstLookAnswer(service, root + "/sub");
        ASSERT_TRUE(answers[failsShell]);
        const auto status = answers[failsShell]->status();
        ASSERT_TRUE(status) << answers[failsShell]->text().toStdString();
        EXPECT_EQ(status->worktreeRoot, root);
        EXPECT_EQ(status->head, GitHead::branch("main"));
        EXPECT_EQ(status->changes, ChangeState::dirty(GitChangeCounts{.unstaged = 1, .untracked = 1}));
        EXPECT_EQ(runner.commands.size(), failsShell ? 4u : 1u);
    }
    EXPECT_EQ(answers[0], answers[1]);

    // Git missing there: the words of the call alone, not the shell's.
    FirstLookRunner runner;
    const GitCommands missing = GitCommands::forMachine("/nonexistent/git");
    GitService service(firstLookMachine(), runner, SystemWallClock::shared(), missing, GitTiming{});
    const auto answer = firstLookAnswer(service, root);
    ASSERT_TRUE(answer);
    // Here a missing program fails to start, where a shell there says 127: either way the call alone's words.
    SystemCommandRunner plain(500ms);
    std::optional<GitObservation> alone;
    try {
        const auto command = *missing.command(GitCommands::machineResolveArguments(), root, 10s, Command::defaultOutputLimit);
        alone = GitCommands::failure(test::runTask(plain.run(command)));
    } catch (...) {
        alone = GitCommands::failure(std::current_exception(), GitTiming{}.callDeadline);
    }
    EXPECT_EQ(*answer, *alone) << answer->text().toStdString();
}
