// The git service's writes with real git: literal pathspecs, the unmatched-path retry, batches, the
// queue's order, diffs and their failures.
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"

#include "GitObserverTestSupport.h"
#include "GitTestSupport.h"
#include "support/Coroutines.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::runGit;
using test::runTask;
using test::writeFile;

// The system runner, with a record of every command and a hook that may answer in its place.
class RecordingRunner final : public CommandRunning {
public:
    using Intercept = std::function<std::optional<CommandResult>(const Command&)>;

    QCoro::Task<CommandResult> run(Command command) override {
        commands.append(command);
        if (intercept) {
            if (auto answer = intercept(command)) co_return *answer;
        }
        SystemCommandRunner& system = m_system;
        auto running = system.run(std::move(command));
        co_return co_await std::move(running);
    }
    int countOf(const QString& word) const {
        return int(std::count_if(commands.begin(), commands.end(),
                                 [&](const Command& c) { return c.arguments.contains(word); }));
    }

    QList<Command> commands;
    Intercept intercept;

private:
    SystemCommandRunner m_system{500ms};
};

GitCommands::Environment personEnvironment(const QString& home) {
    return {{"PATH", "/usr/bin:/bin"},
            {"HOME", home},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"GIT_CONFIG_GLOBAL", "/dev/null"},
            // A person's pathspec settings must change nothing.
            {"GIT_GLOB_PATHSPECS", "1"},
            {"GIT_ICASE_PATHSPECS", "1"}};
}

class GitServiceWrites : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_temporary.isValid());
        m_repo = m_temporary.path() + "/repo";
        test::makeRepository(m_repo);
    }

    std::unique_ptr<GitService> makeService(std::optional<QString> git = QString("/usr/bin/git"),
                                            GitTiming timing = {}) {
        return std::make_unique<GitService>(
            GitService::Setup{.runner = &m_runner,
                              .watcher = &m_watcher,
                              .clock = &m_clock,
                              .commands = GitCommands(git, personEnvironment(m_temporary.path()), {}),
                              .timing = timing,
                              .homeDirectory = m_temporary.path(),
                              .markerFolder = [this] { return std::optional(m_temporary.path()); }});
    }
    QStringList staged() const {
        return QString::fromUtf8(runGit(m_repo, {"diff", "--cached", "--name-only", "-z"}))
            .split(u'\0', Qt::SkipEmptyParts);
    }

    QTemporaryDir m_temporary;
    QString m_repo;
    RecordingRunner m_runner;
    test::FakeWatcher m_watcher;
    SystemWallClock m_clock;
};

TEST_F(GitServiceWrites, HostileNamesAreMatchedLiterally) {
    const QStringList hostile{"*.c", "[ab]", ":(top)x", "-leading", "?"};
    for (const QString& name : hostile + QStringList{"a.c", "a", "b", "x", "Q"})
        writeFile(m_repo + "/" + name, "x\n");
    const auto service = makeService();
    EXPECT_EQ(runTask(service->stage(hostile, m_repo)), GitWriteOutcome::done());
    QStringList expected = hostile;
    expected.sort();
    QStringList got = staged();
    got.sort();
    EXPECT_EQ(got, expected);

    EXPECT_EQ(runTask(service->unstage({"*.c", "[ab]"}, m_repo + "/")), GitWriteOutcome::done());
    got = staged();
    got.sort();
    EXPECT_EQ(got, (QStringList{"-leading", ":(top)x", "?"}));
}

TEST_F(GitServiceWrites, PathsGitDoesNotKnowAreDroppedAndTheRestRetried) {
    writeFile(m_repo + "/a.txt", "changed\n");
    writeFile(m_repo + "/new.txt", "new\n");
    const auto service = makeService();
    EXPECT_EQ(runTask(service->stage({"gone.txt", "new.txt", "never.txt"}, m_repo)), GitWriteOutcome::done());
    EXPECT_EQ(staged(), QStringList{"new.txt"});
    // git names one unmatched pathspec per refusal: one run per unknown path, then the rest.
    EXPECT_EQ(m_runner.countOf("add"), 3);
    // Discarding an untracked path alone leaves nothing to run, which is done.
    EXPECT_EQ(runTask(service->discard({"new-untracked.txt"}, m_repo)), GitWriteOutcome::done());
    EXPECT_EQ(runTask(service->discard({"a.txt"}, m_repo)), GitWriteOutcome::done());
    EXPECT_EQ(test::readFile(m_repo + "/a.txt"), QByteArray("a\n"));
}

TEST_F(GitServiceWrites, TenThousandPathsGoInBatches) {
    QStringList paths;
    for (int index = 0; index < 10000; ++index) {
        const QString path =
            QStringLiteral("folder-with-a-long-name/file-%1.txt").arg(index, 5, 10, QChar('0'));
        paths.append(path);
        writeFile(m_repo + "/" + path, QByteArray::number(index));
    }
    const auto service = makeService();
    EXPECT_EQ(runTask(service->stage(paths, m_repo)), GitWriteOutcome::done());
    EXPECT_EQ(staged().size(), 10000);
    EXPECT_GE(m_runner.countOf("add"), 5);
    for (const Command& command : m_runner.commands) {
        qint64 bytes = 0;
        for (const QString& argument : command.arguments)
            bytes += argument.toUtf8().size() + 1;
        EXPECT_LE(bytes, 100000);
    }
}

TEST_F(GitServiceWrites, AFailingBatchKeepsTheOnesBefore) {
    // Paths of about 2,000 bytes: about fifty fit in one command line.
    QString deep;
    for (int level = 0; level < 8; ++level)
        deep += QString(240, QChar('a' + level)) + "/";
    QStringList paths;
    for (int index = 0; index < 80; ++index) {
        paths.append(deep + QStringLiteral("file-%1").arg(index));
        writeFile(m_repo + "/" + paths.last(), "x\n");
    }
    int adds = 0;
    m_runner.intercept = [&adds](const Command& command) -> std::optional<CommandResult> {
        if (!command.arguments.contains("add") || ++adds < 2) return std::nullopt;
        CommandResult refused;
        refused.exitCode = 128;
        refused.standardError = "fatal: Unable to create 'index.lock': File exists.\n";
        return refused;
    };
    const auto service = makeService();
    EXPECT_EQ(runTask(service->stage(paths, m_repo)),
              GitWriteOutcome::failed("fatal: Unable to create 'index.lock': File exists."));
    // The first batch stays staged, nothing of the second is.
    const QList<QStringList> batches = GitCommands::batches(paths, {"-C", m_repo, "add", "-A", "--"});
    ASSERT_GE(batches.size(), 2);
    const QStringList first = staged();
    EXPECT_EQ(first.size(), batches[0].size());
    EXPECT_TRUE(QSet<QString>(first.begin(), first.end()) ==
                QSet<QString>(batches[0].begin(), batches[0].end()));
}

TEST_F(GitServiceWrites, RefusalsBeforeGitRuns) {
    const auto service = makeService();
    EXPECT_EQ(runTask(service->stage({}, m_repo)), GitWriteOutcome::done());
    EXPECT_EQ(runTask(service->stage({"a.txt", ""}, m_repo)),
              GitWriteOutcome::failed("A path to ask git about was empty, so nothing was done."));
    EXPECT_EQ(runTask(service->diff("", GitDiffSide::staged, m_repo)),
              GitDiffOutcome::failed("A path to ask git about was empty, so nothing was done."));
    EXPECT_TRUE(m_runner.commands.isEmpty());

    const auto noGit = makeService(std::nullopt);
    EXPECT_EQ(runTask(noGit->stage({"a.txt"}, m_repo)), GitWriteOutcome::unavailable("Git was not found."));
    EXPECT_EQ(runTask(noGit->diff("a.txt", GitDiffSide::unstaged, m_repo)),
              GitDiffOutcome::unavailable("Git was not found."));
}

TEST_F(GitServiceWrites, GitThatCannotStartHangsOrFails) {
    const QString hanging = m_temporary.path() + "/hanging-git";
    writeFile(hanging, "#!/bin/sh\nsleep 30\n");
    QFile::setPermissions(hanging, QFile::ReadOwner | QFile::ExeOwner);
    GitTiming timing;
    timing.writeDeadline = 1s;
    const auto hangs = makeService(hanging, timing);
    EXPECT_EQ(runTask(hangs->stage({"a.txt"}, m_repo)),
              GitWriteOutcome::failed("Git did not answer within 1 seconds."));

    const auto missing = makeService(m_temporary.path() + "/no-such-git");
    const GitWriteOutcome notStarted = runTask(missing->stage({"a.txt"}, m_repo));
    EXPECT_EQ(notStarted.kind(), GitWriteOutcome::Kind::unavailable);
    EXPECT_TRUE(notStarted.text().startsWith("Git could not be started: "))
        << notStarted.text().toStdString();

    const QString loud = m_temporary.path() + "/loud-git";
    writeFile(loud, "#!/bin/sh\nprintf '%0700d' 0 >&2\nexit 128\n");
    QFile::setPermissions(loud, QFile::ReadOwner | QFile::ExeOwner);
    const GitWriteOutcome failed = runTask(makeService(loud)->stage({"a.txt"}, m_repo));
    EXPECT_EQ(failed, GitWriteOutcome::failed(QString(600, u'0') + QChar(0x2026)));
}

TEST_F(GitServiceWrites, DiffsOfEachSide) {
    writeFile(m_repo + "/a.txt", "a\nb\n");
    runGit(m_repo, {"add", "a.txt"});
    writeFile(m_repo + "/a.txt", "a\nb\nc\n");
    writeFile(m_repo + "/new file", "n\n");
    QFile::link("a.txt", m_repo + "/link");
    const auto service = makeService();

    using LineDiff::Kind;
    const auto line = [](Kind kind, QString text, std::optional<int> oldNumber, std::optional<int> newNumber,
                         bool missing = false) {
        return LineDiff::Line{kind, std::move(text), oldNumber, newNumber, missing};
    };
    EXPECT_EQ(runTask(service->diff("a.txt", GitDiffSide::staged, m_repo)),
              GitDiffOutcome::diff(
                  {{}, {{1, 1, 1, 2, {line(Kind::context, "a", 1, 1), line(Kind::added, "b", {}, 2)}}}}));
    EXPECT_EQ(runTask(service->diff("a.txt", GitDiffSide::unstaged, m_repo)),
              GitDiffOutcome::diff({{},
                                    {{1,
                                      2,
                                      1,
                                      3,
                                      {line(Kind::context, "a", 1, 1), line(Kind::context, "b", 2, 2),
                                       line(Kind::added, "c", {}, 3)}}}}));
    EXPECT_EQ(
        runTask(service->diff("new file", GitDiffSide::untracked, m_repo)),
        GitDiffOutcome::diff({{"new file mode 100644"}, {{0, 0, 1, 1, {line(Kind::added, "n", {}, 1)}}}}));
    const GitDiffOutcome link{GitDiffOutcome::diff(
        {{"new file mode 120000"}, {{0, 0, 1, 1, {line(Kind::added, "a.txt", {}, 1, true)}}}})};
    EXPECT_EQ(runTask(service->diff("link", GitDiffSide::untracked, m_repo)), link);
    EXPECT_EQ(runTask(service->diff("a.txt", GitDiffSide::unstaged, m_repo + "/missing")).kind(),
              GitDiffOutcome::Kind::failed);

    // An answer cut at 4 MiB is too large, whatever its first lines hold.
    writeFile(m_repo + "/wide.txt", QByteArray(3 * 1024 * 1024, 'w') + "\n");
    runGit(m_repo, {"add", "wide.txt"});
    writeFile(m_repo + "/wide.txt", QByteArray(3 * 1024 * 1024, 'v') + "\n");
    EXPECT_EQ(runTask(service->diff("wide.txt", GitDiffSide::unstaged, m_repo)), GitDiffOutcome::tooLarge());
}

TEST_F(GitServiceWrites, DiffsThatAnswerStatusOneWithoutOutput) {
    QFile::link("a.txt", m_repo + "/link");
    writeFile(m_repo + "/plain", "p\n");
    // As git answers some no-index diffs of links elsewhere: status 1, nothing printed.
    m_runner.intercept = [](const Command& command) -> std::optional<CommandResult> {
        if (!command.arguments.contains("diff")) return std::nullopt;
        CommandResult result;
        result.exitCode = 1;
        return result;
    };
    const auto service = makeService();
    EXPECT_EQ(runTask(service->diff("link", GitDiffSide::untracked, m_repo)),
              GitDiffOutcome::diff(
                  {{"new file mode 120000"},
                   {{0, 0, 1, 1, {LineDiff::Line{LineDiff::Kind::added, "a.txt", {}, 1, true}}}}}));
    EXPECT_EQ(runTask(service->diff("plain", GitDiffSide::untracked, m_repo)),
              GitDiffOutcome::failed("git exited 1"));
    EXPECT_EQ(runTask(service->diff("a.txt", GitDiffSide::staged, m_repo)),
              GitDiffOutcome::failed("git exited 1"));
}

// Records how a write ended: true when it was cancelled because the service went.
QCoro::Task<> endOf(QCoro::Task<GitWriteOutcome> write, std::shared_ptr<std::optional<bool>> cancelled) {
    try {
        co_await std::move(write);
        *cancelled = false;
    } catch (const CancellationError&) {
        *cancelled = true;
    }
}

// The queue in virtual time: every git call takes a second.
TEST(GitServiceQueue, WritesOfOneWorktreeRunInTurnAndOthersDoNotWait) {
    VirtualClock clock;
    test::ClockedRunner runner(clock);
    runner.script = [](const QStringList& arguments) {
        if (arguments.contains("diff")) return test::ClockedRunner::Reply{10ms, test::gitAnswer({})};
        return test::ClockedRunner::Reply{1s, test::gitAnswer({})};
    };
    test::FakeWatcher watcher;
    auto service = std::make_unique<GitService>(
        GitService::Setup{.runner = &runner,
                          .watcher = &watcher,
                          .clock = &clock,
                          .commands = GitCommands(GitCommands::Fields{.executable = "/usr/bin/git"}),
                          .homeDirectory = "/home/me"});
    auto a = service->stage({"a"}, "/r");
    auto b = service->unstage({"b"}, "/r/");
    auto c = service->discard({"c"}, "/r");
    auto other = service->stage({"o"}, "/other");
    auto diffing = service->diff("d", GitDiffSide::unstaged, "/r");
    test::elapse(clock, 4s, 50ms);
    std::vector<std::pair<QString, std::chrono::milliseconds>> starts;
    for (const auto& call : runner.calls)
        starts.emplace_back(call.arguments.last(), test::millis(call.at));
    using P = std::pair<QString, std::chrono::milliseconds>;
    EXPECT_EQ(starts, (std::vector<P>{{":(literal)a", 0ms},
                                      {":(literal)o", 0ms},
                                      {":(literal)d", 0ms},
                                      {":(literal)b", 1000ms},
                                      {":(literal)c", 2000ms}}));

    // A service that goes while writes wait: their callers learn it, nothing runs against it.
    auto late = service->stage({"x"}, "/r");
    auto later = service->stage({"y"}, "/r");
    test::elapse(clock, 100ms);
    auto lateEnd = std::make_shared<std::optional<bool>>();
    auto laterEnd = std::make_shared<std::optional<bool>>();
    auto watchingLate = endOf(std::move(late), lateEnd);
    auto watchingLater = endOf(std::move(later), laterEnd);
    service.reset();
    test::elapse(clock, 2s);
    EXPECT_EQ(*lateEnd, std::optional(true));
    EXPECT_EQ(*laterEnd, std::optional(true));
}

} // namespace
} // namespace corvane
