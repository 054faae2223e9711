// How fast the program shows its first window, against a bare Qt program that maps an empty window of the
// same size under the same X server; the program's main-thread stalls over 50 ms in its first seconds, as its
// watchdog logs them (the longest, and each with the event it was delivering); and how long start-up takes in
// this process with the longest main-thread stall meanwhile. The home holds an index of 10,000 sessions in
// 200 folders, and 20 sessions left in the program's tmux server.
//
//   StartupBench            the measures
//   StartupBench --in-process  only start-up in this process
//   StartupBench --bare     the bare program: one empty 1440×900 window, until it is ended
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchSessions.h"
#include "BenchTiming.h"
#include "Corvane/Startup/Bootstrap.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/AppServices/MainThreadWatchdog.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace corvane;

namespace {

constexpr int rounds = 5;
constexpr int heldSessions = 20;
constexpr int sessionCount = 10000;
constexpr int folderCount = 200;
// How long the program is watched after it starts, for the stalls of its first seconds.
constexpr int watchedSeconds = 20;
const QString bareTitle = QStringLiteral("StartupBench bare window");

using bench::runEvents;

// Whether a window of that name larger than Qt's 1×1 helpers is on the display.
bool mapped(const QString& display, const QString& name) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-root"),
                                                QStringLiteral("-children")});
    if (!xwininfo.waitForFinished(10000)) return false;
    static const QRegularExpression child(
        QString::fromLatin1(R"re(^\s+0x[0-9a-fA-F]+ "(.*)": \(.*\)\s+(\d+)x(\d+)\+)re"));
    for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n')) {
        const auto match = child.match(line);
        if (match.hasMatch() && match.captured(1) == name && match.captured(2).toInt() > 1) return true;
    }
    return false;
}

// Windows that were mapped, of those waited for.
int mappedWindows = 0;

// Seconds from exec to the window mapped; the program is ended after.
double timeToWindow(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QString& display, const QString& name) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    bool shown = false;
    while (!(shown = mapped(display, name)) && clock.elapsed() < 60000)
        QThread::msleep(5);
    const double seconds = clock.nsecsElapsed() / 1e9;
    mappedWindows += shown;
    process.terminate();
    if (!process.waitForFinished(15000)) process.kill();
    process.waitForFinished();
    return seconds;
}

using bench::median;

struct LoggedStall {
    double milliseconds = 0;
    QString during;
};

// The program run for `watchedSeconds` from exec: the stalls its watchdog logged meanwhile, and whether its
// window was mapped.
std::vector<LoggedStall> programStalls(const QProcessEnvironment& environment, const QString& display,
                                       bool& shown) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(CORVANE_PATH), {});
    QElapsedTimer clock;
    clock.start();
    shown = false;
    while (clock.elapsed() < watchedSeconds * 1000) {
        shown = shown || mapped(display, QStringLiteral("Corvane"));
        process.waitForReadyRead(100);
    }
    process.terminate();
    if (!process.waitForFinished(15000)) process.kill();
    process.waitForFinished();
    static const QRegularExpression logged(
        QStringLiteral(R"(main thread was busy for (\d+) ms without a break, delivering (.*)$)"));
    std::vector<LoggedStall> stalls;
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split(u'\n')) {
        const auto match = logged.match(line.trimmed());
        if (match.hasMatch()) stalls.push_back({match.captured(1).toDouble(), match.captured(2)});
    }
    return stalls;
}

// Each kind of stall: how many, in all and the longest.
void printStalls(const std::vector<LoggedStall>& stalls) {
    QMap<QString, std::pair<int, std::pair<double, double>>> byEvent;
    for (const LoggedStall& stall : stalls) {
        auto& [count, times] = byEvent[stall.during];
        ++count;
        times.first += stall.milliseconds;
        times.second = std::max(times.second, stall.milliseconds);
    }
    for (auto it = byEvent.cbegin(); it != byEvent.cend(); ++it)
        std::printf("  %3d x %-60s %8.0f ms in all, longest %6.0f ms\n", it->first, qPrintable(it.key()),
                    it->second.first, it->second.second);
}
int bare(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(bareTitle);
    window.resize(1440, 900);
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && QByteArray(argv[1]) == "--bare") return bare(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char* folder : {"home", "data/Corvane", "config", "runtime"})
        QDir(home.path()).mkpath(QString::fromLatin1(folder));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", home.filePath(QStringLiteral("home")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("runtime")).toUtf8());
    qputenv("SHELL", "/bin/sh");
    QApplication application(argc, argv);
    const QString benches = QCoreApplication::applicationDirPath();
    const QString database = home.filePath(QStringLiteral("data/Corvane/corvane.sqlite"));
    const QString socket = home.filePath(QStringLiteral("data/Corvane/tmux.sock"));

    Q_UNUSED(benches);
    // The index: 10,000 sessions in 200 folders, written straight into its tables.
    {
        SQLiteSessionStore store(bench::await(CorvaneDatabase::open(database)), std::make_shared<SystemWallClock>());
        bench::insertSessions(store, sessionCount, folderCount, true);
        const qsizetype listed = bench::await(store.sessions(SessionFilter{})).size();
        if (!bench::expectWork("the index", listed, sessionCount, "sessions listed")) return bench::workStatus();
    }
    const bool windowed = !(argc > 1 && QByteArray(argv[1]) == "--in-process");

    // A start-up here, then 20 sessions left in the program's tmux server.
    {
        Bootstrap bootstrap(Bootstrap::Surroundings{.renderer = TerminalViewRegistry::Renderer::raster,
                                                    .watchesScreens = false});
        bench::await(bootstrap.run());
        if (!bootstrap.services()) {
            std::fprintf(stderr, "start-up failed\n");
            return 1;
        }
        for (int i = 0; i < heldSessions; ++i) {
            const ExecutionID id;
            bench::await(bootstrap.services()->processes()->launch(
                LaunchSpec{.executable = QStringLiteral("/bin/sleep"),
                           .arguments = {QStringLiteral("3600")},
                           .workingDirectory = home.filePath(QStringLiteral("home"))},
                ProviderID::claudeCode, id, SessionKey::launch(id)));
        }
        runEvents(300);
    }
    runEvents(300);

    if (windowed) {
        QProcess server;
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp")});
        server.waitForStarted();
        while (!server.canReadLine() && server.state() == QProcess::Running)
            server.waitForReadyRead(10000);
        const QString display = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        std::vector<double> program;
        std::vector<double> reference;
        // Alternated, so that both meet the server and the machine in the same state.
        for (int round = 0; round < rounds; ++round) {
            reference.push_back(timeToWindow(QCoreApplication::applicationFilePath(),
                                             {QStringLiteral("--bare")}, environment, display, bareTitle));
            program.push_back(timeToWindow(QStringLiteral(CORVANE_PATH), {}, environment, display,
                                           QStringLiteral("Corvane")));
        }
        bench::expectWork("exec to the first window mapped", mappedWindows, 2 * rounds, "windows mapped");
        bool shown = false;
        const std::vector<LoggedStall> stalls = programStalls(environment, display, shown);
        server.terminate();
        server.waitForFinished();
        bench::expectWork("the program's first seconds", shown ? 1 : 0, 1, "windows mapped");
        const double ratio = median(program) / median(reference);
        std::printf("exec to the first window mapped, median of %d:  %8.1f ms\n", rounds,
                    median(program) * 1000);
        std::printf("a bare Qt window of the same size:             %8.1f ms\n", median(reference) * 1000);
        std::printf("ratio:                                         %8.2f (goal: at most 1.5)\n", ratio);
        double longestLogged = 0;
        for (const LoggedStall& stall : stalls)
            longestLogged = std::max(longestLogged, stall.milliseconds);
        std::printf("the program's first %d s: %zu main-thread stalls over 50 ms logged, the longest %.0f ms "
                    "(goal: none)\n",
                    watchedSeconds, stalls.size(), longestLogged);
        printStalls(stalls);
    }

    // Start-up in this process, with a tick every millisecond to find the longest stall of the main thread.
    double longest = 0;
    double elapsed = 0;
    std::vector<LoggedStall> inProcess;
    std::chrono::milliseconds watched{};
    int started = 0;
    {
        MainThreadWatchdog watchdog;
        watchdog.onStall = [&](const MainThreadWatchdog::Stall& stall) {
            inProcess.push_back({double(stall.length.count()), stall.during});
        };
        QElapsedTimer sinceTick;
        QTimer ticks;
        ticks.setInterval(1);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        Bootstrap bootstrap(Bootstrap::Surroundings{.renderer = TerminalViewRegistry::Renderer::raster,
                                                    .watchesScreens = false});
        QElapsedTimer clock;
        clock.start();
        sinceTick.start();
        ticks.start();
        bench::await(bootstrap.run());
        elapsed = clock.nsecsElapsed() / 1e6;
        ticks.stop();
        if (bootstrap.services())
            started = int(bench::await(bootstrap.services()->store()->sessions(SessionFilter{})).size());
        // What start-up leaves running (the indexer's first pass, the lists) has its stalls too.
        runEvents(5000);
        watched = watchdog.longest();
    }
    runEvents(300);
    QProcess::execute(QStringLiteral("tmux"), {QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
    std::printf("start-up offscreen, to its end:                %8.1f ms\n", elapsed);
    std::printf("longest main-thread stall meanwhile:           %8.1f ms (goal: under 16)\n", longest);
    std::printf("stalls over 50 ms in start-up and its next 5 s:  %zu, the longest %lld ms\n", inProcess.size(),
                static_cast<long long>(watched.count()));
    printStalls(inProcess);
    bench::expectWork("start-up offscreen", started, sessionCount, "sessions in its store");
    return bench::workStatus();
}
