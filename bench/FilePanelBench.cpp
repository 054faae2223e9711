// The file panel and the Open File card in a real window, over a generated git repository of 200,000 files in
// 10,000 folders (FileTreeBench's):
// (1) the panel with every folder expanded, 100 page-downs, per painted frame, against a QTreeView over a
//     QStandardItemModel holding the same rows, in the same run (goal: ratio at most 1.5);
// (2) a watch flush re-reading 100 shown folders: the longest main-thread stall (goal under 16 ms);
// (3) the card, ten queries: from the key press of a query's last character to its results painted, against
//     FileMatch::rank over the same candidates called directly (goal: ratio at most 1.3).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchRepository.h"
#include "BenchRepositoryViews.h"
#include "BenchStallWatch.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/ProjectFiles/FileMatch.h"
#include "CorvaneUI/FileViews/FileOutlineView.h"
#include "CorvaneUI/FileViews/FilePanel.h"
#include "CorvaneUI/FileViews/FileTreeItems.h"
#include "CorvaneUI/FileViews/FileTreeView.h"
#include "CorvaneUI/FileViews/OpenFileView.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/OpenFileModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>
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
constexpr int pageDowns = 100;
constexpr QSize panelSize(280, 900);

// The same rows as the panel's tree: folders first, then files, every folder expanded.
void fillStandard(QStandardItemModel& model) {
    const auto row = [](const QString& name) {
        auto* item = new QStandardItem(name);
        item->setEditable(false);
        item->setSizeHint(QSize(-1, 24));
        return item;
    };
    for (int t = 0; t < topFolders; ++t) {
        QStandardItem* top = row(QStringLiteral("module_%1").arg(t, 3, 10, QChar(u'0')));
        for (int s = 0; s < subFolders; ++s) {
            QStandardItem* part = row(QStringLiteral("part_%1").arg(s, 2, 10, QChar(u'0')));
            for (int i = 0; i < filesPerFolder; ++i)
                part->appendRow(row(bench::repositoryFileName(i)));
            top->appendRow(part);
        }
        for (int i = 0; i < filesPerFolder; ++i)
            top->appendRow(row(bench::repositoryFileName(i)));
        model.appendRow(top);
    }
}

// Milliseconds per painted frame of `pageDowns` page-downs; `frames` counts the pages that moved and painted.
double pageDownFrames(QAbstractItemView& view, int& frames) {
    FirstPaint paint(view.viewport());
    frames = 0;
    // The first page-down only makes a current row.
    QKeyEvent first(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
    QApplication::sendEvent(&view, &first);
    settle();
    const auto start = Clock::now();
    for (int i = 0; i < pageDowns; ++i) {
        const int before = view.verticalScrollBar()->value();
        paint.arm();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&view, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&view, &release);
        if (view.verticalScrollBar()->value() == before) continue;
        if (idleUntil([&] { return paint.painted(); }, 5s)) ++frames;
    }
    return ms(Clock::now() - start) / pageDowns;
}

bool everyFolderExpanded(FileTreeModel& tree, FileTreeItems& items, QTreeView& outline,
                         const QStringList& folders) {
    for (const QString& folder : folders) {
        const auto node = tree.loadedNode(tree.root() + u'/' + folder);
        if (!node || !node->children) return false;
        const QModelIndex index = items.indexOf(node.get());
        if (!index.isValid() || !outline.isExpanded(index)) return false;
    }
    return true;
}

void measure() {
    QTemporaryDir scratch;
    const QString root = scratch.filePath("repository");
    QDir().mkpath(root);
    const QStringList folders = bench::makeRepository(root);

    const auto fileSystem = bench::repositoryFileSystem();
    SystemWallClock& clock = SystemWallClock::shared();

    // (1)
    auto tree = std::make_shared<FileTreeModel>(FileLocation{std::nullopt, root}, false, fileSystem, clock);
    tree->expand(folders);
    idleUntil([&] { return !tree->isExpanding(); });
    for (const QString& folder : folders)
        if (const auto node = tree->loadedNode(root + u'/' + folder)) tree->rows(node);
    FilePanel::Inputs in;
    in.rootURL = root;
    in.rootLocation = FileLocation{std::nullopt, root};
    in.hasRootFileSystem = true;
    in.tree.tree = tree;
    FilePanel panel(FilePanel::Host{}, in);
    panel.resize(panelSize);
    panel.show();
    FileOutlineView& outline = panel.tree().outline();
    FileTreeItems& items = panel.tree().coordinator().items();
    const bool expanded = idleUntil([&] { return everyFolderExpanded(*tree, items, outline, folders); },
                                    std::chrono::minutes(5));
    expectWork("(1) folders expanded in the panel", expanded ? folders.size() : 0, folders.size(), "folders");
    settle();
    outline.setFocus();
    int panelFrames = 0;
    const double panelFrame = pageDownFrames(outline, panelFrames);
    expectWork("(1) panel pages painted", panelFrames, pageDowns, "pages");

    QStandardItemModel standardModel;
    fillStandard(standardModel);
    QTreeView standard;
    standard.setHeaderHidden(true);
    standard.setIndentation(14);
    standard.setUniformRowHeights(true);
    standard.setModel(&standardModel);
    standard.expandAll();
    standard.resize(panelSize);
    standard.show();
    settle();
    standard.setFocus();
    int standardFrames = 0;
    const double standardFrame = pageDownFrames(standard, standardFrames);
    expectWork("(1) plain tree pages painted", standardFrames, pageDowns, "pages");
    standard.hide();
    const double pageRatio = panelFrame / standardFrame;

    // (2)
    outline.verticalScrollBar()->setValue(0);
    tree->startWatching();
    letTheWatchSettle();
    const qint64 readsBefore = tree->readsStarted();
    const qint64 flushedBefore = tree->foldersFlushed();
    const QStringList touched = hundredFolders(folders);
    StallWatch stalls;
    stalls.start();
    runOverFolders(root, QStringLiteral("for f in \"$@\"; do touch \"$f\"/source_00.cpp \"$f\"/new.txt; done"),
                   touched);
    // The watcher's latency, then the flushes and the rows they insert.
    const auto newRows = [&] {
        qsizetype found = 0;
        for (const QString& folder : std::as_const(touched))
            if (tree->loadedNode(root + u'/' + folder + QStringLiteral("/new.txt"))) ++found;
        return found;
    };
    // While waiting, the shown folders found once and their rows looked through: finding each by its path on
    // every poll took the main thread milliseconds a poll, a stall of the bench's own counted as the panel's.
    std::vector<std::shared_ptr<FileNode>> touchedNodes;
    for (const QString& folder : std::as_const(touched))
        if (auto node = tree->loadedNode(root + u'/' + folder)) touchedNodes.push_back(std::move(node));
    const auto newRowsSeen = [&] {
        qsizetype found = 0;
        for (const auto& node : touchedNodes)
            if (node->children)
                for (const auto& child : std::as_const(*node->children))
                    if (child->name() == QLatin1String("new.txt")) {
                        ++found;
                        break;
                    }
        return found;
    };
    // Then in the panel: a long flush reaches the outline a slice a turn.
    const auto newRowsShown = [&] {
        qsizetype shown = 0;
        for (const auto& node : touchedNodes)
            if (node->children)
                for (const auto& child : std::as_const(*node->children))
                    if (child->name() == QLatin1String("new.txt")) {
                        if (items.indexOf(child.get()).isValid()) ++shown;
                        break;
                    }
        return shown;
    };
    idleUntil([&] { return newRowsSeen() == touched.size() && newRowsShown() == touched.size(); }, 30s);
    const auto settled = Clock::now() + 1s;
    idleUntil([&] { return Clock::now() >= settled; });
    const double stall = ms(stalls.stop());
    const qint64 reads = tree->readsStarted() - readsBefore;
    expectAtLeast("(2) shown folders the flushes read again", tree->foldersFlushed() - flushedBefore,
                  touched.size(), "folders");
    expectWork("(2) new rows in the shown folders", newRows(), touched.size(), "rows");
    expectWork("(2) new rows shown in the panel", newRowsShown(), touched.size(), "rows");
    tree->stopWatching();
    panel.hide();

    // (3)
    OpenFileModel finder;
    const QList<FileMatch::Candidate> candidates =
        finderCandidates(finder, root, fileSystem, folders.size(), "(3) paths the finder listed");
    QWidget backdrop;
    backdrop.resize(900, 700);
    OpenFileView::Host host;
    host.isVisible = [] { return true; };
    auto* card = new OpenFileView(finder, host, &backdrop);
    card->move(160, 80);
    backdrop.show();
    card->show();
    settle();
    const QStringList queries{"mo",   "mod",           "module_05",       "part", "source_1h", "s1md",
                              "json", "module_09/par", "part_42/source_", "pa1"};
    std::vector<double> painted;
    std::vector<double> ranked;
    int answered = 0;
    int rankedAnswers = 0;
    FirstPaint listPaint(card->list().viewport());
    for (const QString& query : queries) {
        finder.setQuery(query.chopped(1));
        idleUntil([&] { return finder.query() == query.chopped(1) && !finder.isLoading(); }, 30s);
        settle();
        bool changed = false;
        const auto connection = QObject::connect(&finder, &OpenFileModel::resultsChanged, &finder, [&] {
            changed = true;
            listPaint.arm();
        });
        card->field().setFocus();
        const QString last = query.right(1);
        const auto start = Clock::now();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, last);
        QApplication::sendEvent(&card->field(), &press);
        idleUntil([&] { return changed && listPaint.painted(); }, 30s);
        QObject::disconnect(connection);
        if (changed && listPaint.painted() && finder.query() == query && !finder.results().isEmpty()) {
            ++answered;
            painted.push_back(ms(listPaint.when() - start));
        }
        qsizetype results = 0;
        ranked.push_back(
            seconds([&] { results = FileMatch::rank(query, candidates, OpenFileModel::limit).size(); }) * 1e3);
        if (results > 0) ++rankedAnswers;
    }
    expectWork("(3) queries painted", answered, queries.size(), "queries");
    expectWork("(3) queries ranked directly", rankedAnswers, queries.size(), "queries");
    const double cardRatio = painted.empty() ? 0 : median(painted) / median(ranked);

    std::printf("%lld folders, %lld files\n", static_cast<long long>(folders.size()),
                static_cast<long long>(folders.size()) * filesPerFolder);
    std::printf(
        "(1) %d page-downs over every folder expanded: panel %.2f ms a frame; a plain tree view %.2f ms: "
        "ratio %.2f (goal: at most 1.5)\n",
        pageDowns, panelFrame, standardFrame, pageRatio);
    std::printf(
        "(2) a watch flush re-reading %lld shown folders (%lld reads): longest main-thread stall %.1f ms "
        "(goal under 16 ms)\n",
        static_cast<long long>(touched.size()), static_cast<long long>(reads), stall);
    std::printf(
        "(3) ten queries, key press to results painted: median %.2f ms; FileMatch::rank median %.2f ms: "
        "ratio %.2f (goal: at most 1.3)\n",
        painted.empty() ? 0.0 : median(painted), median(ranked), cardRatio);
    const bool met = printed(pageRatio, 2) <= 1.5 && printed(stall, 1) < 16 && printed(cardRatio, 2) <= 1.3;
    QCoreApplication::exit(goalStatus(met));
}

} // namespace

int main(int argc, char** argv) {
    return runOnDisplay(argc, argv, [] { measure(); });
}
