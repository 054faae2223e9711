// The open-file finder's project listing, in one run: a repository of 200,000 files listed through git
// against `git ls-files -z` itself with the same arguments (the goal is at most 1.3x), and a folder of
// 20,000 files outside any repository walked against `find -type f` (the goal is at most 1.5x).

#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"
#include "bench/BenchCheck.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include <sys/resource.h>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::bench::timeBest;

namespace {

// Builds a repository and a plain folder in a temporary directory, runs four of the listings once
// to warm the file caches, then times rival listings in turn and prints each as a multiple of its
// reference. The lambdas in `main` leave their results in `listed`, `walked` and `sink`, which are
// checked after the timing to show that the work was done. `sink` is volatile so that its writes
// count as used, and it holds just the latest one, so the order of the timed pieces matters.
volatile qsizetype sink;

// `count` empty files in nested folders of 100 files each, ten folders to a parent.
void makeTree(const QString& root, int count) {
    for (int file = 0; file < count; ++file) {
        // File 12345 falls in folder 123, which gives module12/part3/source_12345.cpp.
        const int folder = file / 100;
        const QString path = QStringLiteral("%1/module%2/part%3/source_%4.cpp")
                                 .arg(root)
                                 .arg(folder / 10)
                                 .arg(folder % 10)
                                 .arg(file);
        // Files come in order, so the first of each hundred creates the folder for the 99 after
        // it. `section` drops the file name, and `mkpath` also makes the missing parents, `root`
        // included.
        if (file % 100 == 0) QDir().mkpath(path.section(u'/', 0, -2));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
    }
}

QByteArray runProgram(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // No time limit. QProcess gathers the output while it waits, so a child with megabytes to
    // write does not block on a full pipe. A program that cannot start also ends up here, as a
    // false return.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        std::exit(1);
    }
    return process.readAllStandardOutput();
}

// This process's own processor time, in seconds (children not counted).
double ownProcessorTime() {
    rusage usage{};
    // Covers all threads of the process, so work handed to a helper thread is counted too.
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Best of `rounds` for each piece of work, the pieces taking turns so that a busy machine disturbs
// them alike.
QList<double> timeAlternately(int rounds, const QList<std::function<void()>>& works) {
    // Any real time is below 1e100, so the first round replaces it. Results keep the order of
    // `works`, and callers pick them by position.
    QList<double> best(works.size(), 1e100);
    for (int round = 0; round < rounds; ++round)
        for (qsizetype at = 0; at < works.size(); ++at)
            best[at] = std::min(best[at], timeBest(1, works[at]));
    return best;
}

void printLine(const char* what, double seconds, double reference) {
    std::printf("  %-34s %8.2f ms   %5.2fx\n", what, seconds * 1e3, seconds / reference);
}

} // namespace

int main(int argc, char** argv) {
    // `QCoro::waitFor` below runs an event loop, which needs the application object.
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;

    const QString repository = dir.filePath("repository");
    makeTree(repository, 200000);
    runProgram("git", {"-C", repository, "init", "-q"});
    // Puts the files in git's index; no commit is made.
    runProgram("git", {"-C", repository, "add", "."});
    const QString plain = dir.filePath("plain");
    makeTree(plain, 20000);

    const GitCommands git(GitCommands::Fields{.executable = QStringLiteral("/usr/bin/git")});
    const ProjectFileLister lister(
        std::make_shared<SystemCommandRunner>(500ms),
        [git](const QStringList& arguments, const QString& folder, std::chrono::nanoseconds timeout,
              qint64 outputLimit) { return git.command(arguments, folder, timeout, outputLimit); },
        dir.filePath("home"));

    qsizetype listed = 0;
    // Blocks until the coroutine is done, so a timing covers the whole listing.
    const auto listRepository = [&] {
        listed = QCoro::waitFor(lister.files(repository, false)).paths.size();
    };
    const auto gitItself = [&] {
        sink = runProgram("/usr/bin/git", QStringList{"-C", repository} + ProjectFileLister::gitArguments())
                   .size();
    };
    SystemCommandRunner runner(500ms);
    const auto gitThroughRunner = [&] {
        // Paths here take at most 34 bytes with their terminator, so 200,000 of them make up to
        // 6.8 MB, within the 16 MiB limit.
        const auto command =
            git.command(ProjectFileLister::gitArguments(), repository, 10s, 16 * 1024 * 1024);
        sink = QCoro::waitFor(runner.run(*command)).standardOutput.size();
    };
    qsizetype walked = 0;
    const auto listPlain = [&] { walked = QCoro::waitFor(lister.files(plain, false)).paths.size(); };
    // Calls the walk directly, without the attempt through git that `listPlain` includes.
    const auto walkPlain = [&] {
        sink = ProjectFileLister::walk(plain, false, ProjectFileLister::walkLimit).paths.size();
    };
    const auto findItself = [&] { sink = runProgram("find", {plain, "-type", "f"}).size(); };

    // One round of each first, so that every side sees the same cached folders.
    listRepository();
    gitItself();
    listPlain();
    findItself();

    const QList<double> gitTimes = timeAlternately(9, {gitItself, gitThroughRunner, listRepository});
    const double gitTime = gitTimes[0];
    const double runnerTime = gitTimes[1];
    const double listTime = gitTimes[2];
    // The counter is cumulative, so one extra run of each is bracketed by two readings and their
    // difference taken.
    const double processorBefore = ownProcessorTime();
    listRepository();
    const double ownProcessor = ownProcessorTime() - processorBefore;
    const double runnerBefore = ownProcessorTime();
    gitThroughRunner();
    const double runnerProcessor = ownProcessorTime() - runnerBefore;
    std::printf("repository of 200,000 files (%lld listed)\n", static_cast<long long>(listed));
    bench::expectWork("listing through git", listed, 200000, "files listed");
    printLine("git ls-files -z (process)", gitTime, gitTime);
    printLine("git through the command runner", runnerTime, gitTime);
    printLine("listing through git", listTime, gitTime);
    std::printf("  this process's own processor time: %.2f ms listing, %.2f ms running git alone\n",
                ownProcessor * 1e3, runnerProcessor * 1e3);

    // `walkPlain` must stay after `findItself`: both write `sink`, and the check below expects the
    // walk's file count there, not the byte count of find's output.
    const QList<double> walkTimes = timeAlternately(15, {findItself, walkPlain, listPlain});
    const double findTime = walkTimes[0];
    const double walkTime = walkTimes[1];
    const double plainTime = walkTimes[2];
    std::printf("folder of 20,000 files outside a repository (%lld listed)\n",
                static_cast<long long>(walked));
    bench::expectWork("listing (git asked first, then walk)", walked, 20000, "files listed");
    bench::expectWork("walk", sink, 20000, "files walked");
    printLine("find -type f (process)", findTime, findTime);
    printLine("walk", walkTime, findTime);
    printLine("listing (git asked first, then walk)", plainTime, findTime);

    // A listing of 120 ms against git's 100 ms gives 1.2, within the goal of 1.3.
    const double gitRatio = listTime / gitTime;
    const double walkRatio = walkTime / findTime;
    // Both results are stored before being combined, so a missed first goal does not skip the
    // second figure.
    const bool gitMet = bench::figure("listing through git / git ls-files -z", gitRatio, "", bench::atMost(1.3));
    const bool walkMet = bench::figure("walk / find -type f", walkRatio, "", bench::atMost(1.5));
    // A missed goal is the table's news; only work not done fails the run.
    return bench::goalStatus(gitMet && walkMet);
}
