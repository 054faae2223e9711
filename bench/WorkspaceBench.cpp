// The workspace's bars in a real window (its own Xvfb when DISPLAY is unset):
//   (1) a tab strip of 100 open tabs whose one session changes 100 times (its row alternates between two
//       names), from the change to that tab's painted frame, against one label's text change and
//       `update()` to its painted frame; prints both, their ratio (goal: at most 3) and the event loop's
//       longest gap while the strip changes (goal: at most 16 ms);
//   (2) switching the window's front session between two held terminals, from the model's change to the
//       painted frame of the terminal placed into the workspace's one terminal box, against showing the
//       other page of a QStackedWidget of two terminal views; prints both and their ratio (goal: at most
//       1.5).
//
//   WorkspaceBench [changes]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/ExecutionIO.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Root/WorkspaceWiring.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalContainerView.h"
#include "CorvaneUI/Terminal/TerminalPaddingBox.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/WindowRegistry.h"
#include "CorvaneUI/Workspace/TabStrip.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace corvane;
using bench::ms;
using Clock = std::chrono::steady_clock;

namespace {

void waitExposed(QWidget& window) {
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Changes that were painted, of those asked for.
int paintedChanges = 0;

// The time from `change` until `painted` answers true, the event loop running meanwhile; a change not
// painted within 5 s is given up (and not counted in `paintedChanges`).
Clock::duration timeUntil(const std::function<void()>& change, const std::function<bool()>& painted) {
    const auto start = Clock::now();
    change();
    while (!painted()) {
        if (Clock::now() - start > std::chrono::seconds(5)) return Clock::now() - start;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    ++paintedChanges;
    return Clock::now() - start;
}

// The event loop's longest gap between two ticks of a 1 ms timer.
class GapMeter {
public:
    GapMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest = std::max(longest, now - m_last);
            m_last = now;
        });
    }
    void start() {
        m_last = Clock::now();
        longest = {};
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    Clock::duration longest{};

private:
    QTimer m_timer;
    Clock::time_point m_last;
};

// A held terminal's output: one screen of text, then nothing more.
class ScreenExecution final : public ExecutionIO {
public:
    explicit ScreenExecution(QByteArray screen)
        : m_screen(std::move(screen)) {}
    bool historyIsHosted() const override { return true; }
    QCoro::AsyncGenerator<QByteArray> output() override { return screenful(m_screen); }
    QCoro::Task<void> send(QByteArray) override { co_return; }
    QCoro::Task<void> resize(int, int, CellPixels) override { co_return; }

private:
    static QCoro::AsyncGenerator<QByteArray> screenful(QByteArray screen) {
        co_yield screen;
        // Held open: the program is still running.
        co_await SystemWallClock::shared().sleep(std::chrono::hours(24));
    }
    QByteArray m_screen;
};

QByteArray screenOf(char letter) {
    QByteArray screen;
    for (int row = 0; row < 40; ++row)
        screen += "\x1b[1;32m" + QByteArray(3, letter) + "\x1b[0m " + QByteArray(100, letter) + "\r\n";
    return screen;
}

SessionSummary benchSession(int at) {
    SessionSummary::Fields fields{.key = *SessionKey::fromRaw(QStringLiteral("claude:bench-%1").arg(at))};
    fields.provider = ProviderID::claudeCode;
    fields.displayName = QStringLiteral("Session %1").arg(at);
    return SessionSummary(std::move(fields));
}

SessionSummary renamed(const SessionSummary& session, const QString& name) {
    return session.with(name, std::nullopt, std::nullopt);
}

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    {
        QApplication app(argc, argv);
        QTemporaryDir folder;
        auto clock = std::make_shared<SystemWallClock>();
        SQLiteSessionStore store(bench::await(CorvaneDatabase::open(folder.filePath(QStringLiteral("index.db")))), clock);
        bench::WindowServices shared;
        shared.shareLists(store);
        AppModel model(shared.over(store, *clock));

        // (1) The strip.
        QList<SessionSummary> sessions;
        for (int at = 0; at < 100; ++at)
            sessions.append(benchSession(at));
        shared.open.list(sessions);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* strip = new TabStrip(workspaceModel(model), &window);
        auto* label = new QLabel(QStringLiteral("Session 3"), &window);
        column->addWidget(strip);
        column->addWidget(label);
        column->addStretch(1);
        window.resize(1400, 200);
        window.show();
        waitExposed(window);

        // One of the tabs on screen changes; the strip rebuilds its row and redraws that tab.
        const SessionSummary changing = sessions[3];
        SessionTab* tab = strip->tab(changing.key());
        PaintCounter tabPaints(tab);
        PaintCounter labelPaints(label);
        GapMeter gaps;
        gaps.start();
        Clock::duration stripTotal{};
        paintedChanges = 0;
        for (int i = 0; i < changes; ++i) {
            const int before = tabPaints.paints;
            const QString name = i % 2 == 0 ? QStringLiteral("Session 3 (a)") : QStringLiteral("Session 3 (b)");
            stripTotal += timeUntil([&] { shared.open.refresh(renamed(changing, name)); },
                                    [&] { return tabPaints.paints > before; });
        }
        gaps.stop();
        const Clock::duration stripGap = gaps.longest;
        bench::expectWork("strip of 100 tabs", paintedChanges, changes, "changed tabs painted");
        paintedChanges = 0;
        Clock::duration labelTotal{};
        for (int i = 0; i < changes; ++i) {
            const int before = labelPaints.paints;
            const QString name = i % 2 == 0 ? QStringLiteral("Session 3 (a)") : QStringLiteral("Session 3 (b)");
            labelTotal += timeUntil(
                [&] {
                    label->setText(name);
                    label->update();
                },
                [&] { return labelPaints.paints > before; });
        }
        bench::expectWork("one label's text", paintedChanges, changes, "labels painted");
        const double stripEach = ms(stripTotal) / changes;
        const double labelEach = ms(labelTotal) / changes;
        std::printf("strip of 100 tabs, one session changed, until its tab is painted: %.3f ms per change\n",
                    stripEach);
        std::printf("one label's text and update() until painted: %.3f ms per change\n", labelEach);
        std::printf("ratio: %.2f (goal: at most 3)\n", stripEach / labelEach);
        std::printf("longest event-loop gap while the strip changed: %.1f ms (goal: at most 16 ms)\n", ms(stripGap));
        window.hide();

        // (2) Front switching between two held terminals.
        TerminalViewRegistry registry(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(),
                                      SystemWallClock::shared());
        const auto heldView = [&](char letter) {
            return registry.view(ExecutionID(), std::make_shared<ScreenExecution>(screenOf(letter)), std::nullopt,
                                 false);
        };
        CorvaneTerminalView* held[2] = {heldView('a'), heldView('b')};
        const SessionSummary fronts[2] = {sessions[0], sessions[1]};
        QWidget workspace;
        auto* workspaceColumn = new QVBoxLayout(&workspace);
        workspaceColumn->setContentsMargins(0, 0, 0, 0);
        TerminalPaddingBox* box = TerminalContainerView::makeBox(&workspace);
        workspaceColumn->addWidget(box);
        // As the workspace places the front session's terminal: one box, its terminal changed with the front.
        QObject::connect(&model.tabs(), &TabsView::openSessionChanged, box, [&] {
            const std::optional<SessionSummary> front = model.tabs().openSession();
            if (!front) return;
            TerminalContainerView{.terminal = held[front->key() == fronts[1].key() ? 1 : 0]}.update(*box);
        });
        model.tabs().setOpenSession(fronts[0]);
        workspace.resize(1000, 700);
        workspace.show();
        waitExposed(workspace);
        Clock::duration frontTotal{};
        paintedChanges = 0;
        for (int i = 0; i < changes; ++i) {
            const int to = (i + 1) % 2;
            const int before = held[to]->paintCount();
            frontTotal += timeUntil([&] { model.tabs().setOpenSession(fronts[to]); },
                                    [&] { return held[to]->paintCount() > before; });
        }
        workspace.hide();
        bench::expectWork("front session switched", paintedChanges, changes, "terminals painted");
        CorvaneTerminalView* stacked[2] = {heldView('a'), heldView('b')};
        QStackedWidget stack;
        stack.addWidget(stacked[0]);
        stack.addWidget(stacked[1]);
        stack.resize(1000, 700);
        stack.show();
        waitExposed(stack);
        stack.setCurrentIndex(1);
        waitExposed(stack);
        stack.setCurrentIndex(0);
        waitExposed(stack);
        Clock::duration stackTotal{};
        paintedChanges = 0;
        for (int i = 0; i < changes; ++i) {
            const int to = (i + 1) % 2;
            const int before = stacked[to]->paintCount();
            stackTotal += timeUntil([&] { stack.setCurrentIndex(to); },
                                    [&] { return stacked[to]->paintCount() > before; });
        }
        bench::expectWork("QStackedWidget of two terminal views", paintedChanges, changes, "pages painted");
        const double frontEach = ms(frontTotal) / changes;
        const double stackEach = ms(stackTotal) / changes;
        std::printf("front session switched between two held terminals, until painted: %.3f ms per switch\n",
                    frontEach);
        std::printf("QStackedWidget of two terminal views switching pages, until painted: %.3f ms per switch\n",
                    stackEach);
        std::printf("ratio: %.2f (goal: at most 1.5)\n", frontEach / stackEach);
        stack.hide();
        TerminalContainerView::dismantle(*box);
    }
    return bench::workStatus();
}
