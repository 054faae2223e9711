// A window model with 30 open sessions, 15 recently closed, a 10,000-row list and a front session with two
// shells, beside a menu bar built with every item for its snapshot. It prints:
// - one rebuild after one change (the snapshot built, compared with the kept one, and the close key placed
//   over the bar), against bringing every action the snapshot drives from the empty snapshot's state to this
//   one's (enabled, ticked, titles, the open and closed lists' items) in the same run (goal: ratio at most 1);
// - the rebuilds after 1,000 changes to what a build reads made within one turn of the event loop (goal: 1).
//
//   MenuStateBench [rounds] [changes]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchStores.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Menus/CorvaneCommands.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Window/MenuShortcuts.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowLayout.h"

#include <QApplication>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace corvane;

namespace {

using bench::oneTurn;
using bench::since;

void fillBar(QMenuBar* bar, const QList<CommandMenu>& menus) {
    for (const CommandMenu& spec : menus) {
        auto* menu = new QMenu(spec.title, bar);
        fillMenu(menu, spec.items);
        bar->addMenu(menu);
    }
}

// What a bar that kept its actions would do for a new snapshot: every action it drives set to the new state,
// list items it lacks added and those it no longer shows removed.
void bringTo(QMenu* menu, const QList<CommandItem>& items) {
    const QList<QAction*> actions = menu->actions();
    for (qsizetype i = 0; i < items.size(); ++i) {
        const CommandItem& item = items[i];
        if (item.kind == CommandItem::Kind::divider) {
            if (i >= actions.size()) menu->addSeparator();
            continue;
        }
        QAction* action = i < actions.size() ? actions[i] : nullptr;
        if (item.kind == CommandItem::Kind::submenu) {
            QMenu* sub = action && action->menu() ? action->menu() : menu->addMenu(menuText(item.title));
            sub->setTitle(menuText(item.title));
            sub->setEnabled(item.enabled);
            bringTo(sub, item.items);
            continue;
        }
        if (!action || action->menu() || action->isSeparator()) action = menu->addAction(QString());
        action->setText(menuText(item.title));
        action->setEnabled(item.enabled);
        if (item.checked) {
            action->setCheckable(true);
            action->setChecked(*item.checked);
        }
    }
    for (qsizetype i = items.size(); i < actions.size(); ++i)
        menu->removeAction(actions[i]);
}

void bringTo(QMenuBar* bar, const QList<CommandMenu>& menus) {
    const QList<QAction*> tops = bar->actions();
    for (qsizetype i = 0; i < menus.size() && i < tops.size(); ++i) {
        QMenu* menu = tops[i]->menu();
        menu->setTitle(menus[i].title);
        bringTo(menu, menus[i].items);
    }
}

int countActions(const QList<QAction*>& actions) {
    int count = 0;
    for (QAction* action : actions) {
        ++count;
        if (QMenu* menu = action->menu()) count += countActions(menu->actions());
    }
    return count;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const int changes = argc > 2 ? std::atoi(argv[2]) : 1000;
    constexpr int rowCount = 10'000;
    constexpr int openCount = 30;
    constexpr int closedCount = 15;

    auto wall = std::make_shared<SystemWallClock>();
    auto store = std::make_shared<bench::PreparedStore>(bench::await(CorvaneDatabase::inMemory()), wall);
    bench::SilentRunner silent;
    SessionRunner& runner = silent.runner;

    QList<SessionSummary> rows;
    rows.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i)
        rows.append(SessionSummary({.key = SessionKey::session(ProviderID::claudeCode,
                                                               ProviderSessionID(QStringLiteral("s-%1").arg(i))),
                                    .displayName = QStringLiteral("Session %1").arg(i),
                                    .project = ProjectRef{.path = QStringLiteral("/home/p/work/p-%1").arg(i % 200)},
                                    .lastActivityAt = Date(750'000'000.0 + i)}));
    store->prepared.push_back(rows);

    bench::WindowServices shared;
    AppModel::Services services = shared.over(*store, *wall);
    services.runner = &runner;
    AppModel model(services);
    bench::loadWindow(model, rowCount);

    QList<SessionSummary> tabs, closed;
    for (int i = 0; i < openCount; ++i) tabs.append(rows[(i * 331) % rowCount]);
    for (int i = 0; i < closedCount; ++i) closed.append(rows[(i * 331 + 7) % rowCount]);
    shared.open.append(tabs);
    shared.open.setClosed(closed);
    model.tabs().setOpenSession(tabs.first());
    QList<HostedSurvey::Adoption> shells;
    for (int i = 0; i < 2; ++i)
        shells.append({Execution{.id = ExecutionID(),
                                 .workingDirectory = silent.support.path(),
                                 .launchedAt = Date(50 + i),
                                 .host = ExecutionHost::tmux(QStringLiteral("/tmp/s"), QStringLiteral("x")),
                                 .role = ExecutionRole::shell},
                       tabs.first().key()});
    bench::await(runner.shells().adopt(shells));
    for (int i = 0; i < 10; ++i) oneTurn();

    // Every neighbour present, so that every item is built and the ones they drive can be enabled.
    CorvaneCommands::Parts parts;
    parts.quit = [] {};
    parts.stopEverythingAndQuit = [] {};
    parts.openSettings = [] {};
    parts.checkForUpdates = [] {};
    parts.showWelcome = [](const MenuParts&) {};
    parts.files = [](const MenuParts&, CorvaneCommands::FileCommand) {};
    parts.changes = [](const MenuParts&, CorvaneCommands::ChangesCommand) {};
    parts.find = [](const MenuParts&, CorvaneCommands::FindAction) {};
    parts.windows.openInNewWindow = [](const SessionSummary&, AppModel&) {};
    parts.windows.openInGrid = [](const QList<SessionSummary>&, AppModel&) {};
    parts.windows.arrangeWindows = [](AppModel&) {};
    parts.windows.closeOtherWindows = [](const AppModel&) {};
    CorvaneCommands commands(parts);
    QMainWindow window;
    commands.setWindow(&window);
    commands.setModel(&model);
    auto* bar = new QMenuBar(&window);
    window.setMenuBar(bar);
    const MenuState state = model.menuState();
    const QList<CommandMenu> target = commands.menus(state);
    fillBar(bar, target);
    std::printf("snapshot: %lld open, %lld closed, shells can toggle %d, %d actions in the bar\n",
                qlonglong(state.recentKeys.size()), qlonglong(state.closedKeys.size()), int(state.shells.canToggle),
                countActions(bar->actions()));

    // One rebuild after one change: the change, the turn that builds and compares, and the close key's claim.
    int builds = 0;
    double rebuild = 1e100;
    for (int round = 0; round < rounds; ++round) {
        const int before = model.menuStateBuilds();
        const auto start = std::chrono::steady_clock::now();
        model.layout().setSidebarVisible(!model.layout().sidebarVisible());
        oneTurn();
        MenuShortcuts::claim(bar, MenuShortcuts::closesFile(), true);
        rebuild = std::min(rebuild, since(start));
        builds += model.menuStateBuilds() - before;
    }

    // The same snapshot brought onto actions left in the empty snapshot's state.
    const QList<CommandMenu> empty = commands.menus(MenuState());
    double bringing = 1e100;
    for (int round = 0; round < rounds; ++round) {
        QMenuBar fresh;
        fillBar(&fresh, empty);
        const auto start = std::chrono::steady_clock::now();
        bringTo(&fresh, target);
        bringing = std::min(bringing, since(start));
    }
    std::printf("one rebuild after one change:      %8.3f ms (%d builds in %d rounds)\n", rebuild * 1000, builds,
                rounds);
    std::printf("actions from the empty snapshot's: %8.3f ms\n", bringing * 1000);
    std::printf("ratio:                             %8.2f (goal: at most 1)\n", rebuild / bringing);
    bench::expectWork("one rebuild after one change", builds, rounds, "snapshots built");

    // A burst within one turn: the sidebar, the front session and the shells' placement, a thousand times.
    const int before = model.menuStateBuilds();
    for (int i = 0; i < changes; ++i) {
        model.layout().setSidebarVisible(i % 2 == 0);
        model.tabs().setOpenSession(tabs[i % tabs.size()]);
        model.layout().setShellPlacement(i % 3 == 0 ? WindowLayout::Placement::beside : WindowLayout::Placement::below);
    }
    oneTurn();
    oneTurn();
    std::printf("%d changes within one turn:\n", changes);
    bench::figure("rebuilds for changes within one turn", model.menuStateBuilds() - before, "",
                  bench::exactly(1));
    bench::expectAtLeast("changes within one turn", model.menuStateBuilds() - before, 1, "snapshots built");
    return bench::workStatus();
}
