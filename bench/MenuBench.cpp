// A window's menu bar over a restored window model with 500 open sessions and 100 recently closed. It prints:
// - the menu bar's rebuilds after 1,000 changes of the model within one turn of the event loop that leave the
//   menu snapshot equal (goal: 0), and again after 1,000 such changes each in a turn of its own;
// - the cost of the 1,000 snapshot comparisons those turns make, in all (goal: under 5 ms);
// - one rebuild of the whole bar for a snapshot that changed, for scale.
//
//   MenuBench [open] [changes]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Menus/WindowMenuBar.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

using bench::oneTurn;
using bench::seconds;

SessionSummary row(int i) {
    return SessionSummary({.key = SessionKey::session(ProviderID::claudeCode,
                                                      ProviderSessionID(QStringLiteral("s-%1").arg(i))),
                           .displayName = QStringLiteral("Session %1").arg(i),
                           .project = ProjectRef{.path = QStringLiteral("/home/p/work/p-%1").arg(i % 40)}});
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int openCount = argc > 1 ? std::atoi(argv[1]) : 500;
    const int changes = argc > 2 ? std::atoi(argv[2]) : 1000;

    auto wall = std::make_shared<SystemWallClock>();
    SQLiteSessionStore store(bench::await(CorvaneDatabase::inMemory()), wall);

    bench::WindowServices shared;
    AppModel model(shared.over(store, *wall));
    bench::await(model.record().restore());
    QList<SessionSummary> tabs, closed;
    for (int i = 0; i < openCount; ++i) tabs.append(row(i));
    for (int i = 0; i < 100; ++i) closed.append(row(openCount + i));
    shared.open.append(tabs);
    shared.open.setClosed(closed);
    model.tabs().setOpenSession(tabs.first());

    QMainWindow window;
    auto* bar = new WindowMenuBar({}, &window);
    window.setMenuBar(bar);
    bar->setModel(&model);
    for (int i = 0; i < 10; ++i) oneTurn();

    // Renaming the front session and selecting sessions in the list change the model, not what the menus
    // show.
    const auto change = [&](int i) {
        model.tabs().setOpenSession(tabs.first().renamed(QStringLiteral("Renamed %1").arg(i)));
        model.tabs().setListSelection({tabs[i % tabs.size()].key()});
    };
    int before = bar->rebuilds();
    for (int i = 0; i < changes; ++i) change(i);
    oneTurn();
    oneTurn();
    std::printf("%d changes in one turn:\n", changes);
    bench::figure("menu rebuilds for changes in one turn", bar->rebuilds() - before, "", bench::exactly(0));

    before = bar->rebuilds();
    const int buildsBefore = model.menuStateBuilds();
    for (int i = 0; i < changes; ++i) {
        change(i);
        oneTurn();
    }
    std::printf("%d changes in turns of their own: %d snapshots derived\n", changes,
                model.menuStateBuilds() - buildsBefore);
    bench::figure("menu rebuilds for changes in turns of their own", bar->rebuilds() - before, "",
                  bench::exactly(0));

    // Each derived snapshot is compared with the one kept: that comparison, a thousand times.
    const MenuState kept = model.menuState();
    MenuState derived = kept;
    // Built anew, a snapshot shares no list with the kept one.
    derived.recentNames.detach();
    derived.recentKeys.detach();
    derived.closedNames.detach();
    derived.closedKeys.detach();
    volatile int equal = 0;
    const double comparisons = bench::timeBest(5, [&] {
        for (int i = 0; i < changes; ++i) equal = equal + (derived == kept);
    });
    // An unequal pair would stop at its first difference and time less than the whole comparison.
    bench::expectWork("snapshot comparisons", equal, 5LL * changes, "comparisons of equal snapshots");
    std::printf("%d snapshot comparisons (%d open, %d closed sessions):\n", changes, openCount,
                int(closed.size()));
    bench::figure("snapshot comparisons in all", comparisons * 1000, "ms", bench::under(5));

    const int rebuildsBefore = bar->rebuilds();
    const double rebuild = seconds([&] {
        model.layout().setSidebarVisible(!model.layout().sidebarVisible());
        oneTurn();
        oneTurn();
    });
    std::printf("one rebuild of the bar after a change it shows: %.3f ms\n", rebuild * 1000);
    bench::expectWork("one rebuild of the bar", bar->rebuilds() - rebuildsBefore, 1, "rebuilds");
    return bench::workStatus();
}
