// The file tree and the Open File finder over a generated git repository of 200,000 files in 10,000
// folders:
// (1) expanding every folder until all are listed, against LocalProjectFileSystem::list of the same folders
//     one after another (goal: ratio at most 1.5; `git ls-files` is printed for scale);
// (2) a folder of 100,000 entries, from asking for its rows to the rows, in main-thread time, against that
//     folder's `list` (goal: ratio at most 0.5);
// (3) 1,000 files touched in 100 listed folders: the reads per folder (goal: one) and the longest main-thread
//     stall (goal under 16 ms);
// (4) the finder, ten queries typed: from the query set to the results applied, against FileMatch::rank over
//     the same candidates called directly (goal: ratio at most 1.2).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchRepository.h"
#include "BenchRepositoryViews.h"
#include "BenchStallWatch.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/ProjectFiles/FileMatch.h"
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/OpenFileModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int topFolders = bench::repositoryTopFolders;
constexpr int subFolders = bench::repositorySubFolders;
constexpr int filesPerFolder = bench::repositoryFilesPerFolder;
constexpr int bigFolderEntries = 100000;

double threadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

bool everyFolderListed(FileTreeModel& tree, const QStringList& folders) {
    for (const QString& folder : folders) {
        const auto node = tree.loadedNode(tree.root() + u'/' + folder);
        if (!node || !node->children) return false;
    }
    return true;
}

void measure() {
    QTemporaryDir scratch;
    const QString root = scratch.filePath("repository");
    QDir().mkpath(root);
    const QStringList folders = bench::makeRepository(root);
    const double lsFiles =
        seconds([&] {
            bench::runIn(root, QStringLiteral("git"), {QStringLiteral("ls-files"), QStringLiteral("-z")});
        }) *
        1e3;

    const auto fileSystem = bench::repositoryFileSystem();
    SystemWallClock& clock = SystemWallClock::shared();

    // (1)
    const auto listingStart = Clock::now();
    qint64 listed = 0;
    for (const QString& folder : folders)
        listed += await(fileSystem->list(root + u'/' + folder, false)).entries.size();
    const double listing = ms(Clock::now() - listingStart);
    expectAtLeast("(1) entries listed directly", listed, qint64(folders.size()) * filesPerFolder, "entries");

    FileTreeModel tree(FileLocation{std::nullopt, root}, false, fileSystem, clock);
    const auto expandStart = Clock::now();
    tree.expand(folders);
    idleUntil([&] { return !tree.isExpanding(); });
    for (const QString& folder : folders)
        if (const auto node = tree.loadedNode(root + u'/' + folder)) tree.rows(node);
    idleUntil([&] { return everyFolderListed(tree, folders); });
    const double expanding = ms(Clock::now() - expandStart);
    expectAtLeast("(1) folders listed in the tree", everyFolderListed(tree, folders) ? folders.size() : 0,
                  folders.size(), "folders");
    const double expandRatio = expanding / listing;

    // (2)
    const QString big = scratch.filePath("big");
    QDir().mkpath(big);
    for (int i = 0; i < bigFolderEntries; ++i) {
        QFile file(big + QStringLiteral("/entry_%1").arg(i));
        if (!file.open(QIODevice::WriteOnly)) std::abort();
    }
    double bigList = 0;
    std::vector<double> bigLists;
    for (int round = 0; round < 3; ++round)
        bigLists.push_back(seconds([&] { await(fileSystem->list(big, false)); }) * 1e3);
    bigList = median(bigLists);
    std::vector<double> bigRows;
    int bigRowCount = 0;
    for (int round = 0; round < 3; ++round) {
        FileTreeModel bigTree(FileLocation{std::nullopt, big}, false, fileSystem, clock);
        const double cpu = threadCpuMs();
        bigTree.rows(bigTree.rootNode());
        idleUntil([&] { return bigTree.rootNode()->children.has_value(); });
        bigRowCount = bigTree.rowCount(bigTree.rootNode());
        bigRows.push_back(threadCpuMs() - cpu);
    }
    expectAtLeast("(2) rows of the large folder", bigRowCount, bigFolderEntries, "rows");
    const double bigRatio = median(bigRows) / bigList;

    // (3)
    tree.startWatching();
    letTheWatchSettle();
    const qint64 readsBefore = tree.readsStarted();
    const qint64 flushedBefore = tree.foldersFlushed();
    const QStringList touched = hundredFolders(folders);
    StallWatch stalls;
    stalls.start();
    runOverFolders(root,
                   QStringLiteral("for f in \"$@\"; do for i in 00 01 02 03 04 05 06 07 08 09; do "
                                  "touch \"$f\"/source_$i.*; done; done"),
                   touched);
    // The watcher's latency, then the flush.
    const auto settled = Clock::now() + 2s;
    idleUntil([&] { return Clock::now() >= settled; });
    const double stall = ms(stalls.stop());
    // A script longer than the flush's wait spreads over several flushes, each reading its folders once.
    const qint64 flushed = tree.foldersFlushed() - flushedBefore;
    expectAtLeast("(3) touched folders flushed", flushed, qint64(touched.size()), "folders");
    const double readsPerFolder =
        double(tree.readsStarted() - readsBefore) / double(std::max<qint64>(flushed, 1));
    tree.stopWatching();

    // (4)
    OpenFileModel finder;
    const QList<FileMatch::Candidate> candidates =
        finderCandidates(finder, root, fileSystem, folders.size(), "(4) paths the finder listed");
    const QStringList queries{"m",         "mo",   "mod",           "module_05",       "part",
                              "source_1h", "s1md", "module_09/par", "part_42/source_", "json"};
    std::vector<double> applied;
    std::vector<double> ranked;
    int answered = 0;
    int rankedAnswers = 0;
    for (const QString& query : queries) {
        bool changed = false;
        const auto connection =
            QObject::connect(&finder, &OpenFileModel::resultsChanged, &finder, [&] { changed = true; });
        const auto start = Clock::now();
        finder.setQuery(query);
        idleUntil([&] { return changed; }, 30s);
        applied.push_back(ms(Clock::now() - start));
        QObject::disconnect(connection);
        if (changed && !finder.results().isEmpty()) ++answered;
        qsizetype results = 0;
        ranked.push_back(
            seconds([&] { results = FileMatch::rank(query, candidates, OpenFileModel::limit).size(); }) * 1e3);
        if (results > 0) ++rankedAnswers;
    }
    expectAtLeast("(4) queries answered", answered, queries.size(), "queries");
    expectAtLeast("(4) queries ranked directly", rankedAnswers, queries.size(), "queries");
    const double finderRatio = median(applied) / median(ranked);

    std::printf("%lld folders, %lld files; git ls-files %.1f ms\n", static_cast<long long>(folders.size()),
                static_cast<long long>(folders.size()) * filesPerFolder, lsFiles);
    std::printf(
        "(1) every folder expanded and listed: %.1f ms; list of each folder in turn: %.1f ms: ratio %.2f "
        "(goal: at most 1.5)\n",
        expanding, listing, expandRatio);
    std::printf("(2) a folder of %d entries (%d rows): main thread %.1f ms; its list %.1f ms: ratio %.2f "
                "(goal: at most 0.5)\n",
                bigFolderEntries, bigRowCount, median(bigRows), bigList, bigRatio);
    std::printf(
        "(3) 1,000 files touched in %lld folders, %lld folders flushed: reads of a folder in each flush %.2f "
        "(goal: at most 1); longest main-thread stall %.1f ms (goal under 16 ms)\n",
        static_cast<long long>(touched.size()), static_cast<long long>(flushed), readsPerFolder, stall);
    std::printf("(4) ten queries: query to results applied, median %.2f ms; FileMatch::rank median %.2f ms: "
                "ratio %.2f (goal: at most 1.2)\n",
                median(applied), median(ranked), finderRatio);
    const bool met = printed(expandRatio, 2) <= 1.5 && printed(bigRatio, 2) <= 0.5 &&
                     printed(readsPerFolder, 2) <= 1.0 && printed(stall, 1) < 16 && printed(finderRatio, 2) <= 1.2;
    QCoreApplication::exit(goalStatus(met));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    // A run that never sees its last line is a broken bench, not a slow one.
    ::alarm(900);
    QTimer::singleShot(0, [] { measure(); });
    return app.exec();
}
