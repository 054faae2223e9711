// Pushes 256 MiB from a child writing as fast as it can through a pseudo-terminal and its output
// buffer to a consumer on the main thread, then the same through a plain pipe read directly, and
// prints both rates. A bare blocking read loop on a pseudo-terminal is the kernel's own ceiling for
// terminals and the figure's anchor: the layer's time against it (goal: at most 1.2). The plain pipe,
// which no terminal reaches, is printed beside it, and the same child through the same layer with its
// output on pipes shows what the layer costs over a pipe. A terminal's rate swings with where the scheduler
// puts the writer and the reader, so the layer and the bare loop take turns for several rounds and the best
// of each is compared.

#include "BenchCheck.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/PseudoTerminal.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

constexpr qint64 total = 256LL * 1024 * 1024;
const char* const writer = "dd if=/dev/zero bs=65536 count=4096 status=none";

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

QCoro::Task<double> throughTerminal(bool outputThroughPipes) {
    auto terminal = PseudoTerminal::create(
        QStringLiteral("/bin/sh"), {QStringLiteral("sh"), QStringLiteral("-c"), QString::fromLatin1(writer)},
        {QStringLiteral("PATH=/usr/bin:/bin")}, QDir::tempPath(), 80, 24, CellPixels::nominal(),
        outputThroughPipes);
    auto buffer = std::make_shared<OutputBuffer>(4 * 1024 * 1024, 1024 * 1024);
    buffer->setResumeReading([weak = std::weak_ptr(terminal)] {
        if (const auto t = weak.lock()) t->resumeReading();
    });
    const auto start = std::chrono::steady_clock::now();
    terminal->start([buffer](QByteArray chunk) { return buffer->append(std::move(chunk)); },
                    [buffer] { buffer->finish(); }, [](PseudoTerminal::Ending) {});
    qint64 received = 0;
    auto stream = OutputBuffer::stream(buffer);
    for (auto it = co_await stream.begin(); it != stream.end(); co_await ++it)
        received += (*it).size();
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    terminal->close();
    bench::expectWork(outputThroughPipes ? "layer with output on pipes" : "pseudo-terminal + output buffer",
                      received, total, "bytes");
    co_return static_cast<double>(received) / elapsed;
}

// Starts the writer with `output` as its standard output (closed here afterwards), reads `input` to its
// end and answers the bytes per second from the start.
double drainWriter(int input, int output) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    const char* argv[] = {"sh", "-c", writer, nullptr};
    const char* envp[] = {"PATH=/usr/bin:/bin", nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), const_cast<char**>(envp));
    posix_spawn_file_actions_destroy(&actions);
    ::close(output);
    static char chunk[65536];
    qint64 received = 0;
    while (true) {
        const ssize_t n = ::read(input, chunk, sizeof chunk);
        if (n <= 0) break;
        received += n;
    }
    const double elapsed = seconds(std::chrono::steady_clock::now() - start);
    ::close(input);
    ::waitpid(pid, nullptr, 0);
    bench::expectWork("plain pipe or bare terminal", received, total, "bytes");
    return static_cast<double>(received) / elapsed;
}

double throughPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
    return drainWriter(fds[0], fds[1]);
}

// The kernel's own ceiling for a pseudo-terminal: a blocking read loop on the master.
double throughBareTerminal() {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master);
    ::unlockpt(master);
    const char* name = ::ptsname(master);
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return drainWriter(master, slave);
}

constexpr int rounds = 3;

QCoro::Task<void> measure() {
    double terminal = 0;
    double bare = 0;
    for (int round = 0; round < rounds; ++round) {
        terminal = std::max(terminal, co_await throughTerminal(false));
        bare = std::max(bare, throughBareTerminal());
    }
    const double layerOnPipes = co_await throughTerminal(true);
    const double pipe = throughPipe();
    constexpr double mebibyte = 1024.0 * 1024.0;
    std::printf("pseudo-terminal + output buffer: %8.1f MiB/s\n", terminal / mebibyte);
    std::printf("bare terminal read loop:         %8.1f MiB/s (the kernel's ceiling)\n", bare / mebibyte);
    std::printf("(the best of %d rounds each, taken in turn)\n", rounds);
    std::printf("plain pipe:                      %8.1f MiB/s (no terminal reaches it: bare loop / pipe %.2f)\n",
                pipe / mebibyte, bare / pipe);
    std::printf("layer with output on pipes:      %8.1f MiB/s\n", layerOnPipes / mebibyte);
    std::printf("layer on pipes / plain pipe:     %8.2f\n", layerOnPipes / pipe);
    // The layer's time for the same bytes as a multiple of the bare loop's: what the layer adds.
    bench::figure("terminal layer's time / bare terminal read loop's", bare / terminal, "", bench::atMost(1.2));
    QCoreApplication::exit(bench::workStatus());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, [] { measure(); });
    return app.exec();
}
