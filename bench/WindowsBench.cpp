// Restores a window registry from a store holding 8 saved windows with their window states, and times it
// until every window is shown at its saved frame; against 8 plain main windows created, restored from the
// same frame texts and shown, in the same run. Prints both times and their ratio (goal: at most 2). Runs in
// an Xvfb of its own when DISPLAY is unset.
//
//   WindowsBench [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/WindowFrameBinding.h"
#include "CorvaneUI/Window/WindowFrameKeeper.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace corvane;

namespace {

// Saves eight windows with their frames into a store, then in each round reopens them through a
// registry and, for comparison, opens eight plain windows from the same frame texts. Both ways
// hand their windows to timeUntilShown, which runs the event loop until allShown finds each one
// exposed at its frame. A window is matched to its frame by its place in the list, so the order
// saved in main has to survive the reopening. Each round tears its windows down outside the timed
// span and leaves the store ready for the next.
constexpr int windowCount = 8;

// Four columns and two rows of overlapping windows. Window 5 is in column 1 of row 1, at x = 40 +
// 180 = 220 and y = 40 + 300 = 340. The last column ends at 580 + 900 = 1480 and the lower row at
// 340 + 560 = 900, so the screen must be at least that large.
QRect frameOf(int at) {
    return QRect(40 + 180 * (at % 4), 40 + 300 * (at / 4), 900, 560);
}

// Every window is on screen where it belongs.
bool allShown(const QList<QWidget*>& windows) {
    for (int at = 0; at < windows.size(); ++at) {
        const QWidget* window = windows[at];
        if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
            return false;
        // The frame includes any window decoration, while frameTexts sets the bare geometry to the
        // same rectangle. The two agree only where windows have no decoration, as on an X display
        // without a window manager.
        if (window->frameGeometry() != frameOf(at)) return false;
    }
    return true;
}

// The clock starts before open, so creating the windows counts as well as showing them. The wait
// has no limit of its own. An empty list counts as shown at once, which is why main also counts
// the windows that were reopened.
double timeUntilShown(const std::function<QList<QWidget*>()>& open) {
    const auto start = std::chrono::steady_clock::now();
    const QList<QWidget*> windows = open();
    while (!allShown(windows))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The saved-frame text of a window shown at each frame.
QStringList frameTexts() {
    QStringList texts;
    for (int at = 0; at < windowCount; ++at) {
        QMainWindow window;
        window.setGeometry(frameOf(at));
        window.show();
        // The text is taken only after the window is really on screen, so that it describes a
        // placed window and not just a requested position.
        while (!window.windowHandle() || !window.windowHandle()->isExposed())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        texts.append(WindowFrameKeeper::frameText(&window));
    }
    return texts;
}

} // namespace

int main(int argc, char** argv) {
    // Declared before the application, so the display outlives it; the inner block ends the
    // application first.
    const bench::XDisplay display;
    if (!display) return 2;
    // Text that isn't a number gives 0 and so becomes one round, which keeps the best times below
    // from staying at their starting value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    {
        QApplication app(argc, argv);
        QTemporaryDir folder;
        auto clock = std::make_shared<SystemWallClock>();
        const auto kept = std::make_shared<SQLiteSessionStore>(
            bench::await(CorvaneDatabase::open(folder.filePath(QStringLiteral("index.db")))), clock);
        // The registry shares ownership through kept, while the other calls take the store by
        // reference.
        SQLiteSessionStore& store = *kept;

        // The saved list of eight windows, each with its saved frame.
        const QStringList texts = frameTexts();
        QJsonArray list;
        QList<WindowID> saved;
        for (int at = 0; at < windowCount; ++at) {
            const WindowID window{.id = QUuid::createUuid()};
            saved.append(window);
            list.append(toJson(window));
            WindowState state;
            state.frame = texts[at];
            // Each state goes under a key made from its window's identity, the same identity that
            // is put into the list, so a reopened window can be matched to its frame.
            bench::await(store.setUIState(encode(state), WindowRecord::stateKey(window)));
        }
        bench::await(store.setUIState(QJsonDocument(list).toJson(QJsonDocument::Compact),
                               QString(WindowRegistry::openWindowsKey)));

        bench::WindowServices shared;
        shared.shareLists(store);
        int restoredWindows = 0;

        const auto restoring = [&] {
            // These two reads happen before timeUntilShown starts its clock, so the figure leaves
            // them out.
            const QList<WindowID> reopening = bench::await(WindowRegistry::savedWindows(store));
            const bool closed = bench::await(WindowRegistry::primaryWasClosed(store));
            auto registry =
                std::make_unique<WindowRegistry>(kept, reopening, closed, [&](const WindowID& window) {
                    return std::make_unique<AppModel>(shared.over(store, *clock, window));
                });
            // Lives outside the opening function because the wait still needs the windows after
            // that function has returned.
            std::vector<std::unique_ptr<QMainWindow>> windows;
            const double seconds = timeUntilShown([&] {
                QList<QWidget*> shown;
                for (const WindowID& identity : registry->takeWindowsToReopen()) {
                    auto window = std::make_unique<QMainWindow>();
                    auto* keeper = new WindowFrameKeeper(window.get());
                    AppModel& model = registry->model(identity);
                    bindFrameKeeper(*keeper, model.layout(), identity, registry.get());
                    model.start();
                    keeper->showWindow();
                    // The plain pointer is taken before the move further down, which empties the
                    // unique pointer but leaves the window where it is.
                    shown.append(window.get());
                    ++restoredWindows;
                    windows.push_back(std::move(window));
                }
                return shown;
            });
            // Quitting keeps the saved list and states as they were for the next round.
            registry->applicationWillTerminate();
            for (const WindowID& identity : saved)
                registry->windowClosed(identity);
            // The frame keepers were bound to the registry and its models' layouts, so the windows
            // go before the registry does. Events still waiting are then worked off here, so they
            // don't fall into the next timed pass.
            windows.clear();
            registry.reset();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return seconds;
        };

        const auto plain = [&] {
            std::vector<std::unique_ptr<QMainWindow>> windows;
            const double seconds = timeUntilShown([&] {
                QList<QWidget*> shown;
                for (const QString& text : texts) {
                    auto window = std::make_unique<QMainWindow>();
                    // The saved text is base64, so it is decoded to the bytes Qt's own
                    // restoreGeometry reads; no store, model or keeper takes part here.
                    window->restoreGeometry(QByteArray::fromBase64(text.toLatin1()));
                    window->show();
                    shown.append(window.get());
                    windows.push_back(std::move(window));
                }
                return shown;
            });
            windows.clear();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return seconds;
        };

        // The best round of each kind is kept, and the two kinds take turns so that both meet
        // similar conditions.
        double registryBest = 1e100, plainBest = 1e100;
        for (int round = 0; round < rounds; ++round) {
            registryBest = std::min(registryBest, restoring());
            plainBest = std::min(plainBest, plain());
        }
        std::printf("registry restoring %d saved windows until shown at their frames: %.1f ms\n", windowCount,
                    registryBest * 1000);
        std::printf("%d plain main windows restored from the same frames and shown: %.1f ms\n", windowCount,
                    plainBest * 1000);
        std::printf("ratio: %.2f (goal: at most 2)\n", registryBest / plainBest);
        // With the default of 5 rounds this expects 40 windows.
        bench::expectWork("registry restoring saved windows", restoredWindows, rounds * windowCount, "windows reopened");
    }
    return bench::workStatus();
}
