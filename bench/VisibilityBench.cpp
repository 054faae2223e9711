// A worker asks whether a window is seen 1,000,000 times while the main thread makes 10,000 changes of
// the windows' flags, against the same number of lock-and-lookup calls on a plain map guarded by a mutex,
// without changes, in the same run. Prints both times and their ratio (goal: at most 3).
//
//   VisibilityBench [questions] [changes]

#include "CorvaneUI/Visibility/WindowVisibility.h"
#include "BenchCheck.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QHash>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace corvane;

namespace {

std::atomic<int> sink = 0;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int questions = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const int changes = argc > 2 ? std::atoi(argv[2]) : 10'000;
    std::vector<WindowID> windows;
    for (int i = 0; i < 8; ++i) windows.push_back(WindowID(QUuid::createUuid()));

    WindowVisibility visibility;
    QObject owner;
    int heard = 0;
    visibility.observe(&owner, [&](const WindowVisibility::Change&) { ++heard; });
    for (const auto& window : windows) visibility.opened(window);

    // The worker's own time: the changes only compete with it.
    double seen = 1e100;
    std::atomic<qint64> answered = 0;
    for (int round = 0; round < 5; ++round) {
        std::atomic<bool> go = false;
        double workerSeconds = 0;
        std::thread worker([&] {
            while (!go) std::this_thread::yield();
            const auto start = std::chrono::steady_clock::now();
            int count = 0;
            int asked = 0;
            for (int i = 0; i < questions; ++i, ++asked) count += visibility.isSeen(windows[i % windows.size()]);
            workerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            answered += asked;
            sink += count;
        });
        go = true;
        for (int i = 0; i < changes; ++i)
            visibility.setSeen((i / windows.size()) % 2 == 1, windows[i % windows.size()]);
        worker.join();
        seen = std::min(seen, workerSeconds);
    }

    QHash<WindowID, bool> plain;
    std::mutex plainLock;
    for (const auto& window : windows) plain.insert(window, true);
    qint64 plainSeen = 0;
    const double reference = bench::timeBest(5, [&] {
        int count = 0;
        for (int i = 0; i < questions; ++i) {
            std::lock_guard lock(plainLock);
            count += plain.value(windows[i % windows.size()], false);
        }
        sink += count;
        plainSeen += count;
    });

    std::printf("isSeen x%d during %d changes: %.1f ms\n", questions, changes, seen * 1000);
    std::printf("plain map lookups x%d under a mutex: %.1f ms\n", questions, reference * 1000);
    std::printf("ratio: %.2f (goal: at most 3)\n", seen / reference);
    std::printf("(events heard: %d)\n", heard);
    bench::expectWork("isSeen during changes", answered, 5LL * questions, "questions answered");
    // Every window of the plain map is seen: a lookup that missed did not find its key.
    bench::expectWork("plain map lookups", plainSeen, 5LL * questions, "windows found seen");
    return bench::workStatus();
}
