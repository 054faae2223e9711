// A window's root view in a real window (its own Xvfb when DISPLAY is unset): a window holding `RootView`
// with the program's own parts over a window model whose sidebar lists the indexed sessions (1,000 by
// default, in 50 folders, which start folded), from creation to the first frame that paints the sidebar's
// list with its rows, against a plain QMainWindow holding a list of as many rows beside a workspace view,
// from creation to its list's first painted frame. Each is the best of several rounds, both in the same
// run; it prints both and their ratio (goal: at most 1.5).
//
//   RootViewBench [sessions] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchSessions.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Database/DatabasePool.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Root/RootView.h"
#include "CorvaneUI/Root/WindowParts.h"
#include "CorvaneUI/Sidebar/SessionListView.h"

#include <QApplication>
#include <QEventLoop>
#include <QListView>
#include <QMainWindow>
#include <QSplitter>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QUuid>
#include <QWindow>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

using bench::ms;
using bench::settle;

// Marks the first paint of a list's viewport that draws rows: a paint before the rows arrive is not the
// frame the person waits for.
class RowsPainted : public QObject {
public:
    explicit RowsPainted(QAbstractItemView* list)
        : m_list(list) {
        list->viewport()->installEventFilter(this);
    }
    bool done = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_list->model() && m_list->model()->rowCount() > 0) done = true;
        return false;
    }

private:
    QAbstractItemView* m_list;
};

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    {
        QApplication app(argc, argv);
        QTemporaryDir folder;
        auto clock = std::make_shared<SystemWallClock>();
        SQLiteSessionStore store(bench::await(CorvaneDatabase::open(folder.filePath(QStringLiteral("index.db")))), clock);
        bench::insertSessions(store, count, 50, true);
        bench::WindowServices shared;
        shared.shareLists(store);
        // A fresh model per window, each under an identity of its own, so no window inherits another's state.
        const auto makeModel = [&] {
            return std::make_unique<AppModel>(shared.over(store, *clock, WindowID{.id = QUuid::createUuid()}));
        };
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(QStringLiteral("Session %1").arg(i));

        Clock::duration bestRoot = Clock::duration::max();
        Clock::duration bestPlain = Clock::duration::max();
        int shownRows = 0;
        qint64 plainRows = 0;
        qint64 rootRows = 0;
        qint64 firstFrames = 0;
        for (int round = 0; round < rounds; ++round) {
            // The plain window: a list of as many rows beside a workspace view over a model of its own.
            {
                auto model = makeModel();
                const auto start = Clock::now();
                QMainWindow window;
                auto* split = new QSplitter(&window);
                auto* list = new QListView(split);
                auto* rows = new QStringListModel(names, list);
                list->setModel(rows);
                split->addWidget(list);
                split->addWidget(standardRootParts(*model).workspace(split));
                split->setSizes({320, 880});
                window.setCentralWidget(split);
                window.resize(1200, 700);
                RowsPainted painted(list);
                window.show();
                bench::waitUntil([&] { return painted.done; });
                bestPlain = std::min(bestPlain, Clock::now() - start);
                plainRows += rows->rowCount();
                settle();
            }
            settle();
            // The window with its root view over the model, whose sidebar lists the indexed sessions.
            {
                auto model = makeModel();
                const auto start = Clock::now();
                QMainWindow window;
                auto* view = new RootView(rootModel(*model), {}, standardRootParts(*model));
                window.setCentralWidget(view);
                window.resize(1200, 700);
                auto* sidebar = view->findChild<SessionListView*>();
                if (!sidebar) {
                    std::fprintf(stderr, "the root view holds no session list\n");
                    return 1;
                }
                RowsPainted painted(sidebar->list());
                window.show();
                bench::waitUntil([&] { return painted.done; });
                bestRoot = std::min(bestRoot, Clock::now() - start);
                shownRows = sidebar->listModel().rowCount();
                if (shownRows > 0) ++firstFrames;
                // The first frame draws the list's first page; the whole list follows it.
                bench::idleUntil([&] { return model->browser().rows().size() >= count; },
                                 std::chrono::seconds(30));
                rootRows += model->browser().rows().size();
                settle();
            }
            settle();
        }
        const double root = ms(bestRoot);
        const double plain = ms(bestPlain);
        std::printf("window with its root view, sidebar over %d sessions (%d lines drawn at first), from creation "
                    "to its first painted frame: %.2f ms\n",
                    count, shownRows, root);
        std::printf("plain QMainWindow, a list of %d rows beside a workspace view, from creation to its first "
                    "painted frame: %.2f ms\n",
                    count, plain);
        std::printf("ratio: %.2f (goal: at most 1.5), best of %d rounds each\n", root / plain, rounds);
        bench::expectWork("window with its root view", firstFrames, rounds, "first frames with rows in its list");
        bench::expectWork("window with its root view", rootRows, qint64(rounds) * count, "sessions in its whole list");
        bench::expectWork("plain QMainWindow", plainRows, qint64(rounds) * count, "rows");
    }
    return bench::workStatus();
}
