// The plan-usage watch's unchanged polls and the card's 30-second redraw, in a window on a display (an Xvfb of
// its own when DISPLAY is unset), the card expanded over two agents of four limits each.
//
// 1,000 polls of unchanged readings through the poll loop on a virtual clock (a millisecond apart, inside the
// card's 30-second pause), alternating poll by poll with
// copying the same map and comparing the published list alone (goal: ratio at most 2), with the property
// notifications and the card's paint events those polls caused (goal: 0 each). Then 200 redraws of the card
// from its 30-second timer to the painted card, alternating with a column of labels holding the same texts
// repainted (goal: median ratio at most 1.5). The load is printed as it starts and ends.
//
//   PlanUsageBench [polls] [redraws]

#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/Sidebar/PlanUsageCard.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

volatile size_t sink = 0;
int polls = 1'000;
int redraws = 200;

// Counts the paint events of a widget.
class PaintCount final : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
};

void settle(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void measure() {
    std::fflush(stdout);
    std::system("uptime");
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    auto clock = std::make_shared<VirtualClock>(Date::fromUnix(1'800'000'000));
    PlanUsageWatch watch(defaults, clock);
    const Date now = clock->now();
    QHash<ProviderID, PlanUsage> given;
    for (ProviderID provider : allProviderIDs) {
        using Limit = PlanUsage::Limit;
        using Window = PlanUsage::Window;
        given.insert(provider, PlanUsage(provider, QStringLiteral("Max"),
                                         {Limit{Window::session(), 42, now.addingSeconds(7200), std::nullopt},
                                          Limit{Window::weekly(), 12, now.addingSeconds(400'000), std::nullopt},
                                          Limit{Window::weeklyModel(QStringLiteral("Opus")), 77,
                                                now.addingSeconds(400'000), now.addingSeconds(-1500)},
                                          Limit{Window::other(QStringLiteral("burst"), 60), 5, now.addingSeconds(-60),
                                                std::nullopt}},
                                         now.addingSeconds(-30), PlanUsage::Source::usageCheck));
    }
    int reads = 0;
    // The reader keeps its reading while the files are unchanged, and answers that.
    watch.watch(
        [&]() -> QCoro::Task<QHash<ProviderID, PlanUsage>> {
            ++reads;
            // A copy of its own: the compiler would move a captured local named in co_return.
            QHash<ProviderID, PlanUsage> answer = given;
            co_return answer;
        },
        1ms, 1ms);

    QWidget window;
    window.resize(280, 900);
    auto* column = new QVBoxLayout(&window);
    column->addStretch(1);
    auto* card = new PlanUsageCard(watch, *clock, &window);
    column->addWidget(card);
    window.show();
    settle(300);
    if (!card->isVisible() || card->shown().readings.size() != 2) {
        std::printf("the card did not show its two readings\n");
        bench::expectWork("polls", 0, polls, "polls");
        QCoreApplication::exit(bench::workStatus());
        return;
    }

    // -- unchanged polls --
    int notified = 0;
    for (auto signal : {&PlanUsageWatch::readingsChanged, &PlanUsageWatch::shownReadingsChanged,
                        &PlanUsageWatch::hiddenProvidersChanged, &PlanUsageWatch::isExpandedChanged})
        QObject::connect(&watch, signal, [&notified] { ++notified; });
    PaintCount paints(card);
    std::vector<double> polled;
    std::vector<double> plain;
    const int before = reads;
    for (int i = 0; i < polls; ++i) {
        // A millisecond apart on the virtual clock, so that the card's own 30-second redraw stays out of it.
        polled.push_back(bench::seconds([&] { clock->advance(1ms); }));
        plain.push_back(bench::seconds([&] {
            // A copy of its own, element by element, as a reader that decodes the files anew gives it.
            QHash<ProviderID, PlanUsage> copy;
            for (auto it = given.cbegin(); it != given.cend(); ++it)
                copy.insert(it.key(), PlanUsage(it->provider(), it->plan(), QList<PlanUsage::Limit>(it->limits().cbegin(), it->limits().cend()),
                                                it->observedAt(), it->source()));
            QList<PlanUsage> list;
            for (ProviderID provider : allProviderIDs)
                if (const auto found = copy.constFind(provider); found != copy.cend()) list.append(*found);
            sink = sink + (list == watch.readings() ? 1 : 0);
        }));
    }
    settle(100);
    bench::expectWork("polls", reads - before, polls, "polls");
    const double pollSeconds = bench::median(polled);
    const double plainSeconds = bench::median(plain);
    std::printf("poll: %.2f µs; copy and compare: %.2f µs\n", pollSeconds * 1e6, plainSeconds * 1e6);
    bench::figure("poll / copy and compare", pollSeconds / plainSeconds, "ratio", bench::atMost(2));
    bench::figure("property notifications", notified, "notifications", bench::exactly(0));
    bench::figure("card paint events", paints.count, "paints", bench::exactly(0));

    // -- the 30-second redraw --
    watch.stop();
    QWidget labels;
    labels.resize(280, 900);
    auto* texts = new QVBoxLayout(&labels);
    QList<QLabel*> shown;
    for (const auto& reading : card->shown().readings)
        for (const auto& limit : reading.limits)
            for (const QString& line : QStringList{limit.title} + limit.details) {
                auto* label = new QLabel(line, &labels);
                texts->addWidget(label);
                shown.append(label);
            }
    labels.show();
    settle(300);
    bench::FirstPaint cardPaint(card);
    bench::FirstPaint labelPaint(shown.last());
    std::vector<double> card30;
    std::vector<double> column30;
    int redrawn = 0;
    for (int i = 0; i < redraws; ++i) {
        const Date drawnAt = card->shownAt();
        cardPaint.arm();
        const auto start = std::chrono::steady_clock::now();
        clock->advance(30s);
        bench::waitForPaint(cardPaint);
        card30.push_back(bench::since(start));
        if (card->shownAt() > drawnAt) ++redrawn;
        labelPaint.arm();
        const auto again = std::chrono::steady_clock::now();
        for (QLabel* label : shown) label->update();
        bench::waitForPaint(labelPaint);
        column30.push_back(bench::since(again));
    }
    bench::expectWork("redraws", redrawn, redraws, "redraws");
    const double cardMedian = bench::median(card30);
    const double columnMedian = bench::median(column30);
    std::printf("timer to painted card: %.1f µs; labels repainted: %.1f µs\n", cardMedian * 1e6,
                columnMedian * 1e6);
    bench::figure("card redraw / labels", cardMedian / columnMedian, "ratio", bench::atMost(1.5));
    std::fflush(stdout);
    std::system("uptime");
    QCoreApplication::exit(bench::workStatus());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) polls = std::atoi(argv[1]);
    if (argc > 2) redraws = std::atoi(argv[2]);
    return bench::runOnDisplay(argc, argv, measure);
}
