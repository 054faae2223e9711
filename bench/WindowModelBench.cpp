// A restored primary window with 500 open sessions over a list of 10,000 rows, and a runner holding 300
// executions (half live) that write one row in twenty. It prints:
// - the four questions every row asks (session(for:), listedEntry(for:), isRunning, theme) for every row,
//   against one QHash lookup per row (goal: at most 5);
// - a delivery of the 10,000 rows with one row changed through reconcile(with:), against building its
//   key-to-row map alone (goal: at most 3);
// - the longest main-thread stall among those deliveries and the question passes.
//
//   WindowModelBench [rows] [open] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchStores.h"
#include "BenchTiming.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/ThreadFollower.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <malloc.h>

using namespace corvane;

namespace {

volatile size_t sink = 0;

using bench::seconds;

} // namespace

int main(int argc, char** argv) {
    // Freed memory stays with the process, as it does in a long-running program: a map built again lands on
    // pages already mapped, so the figures measure the work rather than the kernel's page faults.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int openCount = argc > 2 ? std::atoi(argv[2]) : 500;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;
    constexpr int entries = 300;

    auto wall = std::make_shared<SystemWallClock>();
    bench::PreparedStore store(bench::await(CorvaneDatabase::inMemory()), wall);
    bench::SilentRunner silent;
    SessionRunner& runner = silent.runner;

    const ProviderInstance claude = ProviderInstance::local(ProviderID::claudeCode);
    QList<SessionSummary> rows = bench::threadedRows(rowCount, 400);
    store.prepared.push_back(rows);

    bench::WindowServices shared;
    AppModel::Services services = shared.over(store, *wall);
    services.runner = &runner;
    AppModel model(services);
    bench::loadWindow(model, rowCount);

    // Executions under launch keys, half live, each writing one row in twenty.
    for (int i = 0; i < entries; ++i) {
        SessionRunner::Running entry = bench::heldEntry(i, i % 2);
        const int written = (i * 20) % rowCount;
        entry.writing.insert(LiveConversation{claude, ProviderSessionID(QStringLiteral("s-%1").arg(written)),
                                              rows[written].conversationID()});
        runner.record(entry, entry.session);
    }
    QList<SessionSummary> tabs;
    for (int i = 0; i < openCount; ++i)
        tabs.append(rows[(i * 7) % rowCount]);
    shared.open.append(tabs);
    model.tabs().setOpenSession(tabs.first());
    // The tabs' folders are resolved on workers; a running program has their answers before the next
    // delivery, and so does this one before it times any.
    bench::runEvents(300);

    double longest = 0;
    long long answered = 0;
    int questionRounds = 0;
    const double questions = bench::timeBest(rounds, [&] {
        ++questionRounds;
        longest = std::max(longest, seconds([&] {
                               for (const SessionSummary& row : rows) {
                                   const bool found = model.tabs().session(row.key()).has_value();
                                   answered += found;
                                   sink += found;
                                   sink += model.tabs().listedEntry(row).has_value();
                                   sink += model.running().isRunning(row);
                                   sink += model.running().theme(row).name().size();
                               }
                           }));
    });
    QHash<SessionKey, SessionSummary> byKey;
    for (const SessionSummary& row : rows)
        byKey.insert(row.key(), row);
    const double lookups = bench::timeBest(rounds, [&] {
        for (const SessionSummary& row : rows)
            sink += byKey.contains(row.key());
    });
    bench::expectWork("row questions", answered, (long long)rowCount * questionRounds,
                      "rows the window found");
    std::printf("row questions: %.3f ms for %d rows and %d tabs, one QHash lookup per row %.3f ms\n",
                questions * 1000, rowCount, openCount, lookups * 1000);
    bench::figure("row questions against a QHash lookup per row", questions / lookups, "", bench::atMost(5));

    // Each delivery differs from the one before by one row, one an open tab holds (so that the reconcile
    // has it to take in), and only the reconcile itself is timed.
    model.threads().reconcile(rows);
    QList<SessionSummary> delivered = rows;
    double delivery = 1e100;
    int renamedSeen = 0;
    for (int round = 0; round < rounds; ++round) {
        const int at = ((round * 37) % openCount * 7) % rowCount;
        delivered[at] = delivered[at].renamed(QStringLiteral("Renamed %1").arg(round));
        const QList<SessionSummary> changed = delivered;
        const double took = seconds([&] { model.threads().reconcile(changed); });
        delivery = std::min(delivery, took);
        longest = std::max(longest, took);
        const auto reconciled = model.tabs().session(delivered[at].key());
        renamedSeen += reconciled && reconciled->displayName() == QStringLiteral("Renamed %1").arg(round);
    }
    const double mapOnly = bench::timeBest(rounds, [&] {
        QHash<SessionKey, SessionSummary> map;
        map.reserve(rows.size());
        for (const SessionSummary& row : rows)
            map.insert(row.key(), row);
        sink += map.size();
    });
    std::printf("a delivery with one row changed: %.3f ms, its key-to-row map alone %.3f ms\n", delivery * 1000,
                mapOnly * 1000);
    bench::figure("a delivery with one row changed against its key-to-row map", delivery / mapOnly, "",
                  bench::atMost(3));
    bench::figure("longest main-thread stall", longest * 1000, "ms", bench::under(16));
    bench::expectWork("a delivery with one row changed", renamedSeen, rounds, "renamed rows taken in");

    model.browser().stop();
    return bench::workStatus();
}
