// The machines model and a window's session list following it (a real window on its own Xvfb when DISPLAY is
// unset): 50 computers, each copying its transcripts, and status lists that each move one computer's files
// done. It prints the time per list from the service publishing it to the changed copying line painted,
// against deriving the same badges and copying lines with plain loops and repainting that line alone, in the
// same run (goal: ratio at most 2); then, for 1,000 lists equal to the last, the model's property
// notifications and the list's paint events (the copying spinners' own animation aside): both 0.
//
//   MachinesModelBench [lists]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Look/ElidedText.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Root/SidebarWiring.h"
#include "CorvaneUI/Sidebar/CopyingLines.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "tests/support/FakeMachineService.h"

#include <QApplication>
#include <QPaintEvent>
#include <QProgressBar>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int machineCount = 50;

MachineStatus statusOf(int index, int done) {
    Machine machine(QStringLiteral("bench-machine-%1").arg(index), QStringLiteral("Computer %1").arg(index),
                    QStringLiteral("host%1").arg(index), QStringLiteral("server.rack"), true, {}, Date());
    MachineFacts facts;
    facts.home = QStringLiteral("/home/person");
    return MachineStatus{.machine = machine,
                         .state = MachineState::connected(),
                         .facts = facts,
                         .mirror = {.filesTotal = 100'000, .filesDone = done},
                         .hasIndexSettled = false};
}

// Counts paints of a widget tree, leaving out the busy indicators, which animate on their own.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* root) { watch(root); }
    void watch(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>())
            if (!qobject_cast<QProgressBar*>(child)) child->installEventFilter(this);
    }
    int paints = 0;
    QObject* last = nullptr;
    // Looked for only where no time is measured.
    bool leavesSpinnersOut = false;

private:
    // A paint of the area under a spinner, which its animation asks for.
    bool drawsOnlySpinners(QWidget* widget, const QRegion& region) const {
        QRegion spinners;
        for (QProgressBar* spinner : widget->window()->findChildren<QProgressBar*>())
            if (spinner->isVisible())
                spinners += QRect(widget->mapFromGlobal(spinner->mapToGlobal(QPoint(0, 0))), spinner->size());
        return region.subtracted(spinners).isEmpty();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (leavesSpinnersOut
                && drawsOnlySpinners(static_cast<QWidget*>(watched), static_cast<QPaintEvent*>(event)->region()))
                return false;
            ++paints;
            last = watched;
            if (std::getenv("BENCH_PAINTS"))
                std::fprintf(stderr, "paint %s %s\n", watched->metaObject()->className(),
                             qPrintable(watched->objectName()));
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    const bench::XDisplay display;
    if (!display) return 2;
    const int lists = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10'000;
    QApplication app(argc, argv);

    auto wall = std::make_shared<SystemWallClock>();
    SQLiteSessionStore store(bench::await(CorvaneDatabase::inMemory()), wall);
    auto service = std::make_shared<test::FakeMachineService>();
    MachinesModel machines(service, QDBusConnection(QString()));
    bench::WindowServices shared;
    AppModel::Services services = shared.over(store, *wall);
    services.machines = &machines;
    AppModel model(services);
    model.start();

    QList<MachineStatus> statuses;
    for (int i = 0; i < machineCount; ++i)
        statuses.append(statusOf(i, 0));
    service->publish(statuses);
    SessionListView view(sidebarModel(model), {});
    view.resize(320, 1000);
    view.show();
    bench::waitUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); });
    auto* copying = view.findChild<CopyingLines*>();
    if (!copying) {
        std::fprintf(stderr, "the list shows no copying lines\n");
        return 2;
    }
    bench::waitUntil([&] { return copying->shown().size() == machineCount; });
    bench::settle();
    PaintCounter counter(&view);

    // The window: publish, then run the loop until the changed line has painted its new text.
    int painted = 0;
    const auto windowStart = Clock::now();
    for (int round = 1; round <= lists; ++round) {
        const int index = round % machineCount;
        statuses[index].mirror.filesDone += 1;
        const int before = counter.paints;
        service->publish(statuses);
        const QList<QWidget*> rows = copying->lineWidgets();
        const auto* text = rows.size() > index ? rows[index]->findChild<ElidedText*>() : nullptr;
        const QString expected = MachineCopying{.machine = statuses[index].machine.id(),
                                                .name = statuses[index].machine.name,
                                                .done = statuses[index].mirror.filesDone,
                                                .total = 100'000}
                                     .line();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!(counter.paints > before && text && text->text() == expected) && Clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        painted += counter.paints > before && text && text->text() == expected;
    }
    const double windowTime = bench::since(windowStart) / lists;

    // The anchor: the same badges and copying lines with plain loops, and that line repainted alone.
    int repainted = 0;
    QList<QWidget*> rows = copying->lineWidgets();
    const auto plainStart = Clock::now();
    for (int round = 1; round <= lists; ++round) {
        const int index = round % machineCount;
        statuses[index].mirror.filesDone += 1;
        QHash<MachineID, MachineBadge> badges;
        QList<MachineBadge> ordered;
        QList<MachineCopying> lines;
        for (const MachineStatus& status : std::as_const(statuses)) {
            const MachineBadge badge = MachineBadge::of(status);
            badges.insert(status.machine.id(), badge);
            ordered.append(badge);
            lines.append(MachineCopying{.machine = status.machine.id(),
                                        .name = status.machine.name,
                                        .done = status.mirror.filesDone,
                                        .total = status.mirror.filesTotal});
        }
        if (auto* text = rows[index]->findChild<ElidedText*>()) {
            text->setText(lines[index].line());
            text->repaint();
            repainted += badges.size() == machineCount && ordered.size() == machineCount;
        }
    }
    const double plainTime = bench::since(plainStart) / lists;
    // The window's lines were left behind by the anchor's texts: bring them level before the quiet lists.
    service->publish(statuses);
    bench::settle();

    bench::expectWork("lists painted", painted, lists, "lists");
    bench::expectWork("lines repainted by the anchor", repainted, lists, "lines");
    std::printf("%d lists over %d computers: %.3f ms a list to the line painted; plain loops and one repaint %.3f ms\n",
                lists, machineCount, windowTime * 1e3, plainTime * 1e3);
    bool met = bench::figure("a list to its line painted, against plain loops and one repaint",
                             windowTime / plainTime, "x", bench::atMost(2));

    // Lists equal to the last change nothing.
    int notifications = 0;
    for (auto signal : {&MachinesModel::statusesChanged, &MachinesModel::badgesChanged,
                        &MachinesModel::orderedBadgesChanged, &MachinesModel::homesChanged,
                        &MachinesModel::copyingChanged, &MachinesModel::unsettledChanged,
                        &MachinesModel::removedChanged})
        QObject::connect(&machines, signal, [&notifications] { ++notifications; });
    counter.leavesSpinnersOut = true;
    bench::settle();
    const int paintsBefore = counter.paints;
    int published = 0;
    for (int round = 0; round < 1000; ++round) {
        service->publish(statuses);
        bench::oneTurn();
        ++published;
    }
    bench::settle();
    bench::expectWork("equal lists published", published, 1000, "lists");
    met &= bench::figure("property notifications for 1,000 equal lists", notifications, "", bench::exactly(0));
    met &= bench::figure("list paint events for 1,000 equal lists", counter.paints - paintsBefore, "",
                         bench::exactly(0));
    model.stop();
    return bench::goalStatus(met);
}
