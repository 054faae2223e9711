// How long the caller's thread (the main thread, for terminals) spends creating a pseudo-terminal and its
// child, in a small process and in one holding 1 GiB of touched heap; a bare fork of the large process is
// printed beside it, as what copying the address space alone costs there. Each figure is given as time
// on the clock and as the caller's own processor time: on a loaded computer the first also holds the
// wait for a processor, the second only the work itself (a copied address space shows in both).

#include "BenchCheck.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvane;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rounds = 40;
constexpr size_t heapSize = size_t(1) << 30;
constexpr double goalMilliseconds = 1.0;

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The calling thread's processor time, in milliseconds.
double threadMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Sample {
    double wall = 0;
    double processor = 0;
};

// A stopwatch for both clocks.
class Stopwatch {
public:
    Sample elapsed() const {
        return {milliseconds(Clock::now() - m_wall), threadMilliseconds() - m_processor};
    }

private:
    Clock::time_point m_wall = Clock::now();
    double m_processor = threadMilliseconds();
};

struct Figures {
    double wallMedian = 0;
    double wallWorst = 0;
    double processorMedian = 0;
};

Figures summary(const std::vector<Sample>& samples) {
    std::vector<double> wall;
    std::vector<double> processor;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        processor.push_back(s.processor);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(processor.begin(), processor.end());
    return Figures{wall[wall.size() / 2], wall.back(), processor[processor.size() / 2]};
}

void waitFor(const std::atomic<bool>& flag) {
    while (!flag.load()) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Terminals whose /bin/true ran to its end.
int ended = 0;

// Creates a terminal running /bin/true, timing only the creation, then lets it end and go.
Sample timedCreate() {
    const Stopwatch stopwatch;
    auto terminal = PseudoTerminal::create(QStringLiteral("/bin/true"), {QStringLiteral("true")}, {},
                                           QDir::tempPath(), 80, 24, CellPixels::nominal());
    const Sample elapsed = stopwatch.elapsed();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    terminal->start([](QByteArray) { return false; }, [] {},
                    [ended](PseudoTerminal::Ending) { *ended = true; });
    waitFor(*ended);
    ++::ended;
    terminal->close();
    terminal.reset();
    return elapsed;
}

Figures measureCreate() {
    std::vector<Sample> samples;
    for (int i = 0; i < rounds; ++i)
        samples.push_back(timedCreate());
    return summary(samples);
}

Figures measureFork() {
    std::vector<Sample> samples;
    for (int i = 0; i < rounds; ++i) {
        const Stopwatch stopwatch;
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(0);
        samples.push_back(stopwatch.elapsed());
        ::waitpid(pid, nullptr, 0);
    }
    return summary(samples);
}

void print(const char* what, Figures figures) {
    std::printf("%-42s median %8.3f ms (worst %8.3f ms); processor %8.3f ms\n", what, figures.wallMedian,
                figures.wallWorst, figures.processorMedian);
}

void measure() {
    const Figures small = measureCreate();
    auto* heap = static_cast<char*>(std::malloc(heapSize));
    if (!heap) {
        std::fprintf(stderr, "could not allocate the heap\n");
        QCoreApplication::exit(2);
        return;
    }
    std::memset(heap, 1, heapSize);
    const Figures large = measureCreate();
    const Figures fork = measureFork();
    std::free(heap);

    print("terminal creation, small process:", small);
    print("terminal creation, 1 GiB of touched heap:", large);
    print("bare fork, 1 GiB of touched heap:", fork);
    // Making any process or thread has a cost of its own (two per terminal: the child and its I/O
    // thread); what must not be paid is a cost that grows with the program's memory.
    const double growth = large.processorMedian - small.processorMedian;
    bench::figure("processor time of the caller that 1 GiB of heap adds", growth, "ms",
                  bench::atMost(goalMilliseconds));
    bench::expectWork("terminal creation", ended, 2 * rounds, "terminals run to their end");
    QCoreApplication::exit(bench::goalStatus(growth <= goalMilliseconds));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, [] { measure(); });
    return app.exec();
}
