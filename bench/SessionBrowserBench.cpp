// A window's session list handed 10,000 rows in 600 folders on this computer and two others (30 of them
// linked worktrees) by a store whose stream delivers prepared results. It prints:
// - a delivery of new rows (rows, groups, the receiver) against one pass that buckets the same rows by
//   their project path's text in a QHash and sorts the keys plainly (goal: at most 3x);
// - an equal delivery against comparing the two lists alone (goal: at most 1.2x);
// - the longest main-thread stall over 100 deliveries that each change one row (goal: under 16 ms).

#include "BenchAwait.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Lists/SessionBrowserModel.h"
#include "bench/BenchCheck.h"
#include "bench/BenchRandom.h"
#include "bench/BenchTiming.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>

using namespace corvane;

namespace {

volatile qsizetype sink;

// Hands out prepared streams in turn.
class PreparedStore : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;
    StoreObservation<QList<SessionSummary>> observeSessions(SessionFilter) override {
        auto elements = std::move(prepared.front());
        prepared.pop_front();
        return elements();
    }
    std::deque<std::function<StoreObservation<QList<SessionSummary>>()>> prepared;
};

QList<SessionSummary> makeRows(bench::Random& random) {
    const std::optional<MachineID> machines[] = {std::nullopt, MachineID::fromIdentity(QStringLiteral("one")),
                                                 MachineID::fromIdentity(QStringLiteral("two"))};
    QList<ProjectRef> folders;
    for (int i = 0; i < 600; ++i) {
        ProjectRef folder{.path = QStringLiteral("/home/p/work/project-%1").arg(i),
                          .machine = machines[i % 3]};
        if (i < 30 * 3 && i % 3 == 0) {
            // A linked worktree of the folder before it on this computer.
            const QString main = QStringLiteral("/home/p/work/project-%1").arg(i + 3);
            folder.repositoryRoot = folder.path;
            folder.gitDirectory = main + QStringLiteral("/.git/worktrees/wt%1").arg(i);
            folder.commonGitDirectory = main + QStringLiteral("/.git");
        }
        folders.append(folder);
    }
    QList<SessionSummary> rows;
    rows.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        const ProjectRef& folder = folders[random.below(600)];
        const QString key = QStringLiteral("claude:session-%1").arg(i) +
                            (folder.machine ? u'@' + folder.machine->rawValue() : QString());
        const Date created(750'000'000.0 + random.below(40'000'000));
        rows.append(SessionSummary({.key = *SessionKey::fromRaw(key),
                                    .displayName = QStringLiteral("Session %1").arg(i),
                                    .project = folder,
                                    .firstQuery = QStringLiteral("a prompt"),
                                    .createdAt = created,
                                    .lastActivityAt = created.addingSeconds(3600)}));
    }
    return rows;
}

QList<SessionSummary> renamedOne(const QList<SessionSummary>& rows, int index, int round) {
    QList<SessionSummary> changed = rows;
    changed[index] = rows[index].renamed(QStringLiteral("Renamed %1").arg(round));
    return changed;
}

// One observation of a prepared stream, run until the store ends it. `work` is the main thread's time from
// `start()` until the receiver has been handed `deliveries` results more; `stall` the longest single turn
// of the main thread meanwhile (`start()` itself, or one turn of the event loop).
struct Observed {
    double work = 0;
    double stall = 0;
};

int deliveries = 0;

Observed observe(PreparedStore& store, SessionBrowserModel& model, int expected,
                 std::function<StoreObservation<QList<SessionSummary>>()> stream) {
    model.stop();
    store.prepared.push_back(std::move(stream));
    const int before = deliveries;
    Observed observed;
    const auto begin = std::chrono::steady_clock::now();
    model.start();
    observed.stall = bench::since(begin);
    while (deliveries - before < expected && model.isObserving()) {
        const auto turn = std::chrono::steady_clock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        observed.stall = std::max(observed.stall, bench::since(turn));
    }
    observed.work = bench::since(begin);
    bench::waitUntil([&] { return !model.isObserving(); });
    return observed;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::Random random;
    const QList<SessionSummary> rows = makeRows(random);
    const QList<SessionSummary> other = renamedOne(rows, 0, 0);

    PreparedStore store(bench::await(CorvaneDatabase::inMemory()), std::make_shared<SystemWallClock>());
    SessionBrowserModel model(store, SessionFilter{}, false, true);
    std::chrono::steady_clock::time_point lastRows;
    qsizetype rowsDelivered = 0;
    model.onRows = [&](const QList<SessionSummary>& delivered) {
        sink = delivered.size();
        rowsDelivered += delivered.size();
        ++deliveries;
        lastRows = std::chrono::steady_clock::now();
    };

    // A delivery of new rows against bucketing them by folder text and sorting the keys.
    const int rounds = 15;
    double delivery = 1e100;
    int before = deliveries;
    rowsDelivered = 0;
    for (int round = 0; round < rounds; ++round) {
        const QList<SessionSummary>& next = round % 2 ? rows : other;
        delivery = std::min(delivery, observe(store, model, 1, [next] {
                                          return StoreObservation<QList<SessionSummary>>::of({next});
                                      }).work);
    }
    bench::expectWork("new rows", deliveries - before, rounds, "deliveries");
    bench::expectWork("new rows", rowsDelivered, qsizetype(rounds) * rows.size(), "rows");
    const double buckets = bench::timeBest(rounds, [&] {
        QHash<QString, QList<SessionSummary>> byFolder;
        for (const SessionSummary& session : rows)
            byFolder[session.project() ? session.project()->path : QString()].append(session);
        QStringList keys = byFolder.keys();
        std::sort(keys.begin(), keys.end());
        sink = keys.size();
    });
    std::printf("new rows: %.2f ms, bucketing by folder: %.2f ms, ratio %.2f (goal at most 3)\n",
                delivery * 1000, buckets * 1000, delivery / buckets);

    // Equal deliveries: after a first result, ten lists equal to it row by row but built apart, as fresh
    // fetches are (a copy of the list would share every row's fields and compare by identity alone); timed
    // from the receiver's call for the first to the stream's end, when the model has looked at all ten.
    bench::Random again;
    const QList<SessionSummary> fresh = makeRows(again);
    double equal = 1e100;
    int ended = 0;
    before = deliveries;
    for (int round = 0; round < rounds; ++round) {
        const QList<SessionSummary>& first = rows;
        // Run to the stream's end: the first result is delivered, the ten equal ones are not.
        observe(store, model, 2, [&] {
            return StoreObservation<QList<SessionSummary>>::of(
                {first, fresh, fresh, fresh, fresh, fresh, fresh, fresh, fresh, fresh, fresh});
        });
        if (!model.isObserving() && model.rows().size() == rows.size()) ++ended;
        equal = std::min(
            equal, std::chrono::duration<double>(std::chrono::steady_clock::now() - lastRows).count() / 10);
    }
    // Exactly one delivery a round: the first; an equal list handed on would make it more.
    bench::expectWork("equal rows", deliveries - before, rounds, "first deliveries");
    bench::expectWork("equal rows", ended, rounds, "streams read to their end");
    bench::Random third;
    const QList<SessionSummary> copy = makeRows(third);
    const double compare = bench::timeBest(rounds, [&] {
        // A list compared with one built apart compares every row's fields, as an equal delivery does.
        sink = copy == rows ? 1 : 0;
    });
    std::printf("equal rows: %.3f ms, comparing the lists: %.3f ms\n", equal * 1000, compare * 1000);
    bench::figure("equal rows against comparing the lists", equal / compare, "", bench::atMost(1.2));

    // 100 deliveries that change one row each: the longest single turn of the main thread for each.
    QList<double> stalls;
    QList<SessionSummary> current = rows;
    before = deliveries;
    int renamedSeen = 0;
    for (int round = 1; round <= 100; ++round) {
        const int index = random.below(int(current.size()));
        current = renamedOne(current, index, round);
        const QList<SessionSummary> next = current;
        stalls.append(
            observe(store, model, 1, [next] { return StoreObservation<QList<SessionSummary>>::of({next}); })
                .stall);
        if (model.rows()[index].displayName() == QStringLiteral("Renamed %1").arg(round)) ++renamedSeen;
    }
    bench::expectWork("stalls over 100 one-row changes", deliveries - before, 100, "deliveries");
    bench::expectWork("stalls over 100 one-row changes", renamedSeen, 100, "changed rows shown");
    std::sort(stalls.begin(), stalls.end());
    std::printf(
        "stalls over 100 one-row changes: longest %.2f ms (goal under 16), median %.2f ms, 95th %.2f ms\n",
        stalls.last() * 1000, stalls[50] * 1000, stalls[95] * 1000);
    return bench::workStatus();
}
