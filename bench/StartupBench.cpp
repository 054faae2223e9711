// How fast the program shows its first window, against a bare Qt program that maps an empty window of the
// same size under the same X server, and how long start-up takes in this process with the longest main-thread
// stall meanwhile. The home holds the 10,000-session index that StoreBench builds, and 20 sessions left in
// the program's tmux server.
//
//   StartupBench            the measures
//   StartupBench --in-process  only start-up in this process
//   StartupBench --bare     the bare program: one empty 1440×900 window, until it is ended
#include "BenchAwait.h"
#include "BenchTiming.h"
#include "Corvane/Startup/Bootstrap.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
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

// Seconds from exec to the window mapped; the program is ended after.
double timeToWindow(const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QString& display, const QString& name) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    while (!mapped(display, name) && clock.elapsed() < 60000)
        QThread::msleep(5);
    const double seconds = clock.nsecsElapsed() / 1e9;
    process.terminate();
    if (!process.waitForFinished(15000)) process.kill();
    process.waitForFinished();
    return seconds;
}

using bench::median;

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

    // The index of 10,000 sessions, built once beside the benchmarks and copied into the home; "none" runs
    // none of StoreBench's measures, and StoreBench leaves a full index as it is.
    const QString kept = benches + QStringLiteral("/StartupBench-index.sqlite");
    std::printf("the 10,000-session index...\n");
    std::fflush(stdout);
    if (QProcess::execute(benches + QStringLiteral("/StoreBench"), {kept, QStringLiteral("none")}) != 0 ||
        !QFile::copy(kept, database)) {
        std::fprintf(stderr, "StoreBench could not build the index\n");
        return 1;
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
        server.terminate();
        server.waitForFinished();
        const double ratio = median(program) / median(reference);
        std::printf("exec to the first window mapped, median of %d:  %8.1f ms\n", rounds,
                    median(program) * 1000);
        std::printf("a bare Qt window of the same size:             %8.1f ms\n", median(reference) * 1000);
        std::printf("ratio:                                         %8.2f (goal: at most 1.5)\n", ratio);
    }

    // Start-up in this process, with a tick every millisecond to find the longest stall of the main thread.
    double longest = 0;
    double elapsed = 0;
    {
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
    }
    runEvents(300);
    QProcess::execute(QStringLiteral("tmux"), {QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
    std::printf("start-up offscreen, to its end:                %8.1f ms\n", elapsed);
    std::printf("longest main-thread stall meanwhile:           %8.1f ms (goal: under 16)\n", longest);
    return 0;
}
