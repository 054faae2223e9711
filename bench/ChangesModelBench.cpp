// The changes panel's model over real repositories:
// (1) 100,000 changed files, from the observation to the sections shown, against `git status
//     --porcelain=v2 -z` of the same worktree run directly (goal: ratio at most 0.5), and the longest
//     main-thread stall meanwhile (goal under 16 ms);
// (2) Stage All of 10,000 rows, from the press to the rows undimmed by the next list, against `git add -A`
//     of the same paths run directly (goal: ratio at most 1.5);
// (3) a commit of 10,000 staged files through `commit()` to its note, the panel's list read by the
//     service itself, against `git commit` of the same index run directly (goal: ratio at most 2).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchStallWatch.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Git/GitPorcelain.h"
#include "CorvaneCore/Git/GitService.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneModel/Foundation/PathKey.h"
#include "CorvaneUI/Changes/ChangesModel.h"
#include "CorvaneUI/Changes/CommitMessages.h"
#include "CorvaneUI/Editors/FileServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

// writeFiles() puts 1,000 files in a folder, so this count fills d0 to d99. Part 1 also expects
// this many rows, one for each untracked file.
constexpr int listedCount = 100000;
constexpr int writtenCount = 10000;

// The service in run() is given these same variables, so both sides of a ratio run git under equal
// conditions.
QProcessEnvironment gitEnvironment() {
    return withGitIdentity(QProcessEnvironment::systemEnvironment());
}

// Blocks the calling thread until git exits and returns its standard output. No Qt events are
// handled meanwhile, so a model's queued work stands still during a call.
QByteArray git(const QString& repo, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.setProcessEnvironment(gitEnvironment());
    process.start("git", QStringList{"-C", repo} + arguments);
    if (!input.isEmpty()) process.write(input);
    // Closing the channel gives git its end of input. Without it a command reading paths from
    // standard input, as the `add` in part 2 does, would wait for more.
    process.closeWriteChannel();
    process.waitForFinished(600000);
    // A non-zero exit throws with git's own error text, so run() stops there instead of timing
    // work that was not done.
    if (process.exitCode() != 0)
        throw std::runtime_error("git " + arguments.join(' ').toStdString() + ": " +
                                 process.readAllStandardError().toStdString());
    return process.readAllStandardOutput();
}

// The commit of README gives the branch a parent to return to: part 3 undoes each of its commits
// with `HEAD~1`, which would not resolve if the benchmark's commit were the first.
void makeRepository(const QString& repo) {
    QDir().mkpath(repo);
    git(repo, {"init", "-q", "-b", "main"});
    // No packing in the background, which would also outlive the temporary folder.
    git(repo, {"config", "gc.auto", "0"});
    QFile first(repo + "/README");
    if (!first.open(QIODevice::WriteOnly)) std::abort();
    first.write("bench\n");
    // Closing flushes the buffered text to disk, so the `git add` below reads the whole file.
    first.close();
    git(repo, {"add", "README"});
    git(repo, {"commit", "-q", "-m", "first"});
}

// File 12345 becomes d12/file-12345.txt and holds the text 12345. The files are left untracked,
// and the returned paths are relative to the repository, as git expects them in a pathspec.
QStringList writeFiles(const QString& repo, int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = QStringLiteral("d%1/file-%2.txt").arg(i / 1000).arg(i);
        QDir().mkpath(repo + "/" + path.section(u'/', 0, 0));
        QFile file(repo + "/" + path);
        if (!file.open(QIODevice::WriteOnly)) std::abort();
        file.write(QByteArray::number(i));
        paths.append(path);
    }
    return paths;
}

// Builds by hand the status a window would be given, from the output of a blocking git call. The
// caller picks the generation. HEAD must be on a branch once there is a commit, since the branch
// name is then dereferenced.
GitStatus readStatus(const QString& repo, qint64 generation) {
    const GitPorcelain read = GitPorcelain::parse(git(repo, GitCommands::statusArguments()), false);
    return GitStatus{.repositoryName = "repo",
                     .worktreeRoot = repo,
                     .gitDirectory = repo + "/.git",
                     .commonGitDirectory = repo + "/.git",
                     .head = read.commit ? GitHead::branch(*read.branch) : GitHead::unborn("main"),
                     .generation = generation,
                     .changes = ChangeState::dirty(read.counts),
                     .changeList = read.changeList,
                     .headCommit = read.commit};
}

// The system runner, counting the staged diffs a commit's check asks of git.
class CountingRunner final : public CommandRunning {
public:
    QCoro::Task<CommandResult> run(Command command) override {
        // The arguments must be looked at before the command is moved into the system runner on
        // the way to git.
        if (command.arguments.contains(QStringLiteral("--cached"))) ++stagedDiffs;
        SystemCommandRunner& system = m_system;
        auto running = system.run(std::move(command));
        co_return co_await std::move(running);
    }
    // Counts over the runner's whole life; part 3 takes the difference between two readings to get
    // the number for its own commits.
    int stagedDiffs = 0;

private:
    SystemCommandRunner m_system{std::chrono::milliseconds(500)};
};

class NullWatcher final : public FileSystemWatching {
public:
    // The sequence ends at once without a change, so the service hears nothing from the file
    // system. That is why part 3 has to nudge it after changing the repository directly.
    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }
};

// Stands in for the program's window: it keeps the latest observation and the model fetches it
// through a callback. The callbacks capture `this`, so a Window must stay where it was built.
struct Window {
    explicit Window(const QString& repo, GitService& service)
        : folder(repo)
        , services(FileSystems(), nullptr) {
        ChangesModel::Window made;
        made.gitObservation = [this] { return observation; };
        made.gitFolder = [this] { return std::optional(folder); };
        // The service lives on the stack of run(), so the shared pointer has an empty deleter; a
        // normal one would delete an object it does not own. The service must outlive the window.
        made.gitService = [&service] {
            return std::shared_ptr<GitObserving>(&service, [](GitObserving*) {});
        };
        made.clock = &clock;
        made.services = &services;
        made.isPanelVisible = [] { return true; };
        made.isSeen = [] { return false; };
        model = std::make_unique<ChangesModel>(std::make_shared<CommitMessages>(), made);
    }
    void read(const GitStatus& status) { read(GitObservation::repository(status)); }
    void read(GitObservation observed) {
        // The observation has to be in place before gitChanged(), because the model reads it back
        // through the callback set above and would otherwise see the previous one.
        observation = std::move(observed);
        model->gitChanged();
    }
    // Reads and waits for the list to be grouped.
    void readGrouped(const GitStatus& status) {
        read(status);
        // Compares the lists themselves, not just whether there is one, since the list of an
        // earlier round may still be grouped when the wait begins.
        waitUntil([&] { return model->groupedList() == status.changeList; });
    }

    QString folder;
    std::optional<GitObservation> observation;
    SystemWallClock clock;
    FileServices services;
    // Declared last so that it is destroyed first, while the clock and services it points to still
    // exist.
    std::unique_ptr<ChangesModel> model;
};

// Hands each observation of the service to the window, as the program's window does.
QCoro::Task<> follow(std::shared_ptr<Channel<GitObservation>> observations, Window& window) {
    for (;;) {
        auto next = observations->next();
        std::optional<GitObservation> observation = co_await std::move(next);
        // An empty value means the channel has ended, and the coroutine ends with it.
        if (!observation) co_return;
        window.read(*observation);
    }
}

// The parts run in order and share state: part 3 commits the files that the last round of part 2
// left staged in the small repository.
void run() {
    QTemporaryDir temporary;
    CountingRunner runner;
    NullWatcher watcher;
    SystemWallClock clock;
    GitCommands::Environment environment;
    for (const QString& key : gitEnvironment().keys())
        environment.insert(key, gitEnvironment().value(key));
    GitService service(GitService::Setup{.runner = &runner,
                                         .watcher = &watcher,
                                         .clock = &clock,
                                         .commands = GitCommands(QString("/usr/bin/git"), environment, {}),
                                         .homeDirectory = temporary.path(),
                                         .markerFolder = [&] { return std::optional(temporary.path()); }});

    // (1) Listing 100,000 changes.
    const QString big = temporary.path() + "/big";
    makeRepository(big);
    writeFiles(big, listedCount);
    // By default git lists a wholly untracked folder as one entry, which would give 100 entries,
    // d0/ to d99/, in place of 100,000.
    git(big, {"config", "status.showUntrackedFiles", "all"});
    const double direct = timeBest(3, [&] { git(big, GitCommands::statusArguments()); });
    // Read once, outside the clock, so the rounds below time the model's work alone and not git or
    // the parsing.
    const GitStatus listed = readStatus(big, 1);
    std::vector<double> shown;
    StallWatch stalls;
    qsizetype rows = 0;
    double longestTurnMs = 0;
    for (int round = 0; round < 3; ++round) {
        // Each round needs a new window: the loop below ends as soon as there is a grouped list,
        // which a reused model would already have.
        Window window(big, service);
        stalls.resume();
        const auto start = std::chrono::steady_clock::now();
        window.read(listed);
        double longestTurn = 0;
        // Turns the event loop by hand so that each turn can be timed. AllEvents without waiting
        // returns when nothing is pending, so the loop spins until the grouped list arrives. Turns
        // are in seconds, hence the factor of 1000 afterwards.
        while (!window.model->groupedList()) {
            const auto turn = std::chrono::steady_clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            longestTurn = std::max(longestTurn, since(turn));
        }
        longestTurnMs = std::max(longestTurnMs, longestTurn * 1000);
        shown.push_back(since(start));
        stalls.pause();
        // Reset in each round, so the check below sees the last round's rows and not the sum of
        // three.
        rows = 0;
        for (const auto& section : window.model->sections())
            rows += section.rows.size();
    }
    expectWork("(1) rows grouped", rows, listedCount, "rows");
    const double stall = ms(stalls.longest());

    // (2) Stage All of 10,000 rows.
    const QString small = temporary.path() + "/small";
    makeRepository(small);
    const QStringList paths = writeFiles(small, writtenCount);
    git(small, {"config", "status.showUntrackedFiles", "all"});
    const double directAdd = timeBest(3, [&] {
        git(small, {"reset", "-q"});
        // The paths go through standard input, so 10,000 names need no room on the command line.
        // The option for NUL separators matches the QChar(0) that joins them.
        git(small, {"add", "-A", "--pathspec-from-file=-", "--pathspec-file-nul"},
            paths.join(QChar(0)).toUtf8());
    });
    // The last timed round left the files staged; the window's first list should show them
    // unstaged.
    git(small, {"reset", "-q"});
    Window window(small, service);
    window.read(readStatus(small, 1));
    waitUntil([&] { return window.model->currentProtection().has_value(); });
    std::vector<double> stagings;
    qsizetype staged = 0;
    for (int round = 0; round < 3; ++round) {
        git(small, {"reset", "-q"});
        // Generations rise through the rounds: after the first read's 1 come 2 and 3, then 4 and
        // 5, then 6 and 7. The even one is the unstaged list, the odd one the list after staging.
        window.readGrouped(readStatus(small, 2 + round * 2));
        const QList<ChangesRow> unstaged = window.model->rows(ChangesGroup::unstaged);
        // When actions are off the press could not stage anything, so the reason is thrown instead
        // of timing it.
        if (const auto off = window.model->actionsOff()) throw std::runtime_error(off->toStdString());
        const auto start = std::chrono::steady_clock::now();
        window.model->stage(unstaged);
        // Waits for the answer to the press, seen on the first dimmed row, before git is asked for
        // the new list. Reading earlier could catch the index before the files are in it.
        waitUntil([&] {
            const auto dims = window.model->dims();
            return dims.isEmpty() || dims.begin()->answeredAt.has_value();
        });
        if (const auto failure = window.model->failure())
            throw std::runtime_error((failure->title + u' ' + failure->words).toStdString());
        // The next list is read by a direct git call inside the clock, as the goal runs to the
        // rows undimmed by that list.
        window.read(readStatus(small, 3 + round * 2));
        waitUntil([&] { return window.model->dimCounts().isEmpty(); });
        stagings.push_back(since(start));
        staged = window.model->rows(ChangesGroup::staged).size();
    }
    expectWork("(2) rows staged", staged, writtenCount, "rows");

    // (3) A commit of the 10,000 staged files.
    // The commit alone is timed; each is undone outside the time.
    std::vector<double> directCommits;
    int directlyCommitted = 0;
    for (int round = 0; round < 3; ++round) {
        const QByteArray before = git(small, {"rev-parse", "HEAD"});
        const auto start = std::chrono::steady_clock::now();
        git(small, {"commit", "-q", "-m", "direct"});
        directCommits.push_back(since(start));
        if (git(small, {"rev-parse", "HEAD"}) != before) ++directlyCommitted;
        // A soft reset moves the branch back one commit and keeps the index, so the next round has
        // the same 10,000 staged files to commit.
        git(small, {"reset", "-q", "--soft", "HEAD~1"});
    }
    expectWork("(3) commits made directly", directlyCommitted, 3, "commits");
    const double directCommit = *std::min_element(directCommits.begin(), directCommits.end());
    // The panel's list comes from the service's own observation, as in the program.
    auto observations =
        std::make_shared<Channel<GitObservation>>(service.observe(small, [] { return true; }));
    // From here this coroutine feeds the window from the service's channel, in place of the reads
    // made by hand in part 2.
    auto following = follow(observations, window);
    std::vector<double> commits;
    int committed = 0;
    const int diffsBefore = runner.stagedDiffs;
    for (int round = 0; round < 3; ++round) {
        // rev-parse ends its output with a line break, which must go before the hash can equal the
        // status's head commit.
        const QString head = QString::fromUtf8(git(small, {"rev-parse", "HEAD"})).trimmed();
        service.nudge(small);
        waitUntil([&] {
            const auto status = window.observation ? window.observation->status() : std::nullopt;
            // Without a watcher to say the index changed during a read, the wait includes the read
            // the nudge asked for after one under way, as a person's time to press Commit would.
            const GitWorktree* followed = service.worktree(pathKey(small));
            // The head check rules out an observation from before the soft reset, which still
            // names the undone commit. The rest asks that the shown list is grouped with 10,000
            // staged rows, that no read is running or pending, and that the service's staged list
            // is the one shown.
            return status && status->headCommit == head && status->changeList &&
                   window.model->groupedList() == status->changeList &&
                   window.model->rows(ChangesGroup::staged).size() == writtenCount && followed &&
                   !followed->changesRunning && !followed->changesPendingSince && followed->stagedSeen &&
                   followed->stagedSeen->list == *status->changeList;
        });
        window.model->setMessage("through the panel");
        const auto start = std::chrono::steady_clock::now();
        window.model->commit();
        // A failure also ends the wait, so a refused commit shows up as one too few in the count
        // below instead of hanging.
        waitUntil([&] { return window.model->note().has_value() || window.model->failure().has_value(); });
        commits.push_back(since(start));
        if (window.model->note() && window.model->note()->kind == ChangesNote::Kind::committed) ++committed;
        git(small, {"reset", "-q", "--soft", "HEAD~1"});
    }
    expectWork("(3) commits made", committed, 3, "commits");
    const int checkedByGit = runner.stagedDiffs - diffsBefore;

    // Times on both sides are in seconds and the best of three. The goals are only printed: the
    // exit code comes from workStatus(), which is not given the ratios here.
    std::printf(
        "(1) %d changes: sections shown in %.3f s (best), git status directly %.3f s: ratio %.2f (goal at "
        "most 0.5); longest main-thread stall %.1f ms, longest turn of the event loop %.1f ms (goal under 16 "
        "ms)\n",
        listedCount, *std::min_element(shown.begin(), shown.end()), direct,
        *std::min_element(shown.begin(), shown.end()) / direct, stall, longestTurnMs);
    const double bestStaging = *std::min_element(stagings.begin(), stagings.end());
    std::printf(
        "(2) Stage All of %d rows to undimmed: %.3f s, git add -A directly %.3f s: ratio %.2f (goal at most "
        "1.5)\n",
        writtenCount, bestStaging, directAdd, bestStaging / directAdd);
    const double bestCommit = *std::min_element(commits.begin(), commits.end());
    std::printf(
        "(3) commit of %d staged files to its note: %.3f s, git commit directly %.3f s: ratio %.2f (goal at "
        "most 2); %d of 3 checks asked git's staged diff\n",
        writtenCount, bestCommit, directCommit, bestCommit / directCommit, checkedByGit);
    // git keeps its objects read-only.
    QProcess::execute("chmod", {"-R", "u+w", temporary.path()});
    QCoreApplication::exit(workStatus());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // run() ends with QCoreApplication::exit(), which has an effect only while an event loop is
    // running, so it must be started from within the loop.
    return runOnLoop(application, run);
}
