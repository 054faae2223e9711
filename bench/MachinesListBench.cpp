// The Remote Computers page with 50 computers whose states all change once a second (a real window on its own
// Xvfb when DISPLAY is unset): lists applied back to back, each awaited to its painted frame, against a plain
// QListWidget of the same 50 rows (icon, name and state line as item text, every changed item set anew) in a
// window of the same size, in turns. It prints the median time from a list to its frame (goal: ratio at most
// 1.5) and the main thread's time per list (at most 1.5); then, for lists that change one computer, the rows
// the page repaints (1).
//
//   MachinesListBench [lists]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchTiming.h"
#include "CorvaneUI/Look/SymbolIcons.h"
#include "CorvaneUI/Machines/MachineBadge.h"
#include "CorvaneUI/Machines/MachineListModel.h"
#include "CorvaneUI/Machines/MachineWording.h"
#include "CorvaneUI/Machines/MachinesModel.h"
#include "CorvaneUI/Machines/MachinesSettingsView.h"
#include "tests/support/FakeMachineService.h"

#include <QApplication>
#include <QListView>
#include <QListWidget>
#include <QPaintEvent>
#include <QSet>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int machineCount = 50;

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

MachineStatus statusOf(int index, bool connected) {
    Machine machine(QStringLiteral("bench-machine-%1").arg(index), QStringLiteral("Computer %1").arg(index),
                    QStringLiteral("host%1").arg(index), QStringLiteral("server.rack"), true, {}, Date());
    MachineFacts facts;
    facts.home = QStringLiteral("/home/person");
    facts.tools = {{ProviderID::claudeCode, RemoteTool{.path = QStringLiteral("/usr/bin/claude"),
                                                        .version = QStringLiteral("2.1.3")}},
                   {ProviderID::codex, RemoteTool{.path = QStringLiteral("/usr/bin/codex"),
                                                  .version = QStringLiteral("0.46.0")}}};
    return MachineStatus{.machine = machine,
                         .state = connected ? MachineState::connected() : MachineState::off(),
                         .facts = facts,
                         .mirror = {.isFirstSyncDone = true},
                         .hasIndexSettled = true};
}

// The paints of a list's viewport since armed, and the rows their regions covered.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QListView* list)
        : m_list(list) {
        list->viewport()->installEventFilter(this);
    }
    void arm() {
        paints = 0;
        rows.clear();
    }
    int paints = 0;
    QSet<int> rows;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        ++paints;
        const QRegion region = static_cast<QPaintEvent*>(event)->region();
        for (int row = 0; row < m_list->model()->rowCount(); ++row)
            if (region.intersects(m_list->visualRect(m_list->model()->index(row, 0)))) rows.insert(row);
        return false;
    }

private:
    QListView* m_list;
};

// Runs the loop until the watched list painted, at most ten seconds; whether it did.
bool painted(const PaintWatch& watch) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (watch.paints == 0 && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return watch.paints > 0;
}

void measure(int lists) {
    auto service = std::make_shared<test::FakeMachineService>();
    MachinesModel machines(service, QDBusConnection(QString()));
    machines.start();
    QList<MachineStatus> statuses;
    for (int i = 0; i < machineCount; ++i)
        statuses.append(statusOf(i, true));
    service->publish(statuses);

    MachinesSettingsView page(machines, {});
    page.show();
    bench::waitUntil([&] { return page.windowHandle() && page.windowHandle()->isExposed(); });
    bench::waitUntil([&] { return page.listModel().rowCount() == machineCount; });
    bench::settle();

    // The anchor: the same rows as a plain list's items, in a window of the page's size.
    QListWidget plain;
    plain.resize(page.size());
    const QColor ink = plain.palette().color(QPalette::Text);
    QIcon icons[2] = {SymbolIcons::icon(QStringLiteral("server.rack"), ink, MachineListDelegate::iconSize),
                      SymbolIcons::icon(QStringLiteral("server.rack"), QColor(ink.red(), ink.green(), ink.blue(), 115),
                                        MachineListDelegate::iconSize)};
    for (const MachineStatus& status : std::as_const(statuses))
        plain.addItem(new QListWidgetItem(icons[0], status.machine.name + u'\n' + MachineWording::stateLine(status)));
    plain.show();
    bench::waitUntil([&] { return plain.windowHandle() && plain.windowHandle()->isExposed(); });
    bench::settle();

    PaintWatch pageWatch(page.list());
    PaintWatch plainWatch(&plain);
    std::vector<double> pageFrames, plainFrames, pageCPU, plainCPU;
    int pagePainted = 0;
    int plainPainted = 0;
    for (int round = 1; round <= lists; ++round) {
        const bool connected = round % 2 == 0;
        for (MachineStatus& status : statuses)
            status.state = connected ? MachineState::connected() : MachineState::off();
        {
            pageWatch.arm();
            const double cpu = threadSeconds();
            const auto start = Clock::now();
            service->publish(statuses);
            const bool done = painted(pageWatch) && page.listModel().rowAt(0).status.state == statuses[0].state;
            pageFrames.push_back(bench::since(start));
            pageCPU.push_back(threadSeconds() - cpu);
            pagePainted += done;
        }
        {
            plainWatch.arm();
            const double cpu = threadSeconds();
            const auto start = Clock::now();
            for (int i = 0; i < machineCount; ++i) {
                QListWidgetItem* item = plain.item(i);
                item->setText(statuses[i].machine.name + u'\n' + MachineWording::stateLine(statuses[i]));
                item->setIcon(icons[connected ? 0 : 1]);
            }
            const bool done = painted(plainWatch);
            plainFrames.push_back(bench::since(start));
            plainCPU.push_back(threadSeconds() - cpu);
            plainPainted += done;
        }
    }
    bench::expectWork("page lists painted", pagePainted, lists, "lists");
    bench::expectWork("plain lists painted", plainPainted, lists, "lists");
    const double pageFrame = bench::median(pageFrames);
    const double plainFrame = bench::median(plainFrames);
    const double pageTime = bench::median(pageCPU);
    const double plainTime = bench::median(plainCPU);
    std::printf("%d lists over %d computers: %.3f ms a list to its frame (main thread %.3f ms); plain list "
                "%.3f ms (%.3f ms)\n",
                lists, machineCount, pageFrame * 1e3, pageTime * 1e3, plainFrame * 1e3, plainTime * 1e3);
    bool met = bench::figure("a list to its frame, against a plain list widget", pageFrame / plainFrame, "",
                             bench::atMost(1.5));
    met &= bench::figure("main thread per list, against a plain list widget", pageTime / plainTime, "",
                         bench::atMost(1.5));

    // Lists that change one computer shown in the list: the rows the page repaints for each.
    QList<int> shown;
    for (int row = 0; row < machineCount; ++row)
        if (page.list()->viewport()->rect().intersects(page.list()->visualRect(page.listModel().index(row))))
            shown.append(row);
    const int single = std::max(1, lists / 2);
    int singlePainted = 0;
    int mostRows = 0;
    for (int round = 0; round < single && !shown.isEmpty(); ++round) {
        const int index = shown[round % shown.size()];
        statuses[index].state =
            statuses[index].state.kind == MachineState::Kind::off ? MachineState::connected() : MachineState::off();
        pageWatch.arm();
        service->publish(statuses);
        if (painted(pageWatch) && page.listModel().rowAt(index).status.state == statuses[index].state) {
            ++singlePainted;
            // Paints that come after the first count as well.
            bench::settle();
            mostRows = std::max(mostRows, int(pageWatch.rows.size()));
        }
    }
    bench::expectWork("one-computer lists painted", singlePainted, single, "lists");
    met &= bench::figure("rows repainted for a list that changes one computer", mostRows, "",
                         bench::exactly(1));
    machines.stop();
    QCoreApplication::exit(bench::goalStatus(met));
}

} // namespace

int main(int argc, char** argv) {
    static int lists = 120;
    if (argc > 1) lists = std::max(2, std::atoi(argv[1]));
    return bench::runOnDisplay(argc, argv, [] { measure(lists); });
}
