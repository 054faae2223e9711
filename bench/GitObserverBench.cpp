// The git service's change check on a large working tree: a repository of 100,000 files of which 10,000
// are modified or untracked. The check (git run by the service's runner, its output parsed, the status
// published) is timed against `git status --porcelain=v2 -z` run on its own in the same run; the goal is
// a ratio of at most 1.2. The time to place the recursive watch of the working tree is printed beside.

#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitWorktreeObserver.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemFileWatcher.h"
#include "CorvaneModel/Foundation/PathKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int fileCount = 100000;
constexpr int filesPerFolder = 100;
constexpr int modifiedCount = 5000;
constexpr int untrackedCount = 5000;
constexpr int rounds = 7;
constexpr double goalRatio = 1.2;

QProcessEnvironment gitEnvironment() {
    QProcessEnvironment environment = bench::withGitIdentity(QProcessEnvironment::systemEnvironment());
    environment.insert("GIT_OPTIONAL_LOCKS", "0");
    return environment;
}

QByteArray git(const QString& root, const QStringList& arguments) {
    QProcess process;
    process.setProcessEnvironment(gitEnvironment());
    process.start("git", QStringList{"-C", root} + arguments);
    process.waitForFinished(-1);
    if (process.exitCode() != 0) {
        std::fprintf(stderr, "git %s failed: %s\n", qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return process.readAllStandardOutput();
}

QString filePath(const QString& root, int i) {
    return QString("%1/d%2/f%3.txt").arg(root).arg(i / filesPerFolder).arg(i);
}

void writeText(const QString& path, const std::string& text, bool append = false) {
    std::ofstream out(path.toStdString(), append ? std::ios::app : std::ios::trunc);
    out << text;
}

void buildRepository(const QString& root) {
    for (int folder = 0; folder < fileCount / filesPerFolder; ++folder)
        QDir().mkpath(QString("%1/d%2").arg(root).arg(folder));
    for (int i = 0; i < fileCount; ++i)
        writeText(filePath(root, i), "line " + std::to_string(i) + "\n");
    git(root, {"init", "-q", "-b", "main"});
    // No collection in the background: it would disturb the timing and outlive the folder.
    git(root, {"config", "gc.auto", "0"});
    git(root, {"add", "-A"});
    git(root, {"commit", "-q", "-m", "files"});
    for (int i = 0; i < modifiedCount; ++i)
        writeText(filePath(root, i * (fileCount / modifiedCount)), "more\n", true);
    for (int i = 0; i < untrackedCount; ++i)
        writeText(QString("%1/d%2/new%3.txt").arg(root).arg(i % (fileCount / filesPerFolder)).arg(i),
                  "new\n");
}

void runEventsFor(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Notes when the last status check started.
class TimedRunner final : public CommandRunning {
public:
    QCoro::Task<CommandResult> run(Command command) override {
        if (command.arguments.contains("status")) statusStarted = Clock::now();
        return m_system.run(std::move(command));
    }
    Clock::time_point statusStarted;

private:
    SystemCommandRunner m_system{500ms};
};

class TimedDesk final : public GitSubscriberDesk {
public:
    bool isSeen(const QUuid&) const override { return true; }
    void send(const GitObservation& observation, const QUuid&) override {
        last = observation;
        sentAt = Clock::now();
    }
    void resolveAgain(const QList<QUuid>&) override {}
    std::optional<GitObservation> last;
    Clock::time_point sentAt;
};

// A watch that ends at once, so that the files written between rounds ask for nothing.
class NoWatch final : public FileSystemWatching {
public:
    QCoro::AsyncGenerator<FileChange> changes(QStringList) override { co_return; }
    QCoro::AsyncGenerator<FileWatchEvent> events(QStringList, QStringList) override { co_return; }
};

qint64 untrackedIn(const std::optional<GitObservation>& observation) {
    if (!observation || !observation->status()) return -1;
    const auto counts = observation->status()->changes.counts();
    return counts ? counts->untracked : -1;
}

QCoro::Task<> beginWatch(QCoro::AsyncGenerator<FileWatchEvent>& stream) {
    auto first = co_await stream.begin();
    Q_UNUSED(first);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath() + "/repo";
    std::printf("building a repository of %d files with %d modified and %d untracked…\n", fileCount,
                modifiedCount, untrackedCount);
    std::fflush(stdout);
    buildRepository(root);

    TimedRunner runner;
    NoWatch watcher;
    TimedDesk desk;
    GitWorktreeObserver observer(
        GitWorktreeObserver::Setup{
            .runner = &runner,
            .watcher = &watcher,
            .clock = &SystemWallClock::shared(),
            .commands = GitCommands(QStringLiteral("/usr/bin/git"),
                                    {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}}, {}),
            .homeDirectory = QDir::homePath()},
        desk);
    const QUuid subscriber = QUuid::createUuid();
    observer.attach(subscriber, GitWorktreeLocation{root, root + "/.git", root + "/.git"},
                    GitRefFormat::files);
    while (untrackedIn(desk.last) < untrackedCount)
        runEventsFor(50ms);
    std::printf("first check: %lld untracked, %lld unstaged\n", untrackedIn(desk.last),
                static_cast<long long>(desk.last->status()->changes.counts()->unstaged));

    double bestGit = 1e100;
    double bestService = 1e100;
    int published = 0;
    for (int round = 0; round < rounds; ++round) {
        QByteArray listed;
        bestGit = std::min(bestGit, bench::timeBest(1, [&] {
                               listed = git(root, {"-c", "core.preloadIndex=false", "status",
                                                   "--porcelain=v2", "--branch", "--no-renames", "-z"});
                           }));
        // Untracked entries start a record with "? "; the files added by earlier rounds are among them.
        const qint64 untrackedListed =
            listed.count(QByteArrayLiteral("\0? ")) + (listed.startsWith("? ") ? 1 : 0);
        bench::expectWork("git status alone", untrackedListed, untrackedCount + round,
                          "untracked files listed");
        // One more untracked file, so that the check publishes a new status.
        writeText(QString("%1/extra%2.txt").arg(root).arg(round), "x\n");
        const qint64 expected = untrackedIn(desk.last) + 1;
        runEventsFor(1100ms); // past the pause after the last check
        observer.nudge(pathKey(root));
        while (untrackedIn(desk.last) != expected)
            runEventsFor(1ms);
        bestService =
            std::min(bestService, std::chrono::duration<double>(desk.sentAt - runner.statusStarted).count());
        if (untrackedIn(desk.last) == expected) ++published;
    }
    bench::expectWork("change check", published, rounds, "statuses published");
    const double ratio = bestService / bestGit;
    std::printf("git status --porcelain=v2 -z alone:     %8.1f ms\n", bestGit * 1000);
    std::printf("change check (run, parse, publish):    %8.1f ms\n", bestService * 1000);
    std::printf("ratio: %.3f (goal <= %.1f): %s\n", ratio, goalRatio, ratio <= goalRatio ? "met" : "NOT MET");

    // The recursive watch of the working tree, as the service places it.
    SystemFileWatcher system(50ms);
    const auto start = Clock::now();
    auto stream = system.events({root, root + "/.git"}, {root + "/.git/objects"});
    auto beginning = beginWatch(stream);
    { const SystemFileWatcher::ReadingHold placed; }
    const std::chrono::duration<double, std::milli> placing = Clock::now() - start;
    std::printf("placing the working-tree watch (%d folders): %.1f ms\n", fileCount / filesPerFolder + 1,
                placing.count());
    return bench::workStatus();
}
