// The session store's listing of the window's sidebar, alone: the indexed sessions (1,000 by default,
// in 50 folders, each with the agent's title) listed and mapped to summaries through the store's read,
// as a window's first fetch does. Prints the best and the median of the rounds.
//
//   ListingBench [sessions] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchSessions.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    auto clock = std::make_shared<SystemWallClock>();
    SQLiteSessionStore store(bench::await(CorvaneDatabase::open(folder.filePath(QStringLiteral("index.db")))),
                             clock);
    bench::insertSessions(store, count, 50, true);

    std::vector<double> times;
    long long listed = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        listed += bench::await(store.sessions(SessionFilter{})).size();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("session listing of %d titled sessions: best %.3f ms, median %.3f ms over %d rounds\n", count,
                times.front(), times[times.size() / 2], rounds);
    bench::expectWork("session listing", listed, static_cast<long long>(count) * rounds, "rows");
    return bench::workStatus();
}
