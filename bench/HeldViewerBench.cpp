// A session held in a private tmux server whose program writes 256 MiB of text as fast as it can,
// shown through the holder's viewer, its output buffer and a consumer of the session's output stream;
// then the same program shown by a plain `tmux attach` client on a pseudo-terminal read by a bare
// blocking loop. Each run ends when the consumer sees the line the program prints last. Prints both
// rates (the program's bytes over the time) and their ratio.

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include "BenchCheck.h"
#include "BenchTiming.h"
#include "BenchTmux.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

constexpr qint64 total = 256LL * 1024 * 1024;
constexpr int rounds = 3;
const QByteArray marker = QByteArrayLiteral("CORVANE-BENCH-DONE");
const QString writer =
    QStringLiteral(
        "read go; yes 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ | head -c %1; echo; "
        "echo CORVANE-BENCH-\"\"DONE; exec sleep 1000")
        .arg(total);

struct Bench {
    QString folder;
    std::optional<TmuxServer> server;
};

Bench& bench() {
    static Bench state;
    return state;
}

void tmuxCommand(const QStringList& words) {
    bench::tmuxCommand(*bench().server, words);
}

// A new session whose program waits for a line before it writes.
QString newSession(int number) {
    const QString name = QStringLiteral("vq-bench-%1").arg(number);
    tmuxCommand({"new-session", "-d", "-x", "80", "-y", "24", "-s", name, "/bin/sh", "-c", writer});
    return name;
}

bool sawMarker(QByteArray& tail, QByteArrayView chunk) {
    return bench::sawMarker(tail, chunk, marker);
}

// Runs that saw the program's last line, of each kind.
int heldSeen = 0;
int plainSeen = 0;

QCoro::Task<double> throughHolder(int number) {
    ExecutionTable entries;
    auto hub = std::make_shared<EventHub>();
    std::shared_ptr<WallClock> clock(&SystemWallClock::shared(), [](WallClock*) {});
    const QString home = bench().folder;
    TmuxHeldSessions hosted(entries, hub,
                          {.clock = clock,
                           .tmux = bench().server,
                           .supportDirectory = home,
                           .viewerEnvironment = [home]() -> QCoro::Task<QMap<QString, QString>> {
                               co_return QMap<QString, QString>{
                                   {"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"TERM", "xterm-256color"}};
                           }});
    const QString session = newSession(number);
    const auto pane = co_await bench().server->pane(session, std::nullopt);
    Execution execution;
    execution.pid = ProcessRef::local(pane ? pane->pid : 0);
    co_await hosted.hold(execution, session, std::nullopt, *bench().server, std::nullopt);

    auto output = entries.at(execution.id).io->output();
    const auto start = std::chrono::steady_clock::now();
    tmuxCommand({"send-keys", "-t", "=" + session + ":", "Enter"});
    QByteArray tail;
    for (auto it = co_await output.begin(); it != output.end(); co_await ++it)
        if (sawMarker(tail, *it)) {
            ++heldSeen;
            break;
        }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    tmuxCommand({"kill-session", "-t", "=" + session});
    for (auto& [id, held] : entries)
        if (held.terminal) held.terminal->close();
    co_return double(total) / elapsed.count();
}

double throughPlainClient(int number) {
    const QString session = newSession(number);
    const QStringList arguments = bench().server->attachArguments(session);
    int master = -1;
    const pid_t pid = bench::startAttachClient(arguments, 80, 24, master);
    // Let the client attach and draw before the program starts.
    ::usleep(300 * 1000);
    const auto start = std::chrono::steady_clock::now();
    tmuxCommand({"send-keys", "-t", "=" + session + ":", "Enter"});
    static char chunk[65536];
    QByteArray tail;
    while (true) {
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        if (sawMarker(tail, QByteArray::fromRawData(chunk, int(n)))) {
            ++plainSeen;
            break;
        }
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    tmuxCommand({"kill-session", "-t", "=" + session});
    ::close(master);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return double(total) / elapsed.count();
}

QCoro::Task<void> measure() {
    char folder[] = "/tmp/cvbench-XXXXXX";
    if (!::mkdtemp(folder)) {
        QCoreApplication::exit(2);
        co_return;
    }
    bench().folder = QString::fromLocal8Bit(folder);
    const QString configuration = bench::writeTmuxConfiguration(bench().folder);
    bench().server.emplace(QStringLiteral("/usr/bin/tmux"), bench().folder + "/tmux.sock", configuration,
                           std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200)),
                           std::make_shared<SystemProcessInspector>());
    // A session that keeps the server running between rounds.
    tmuxCommand({"-f", configuration, "new-session", "-d", "-s", "keep", "sleep 100000"});

    double held = 0;
    double plain = 0;
    for (int round = 0; round < rounds; ++round) {
        held = std::max(held, co_await throughHolder(2 * round));
        plain = std::max(plain, throughPlainClient(2 * round + 1));
    }
    tmuxCommand({"kill-server"});
    QDir(bench().folder).removeRecursively();

    constexpr double mebibyte = 1024.0 * 1024.0;
    std::printf("held session, viewer + output buffer + consumer: %8.1f MiB/s\n", held / mebibyte);
    std::printf("plain tmux attach, bare read loop:               %8.1f MiB/s\n", plain / mebibyte);
    std::printf("ratio:                                           %8.2f (goal: at least 0.80)\n",
                held / plain);
    bench::expectWork("held session", heldSeen, rounds, "runs to the last line");
    bench::expectWork("plain tmux attach", plainSeen, rounds, "runs to the last line");
    QCoreApplication::exit(bench::goalStatus(bench::printed(held / plain, 2) >= 0.8));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    // A run that never sees its last line is a broken bench, not a slow one.
    ::alarm(600);
    QTimer::singleShot(0, [] { measure(); });
    return app.exec();
}
