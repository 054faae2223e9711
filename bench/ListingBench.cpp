// The session store's listing of the window's sidebar, alone: the indexed sessions (1,000 by default,
// in 50 folders, each with the agent's title) listed and mapped to summaries through the store's read,
// as a window's first fetch does. Prints the best and the median of the rounds, against a plain SELECT of
// the same rows (every column read, nothing made of them) timed in the same run.
//
//   ListingBench [sessions] [rounds]

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchSessions.h"
#include "BenchStores.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Store/SessionSQL.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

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

    // The anchor: the listed rows through a plain SELECT on a reader, as the listing reads them.
    const std::string plainSQL = "SELECT s.*, p.*, u.*\nFROM sessions s\n" + SessionSQL::joins() +
                                 "\nWHERE " + SessionSQL::listed() + "\nORDER BY s.last_activity_at DESC";
    std::vector<double> plain;
    long long plainRows = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        plainRows += bench::await(store.database().writer()->read(
            [&](SQLite::Database& db) { return static_cast<long long>(bench::plainRows(db, plainSQL)); }));
        plain.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(plain.begin(), plain.end());
    std::printf("plain SELECT of the same rows: best %.3f ms, median %.3f ms\n", plain.front(),
                plain[plain.size() / 2]);
    std::printf("session listing against the plain SELECT: %.2f (best against best), %.2f (median against "
                "median)\n",
                times.front() / plain.front(), times[times.size() / 2] / plain[plain.size() / 2]);
    bench::expectWork("plain SELECT of the same rows", plainRows, static_cast<long long>(count) * rounds,
                      "rows");
    return bench::workStatus();
}
