// A window's files controller:
// (1) a saved state of 20 folders with 30 tabs each (1 KB files) restored, and the first folder's front tab
//     painted in an editor view of a window, against opening that file through the buffer store directly and
//     painting it there (goal: ratio at most 1.5; it prints the files the kernel saw opened, which should be
//     one);
// (2) 100 switches between two folders, each with a kept tree of 2,000 listed folders: the longest
//     main-thread stall (goal: under 16 ms).
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchFileReads.h"
#include "BenchPaint.h"
#include "BenchStallWatch.h"

#include "CorvaneUI/Editors/EditorBuffer.h"
#include "CorvaneUI/Editors/FileServices.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Files/WorkspaceFiles.h"
#include "CorvaneUI/FileViews/EditorTextView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

using namespace corvane;
using namespace corvane::bench;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rootCount = 20;
constexpr int tabsPerRoot = 30;
constexpr int runs = 15;
constexpr int switchCount = 100;
constexpr int folderCount = 2000;

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    file.write(bytes);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// From `start` to the view's first paint after it shows the buffer.
double shownAt(EditorTextView& view, FirstPaint& paint, EditorBuffer* buffer, Clock::time_point start) {
    paint.arm();
    view.setBuffer(buffer);
    view.viewport()->update();
    waitForPaint(paint);
    return ms(paint.when() - start);
}

struct Restoring {
    double restored = 0;
    double direct = 0;
    int filesRead = 0;
    double synchronous = 0;
};

Restoring measureRestoring(const QString& base) {
    WorkspaceFiles::SavedState state;
    QHash<QString, QStringList> openTabs;
    QHash<QString, QString> openFiles;
    const QByteArray kilobyte(1024, 'x');
    for (int r = 0; r < rootCount; ++r) {
        const QString root = base + QStringLiteral("/root%1").arg(r);
        QStringList tabs;
        for (int t = 0; t < tabsPerRoot; ++t) {
            const QString file = root + QStringLiteral("/file%1.txt").arg(t);
            writeAll(file, kilobyte);
            tabs.append(file);
        }
        openTabs.insert(root, tabs);
        openFiles.insert(root, tabs[tabsPerRoot / 2]);
    }
    state.openTabs = openTabs;
    state.openFiles = openFiles;
    const QString firstRoot = base + QStringLiteral("/root0");

    QWidget window;
    window.resize(900, 700);
    auto* view = new EditorTextView(&window);
    view->setGeometry(0, 0, 900, 700);
    FirstPaint paint(view->viewport());
    window.show();
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    Restoring result;
    result.filesRead = std::numeric_limits<int>::max();
    std::vector<double> restored;
    std::vector<double> direct;
    for (int run = 0; run < runs; ++run) {
        {
            FileServices services(FileSystems(), nullptr);
            WorkspaceFiles files(services);
            FileReads opened(openTabs.keys(), IN_OPEN);
            const auto start = Clock::now();
            files.restore(state, [](const MachineID&) { return true; });
            files.followRoot(QUrl::fromLocalFile(firstRoot));
            result.synchronous = std::max(result.synchronous, ms(Clock::now() - start));
            // Turned without pause: a poll's millisecond would weigh on a figure of two.
            bench::waitUntil([&] { return files.buffer() != nullptr; });
            restored.push_back(shownAt(*view, paint, files.buffer().get(), start));
            // The largest of the runs: one that read more is not hidden behind one that read less.
            const int read = int(opened.take().size()) + (opened.overflowed() ? 1 : 0);
            result.filesRead = run == 0 ? read : std::max(result.filesRead, read);
            view->setBuffer(nullptr);
            files.stop();
        }
        {
            FileServices services(FileSystems(), nullptr);
            const auto start = Clock::now();
            // With its folder as the project, as a tab opens it.
            const auto opened =
                await(services.buffers().open(QUrl::fromLocalFile(openFiles.value(firstRoot)),
                                              QUuid::createUuid(), QUrl::fromLocalFile(firstRoot)));
            const auto* buffer = std::get_if<std::shared_ptr<EditorBuffer>>(&opened);
            if (!buffer) std::abort();
            direct.push_back(shownAt(*view, paint, buffer->get(), start));
            view->setBuffer(nullptr);
        }
    }
    result.restored = median(restored);
    result.direct = median(direct);
    return result;
}

struct Switching {
    double longestStall = 0;
    // The switch itself, before the refresh it starts runs.
    double longestCall = 0;
    int switches = 0;
    qsizetype listed = 0;
};

Switching measureSwitching(const QString& base) {
    QStringList expanded;
    for (int i = 0; i < folderCount; ++i)
        expanded.append(QStringLiteral("d%1").arg(i, 4, 10, QChar(u'0')));
    const QString one = base + QStringLiteral("/tree-one");
    const QString two = base + QStringLiteral("/tree-two");
    for (const QString& root : {one, two})
        for (const QString& folder : expanded)
            QDir().mkpath(root + u'/' + folder + QStringLiteral("/inner"));

    FileServices services(FileSystems(), nullptr);
    services.setShowsHiddenFiles(false);
    WorkspaceFiles files(services);
    WorkspaceFiles::SavedState state;
    state.expandedFolders = QHash<QString, QStringList>{{one, expanded}, {two, expanded}};
    state.panelVisible = true;
    files.restore(state, [](const MachineID&) { return true; });
    Switching result;
    for (const QString& root : {one, two}) {
        files.followRoot(QUrl::fromLocalFile(root));
        if (!bench::idleUntil([&] { return files.tree() && files.tree()->folders().size() > folderCount; }))
            std::abort();
        // Every expanded folder read: its inner folder is listed.
        if (!bench::idleUntil([&] { return !files.tree()->isExpanding(); })) std::abort();
    }
    result.listed = files.tree()->folders().size();

    StallWatch stalls;
    stalls.start();
    for (int i = 0; i < switchCount; ++i) {
        const auto before = Clock::now();
        files.followRoot(QUrl::fromLocalFile(i % 2 == 0 ? one : two));
        result.longestCall = std::max(result.longestCall, ms(Clock::now() - before));
        ++result.switches;
        // Let the refresh a kept tree starts run as the person would see it.
        const auto until = Clock::now() + 20ms;
        bench::idleUntil([&] { return Clock::now() >= until; });
    }
    result.longestStall = ms(stalls.stop());
    files.stop();
    return result;
}

void measure() {
    QTemporaryDir folder;
    const QString base = QDir(folder.path()).canonicalPath();
    const Restoring restoring = measureRestoring(base);
    std::printf("restore %d folders of %d tabs and show the front tab: %.2f ms (median of %d)\n", rootCount,
                tabsPerRoot, restoring.restored, runs);
    std::printf("open that file through the buffer store: %.2f ms\n", restoring.direct);
    std::printf("ratio: %.2f (goal: at most 1.5)\n", restoring.restored / restoring.direct);
    std::printf("files opened while restoring: %d\n", restoring.filesRead);
    std::printf("(restoring and following, before the read: at most %.2f ms)\n", restoring.synchronous);
    expectWork("files opened while restoring", restoring.filesRead, 1, "files");

    const Switching switching = measureSwitching(base);
    std::printf("%d switches between two folders of %lld listed folders each: longest main-thread stall "
                "%.2f ms (goal: under 16 ms)\n",
                switching.switches, static_cast<long long>(switching.listed), switching.longestStall);
    std::printf("(the longest switch itself: %.2f ms)\n", switching.longestCall);
    expectWork("switches", switching.switches, switchCount, "switches");
    expectAtLeast("listed folders", switching.listed, folderCount + 1, "folders");
    QCoreApplication::exit(workStatus());
}

} // namespace

int main(int argc, char** argv) {
    return runOnDisplay(argc, argv, measure);
}
