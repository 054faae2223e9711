// A click on a relative file name in a terminal of a window whose panel shows a repository of 200,000 files,
// three of which end in the name: from the click to the Open File finder's request, against the project
// listing's own listing and suffix match run directly in the same run (goal: ratio at most 1.2), with the
// longest main-thread stall of the click's road, its longest turn of the event loop (goal: at most 16 ms;
// the listing and the search run on workers).
//
//   TerminalLinkBench [files] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchStores.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Git/GitCommands.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/ProjectFiles/FileLink.h"
#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/OpenFileModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/Window/Model/WindowFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const QString clicked = QStringLiteral("link_target.c:12");
const QString suffix = QStringLiteral("link_target.c");
const QStringList matchesWanted{QStringLiteral("alpha/lib/link_target.c"),
                                QStringLiteral("beta/link_target.c"),
                                QStringLiteral("gamma/src/deep/link_target.c")};

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

void touch(const QString& path) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) fail(QStringLiteral("cannot write ") + path);
}

// `count` files in all: the three matches and empty sources in folders of 100, ten folders to a parent.
void makeTree(const QString& root, int count) {
    for (const QString& match : matchesWanted) {
        QDir().mkpath(QFileInfo(root + u'/' + match).path());
        touch(root + u'/' + match);
    }
    for (int file = 0; file < count - int(matchesWanted.size()); ++file) {
        const int folder = file / 100;
        const QString path = QStringLiteral("%1/module%2/part%3/source_%4.c")
                                 .arg(root)
                                 .arg(folder / 10)
                                 .arg(folder % 10)
                                 .arg(file);
        if (file % 100 == 0) QDir().mkpath(path.section(u'/', 0, -2));
        touch(path);
    }
}

void runGit(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("git"), arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        fail(QStringLiteral("git failed: ") + QString::fromUtf8(process.readAllStandardError()));
}

// Turns the event loop until `met` holds; gives the longest single turn. Whatever runs on the main thread
// runs inside a turn, so that is the longest stall a person could have met meanwhile (a timer's ticks can
// starve in a loop that never waits, and would miss it).
Clock::duration turnUntil(const std::function<bool()>& met) {
    Clock::duration longest{};
    while (!met()) {
        const auto before = Clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longest = std::max(longest, Clock::now() - before);
    }
    return longest;
}

struct Round {
    double seconds = 0;
    Clock::duration stall{};
    bool done = false;
};

// One click in a fresh window over the shared services, so that no finder listing of an earlier click
// answers it; ends at the finder's request.
Round click(bench::WindowServices& shared, SessionStore& store, WallClock& clock, FileServices& services,
            const QString& root) {
    AppModel::Services window = shared.over(store, clock);
    window.fileServices = &services;
    AppModel model(window);
    WorkspaceFiles& files = model.windowFiles().files();
    int beeps = 0;
    files.beep = [&beeps] { ++beeps; };
    files.followRoot(QUrl::fromLocalFile(root));
    bench::settle();
    if (files.rootURL() != QUrl::fromLocalFile(root))
        fail(QStringLiteral("the panel does not show the project"));

    std::optional<Clock::time_point> asked;
    const QMetaObject::Connection watching =
        QObject::connect(&files, &WorkspaceFiles::isFinderVisibleChanged, [&] {
            if (files.isFinderVisible() && !asked) asked = Clock::now();
        });
    const std::function<bool(const QString&)> opener = model.windowFiles().linkOpener(
        SessionKey::session(ProviderID::claudeCode, ProviderSessionID(QStringLiteral("bench"))));

    const auto start = Clock::now();
    const bool taken = opener(clicked);
    Round round;
    // The click itself runs on the main thread too.
    const Clock::duration call = Clock::now() - start;
    round.stall = std::max(call, turnUntil([&] { return asked.has_value() || beeps > 0; }));
    QObject::disconnect(watching);
    round.done = taken && asked && beeps == 0 && files.finder().query() == suffix && files.tabs().isEmpty();
    if (asked) round.seconds = std::chrono::duration<double>(*asked - start).count();
    // The finder's own listing ends before the next round, so that no two listings overlap.
    bench::idleUntil([&] { return !files.finder().isLoading(); }, 60s);
    files.hideFinder();
    bench::settle();
    return round;
}

// The landed listing and suffix match alone, driven the same way.
Round direct(const ProjectFileLister& lister, const QString& root, bool hidden) {
    const auto start = Clock::now();
    std::optional<ProjectFileLister::Listing> listing;
    auto listed = [](const ProjectFileLister& from, QString folder, bool showing,
                     std::optional<ProjectFileLister::Listing>& out) -> QCoro::Task<> {
        auto listing = from.files(std::move(folder), showing);
        out = co_await std::move(listing);
    }(lister, root, hidden, listing);
    Round round;
    round.stall = turnUntil([&] { return listing.has_value(); });
    const auto matching = Clock::now();
    const QStringList matches = FileLink::pathsEndingIn(listing->paths, suffix);
    round.seconds = bench::since(start);
    round.stall = std::max(round.stall, Clock::now() - matching);
    QStringList sorted = matches;
    sorted.sort();
    round.done = sorted == matchesWanted;
    return round;
}

void measure(int fileCount, int rounds) {
    QTemporaryDir dir;
    if (!dir.isValid()) fail(QStringLiteral("no temporary folder"));
    const QString root = QDir(dir.filePath(QStringLiteral("repository"))).absolutePath();
    QDir().mkpath(root);
    makeTree(root, fileCount);
    runGit({QStringLiteral("-C"), root, QStringLiteral("init"), QStringLiteral("-q")});
    runGit({QStringLiteral("-C"), root, QStringLiteral("add"), QStringLiteral(".")});

    const GitCommands git(GitCommands::Fields{.executable = QStringLiteral("/usr/bin/git")});
    const auto lister = std::make_shared<const ProjectFileLister>(
        std::make_shared<SystemCommandRunner>(500ms),
        [git](const QStringList& arguments, const QString& folder, std::chrono::nanoseconds timeout,
              qint64 outputLimit) { return git.command(arguments, folder, timeout, outputLimit); });
    FileServices services(lister, nullptr, QStringList(), nullptr);

    auto wall = std::make_shared<SystemWallClock>();
    bench::PreparedStore store(bench::await(CorvaneDatabase::inMemory()), wall);
    bench::WindowServices shared;

    // One of each first, so that both sides see the same cached folders.
    direct(*lister, root, services.showsHiddenFiles());
    click(shared, store, *wall, services, root);

    std::vector<double> clickStalls;
    std::vector<double> clicks;
    std::vector<double> directs;
    Clock::duration clickStall{};
    Clock::duration directStall{};
    int clicksDone = 0;
    int directsDone = 0;
    for (int round = 0; round < rounds; ++round) {
        const Round one = click(shared, store, *wall, services, root);
        clicksDone += one.done;
        clicks.push_back(one.seconds);
        clickStall = std::max(clickStall, one.stall);
        clickStalls.push_back(bench::ms(one.stall));
        const Round other = direct(*lister, root, services.showsHiddenFiles());
        directsDone += other.done;
        directs.push_back(other.seconds);
        directStall = std::max(directStall, other.stall);
    }

    const double clickBest = *std::min_element(clicks.begin(), clicks.end());
    const double directBest = *std::min_element(directs.begin(), directs.end());
    std::printf("a click on \"%s\" in a project of %d files with %lld matches, %d rounds\n",
                qPrintable(clicked), fileCount, static_cast<long long>(matchesWanted.size()), rounds);
    std::printf("  click to the finder's request:   best %8.2f ms   median %8.2f ms\n", clickBest * 1e3,
                bench::median(clicks) * 1e3);
    std::printf("  listing and suffix match alone:  best %8.2f ms   median %8.2f ms\n", directBest * 1e3,
                bench::median(directs) * 1e3);
    const double ratio = clickBest / directBest;
    std::printf("ratio %.2fx (goal: at most 1.2x)%s\n", ratio, ratio <= 1.2 ? "" : "   ABOVE GOAL");
    const double stall = bench::ms(clickStall);
    std::printf("longest main-thread stall of the click: %.2f ms (goal: at most 16 ms)%s\n", stall,
                stall <= 16 ? "" : "   ABOVE GOAL");
    std::printf("(the click's stall by round:");
    for (const double each : clickStalls)
        std::printf(" %.1f", each);
    std::printf(" ms; median %.2f ms)\n", bench::median(clickStalls));
    std::printf("(longest stall of the listing alone: %.2f ms)\n", bench::ms(directStall));
    bench::expectWork("clicks that reached the finder with the suffix", clicksDone, rounds, "clicks");
    bench::expectWork("direct listings that found the three matches", directsDone, rounds, "listings");
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int fileCount = argc > 1 ? std::atoi(argv[1]) : 200'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    // A run that never sees its last line is a broken bench, not a slow one.
    ::alarm(900);
    return bench::runOnLoop(app, [&] {
        measure(fileCount, rounds);
        QCoreApplication::exit(bench::workStatus());
    });
}
