// How fast the program shows its first window, against a bare Qt program that maps an empty window of the
// same size under the same X server (StartupBareWindow, which links Qt Widgets alone); the program's
// main-thread stalls over 50 ms in its first seconds, as its watchdog logs them (the longest, and each with
// the event it was delivering); and how long start-up takes in this process with the longest turn of its
// main thread's loop meanwhile and in the next 5 s, through the program's own per-turn watch (goal: none
// over 16 ms). The home holds 10,000 Claude Code transcripts of
// sessions in 200 folders, each a git repository, shaped as the agent writes them: a varied number of
// prompts of varied length, each with its reply, a tool call and the tool's result. The program's first
// start, with its window, indexes them and its stalls are logged too; a start here finishes the index and
// leaves 20 sessions in the program's tmux server; every later start is a second one. Last, the console case:
// a Claude Code that offers Remote Control on the search path and the phone console switched on, against the
// same start with it off, alternated, with the console left in the program's tmux server by the starts
// before. Beside the first window, what a person waits for: from exec to the first frame of the session list
// drawn with the index's rows, against the bare window's map (goal: at most 2x), with the longest turn of the
// main thread until then (goal: none over 16 ms), through the program's own steps run by this bench
// (`--listed`) so that the frame can be seen.
//
//   StartupBench            the measures
//   StartupBench --in-process  only start-up in this process
//   StartupBench --console  only the console case
//   StartupBench --first-window  only exec to the first window and to the list painted, against the bare one
//   StartupBench --listed   the program, telling its first painted list on its standard output
//   StartupBench --bare     the bare window from this program, which loads all of the program's libraries: one
//                           empty 1440×900 window, until it is ended; shown beside the reference
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchTiming.h"
#include "BenchTranscripts.h"
#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Quitting/QuitSignals.h"
#include "Corvane/Scenes/CorvaneApp.h"
#include "Corvane/Scenes/DisplayRules.h"
#include "Corvane/Scenes/LogRules.h"
#include "Corvane/Scenes/SessionBusRules.h"
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Scenes/WindowContent.h"
#include "Corvane/Startup/Bootstrap.h"
#include "Corvane/Startup/StartupWarmup.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneUI/AppServices/MainThreadWatchdog.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/Sidebar/SessionListView.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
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
#include <QListView>
#include <QLoggingCategory>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

using namespace corvane;

namespace {

constexpr int rounds = 9;
constexpr int consoleRounds = 10;
// Pairs of starts with the console on and off: the two differ by less than a start's own spread.
constexpr int consolePairs = 20;
constexpr int heldSessions = 20;
using bench::realShaped::sessionCount;
// How long the program is watched after it starts, for the stalls of its first seconds; the first start,
// which indexes the transcripts, for longer.
constexpr int watchedSeconds = 20;
constexpr int firstStartSeconds = 40;
const QString bareTitle = QStringLiteral("StartupBench bare window");

using bench::runEvents;

// Whether a window of that name larger than Qt's 1×1 helpers is on the display; the program's window takes
// its selection's name before its own ("All Sessions — Corvane") once its list is in.
bool mapped(const QString& display, const QString& name) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-root"),
                                                QStringLiteral("-children")});
    if (!xwininfo.waitForFinished(10000)) return false;
    static const QRegularExpression child(
        QString::fromLatin1(R"re(^\s+0x[0-9a-fA-F]+ "(.*)": \(.*\)\s+(\d+)x(\d+)\+)re"));
    for (const QString& line : QString::fromUtf8(xwininfo.readAllStandardOutput()).split(u'\n')) {
        const auto match = child.match(line);
        const QString title = match.captured(1);
        if (match.hasMatch() && (title == name || title.endsWith(QStringLiteral(" — ") + name)) &&
            match.captured(2).toInt() > 1)
            return true;
    }
    return false;
}

// Windows that were mapped, of those waited for.
int mappedWindows = 0;


// Top-level windows as the X server reports them: the first of a name, wider than Qt's 1×1 helpers, once it
// is mapped (the window's widgets polished and laid out, as the bare one's are), from the server's own events
// rather than a poll. The connection it holds also keeps the server from resetting each time its last other
// client leaves, which a start would otherwise meet at random when it connects.
class WindowWatch {
public:
    explicit WindowWatch(const QString& display)
        : m_connection(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {
        if (xcb_connection_has_error(m_connection)) return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_names = {atom("WM_NAME"), atom("_NET_WM_NAME")};
    }
    ~WindowWatch() { xcb_disconnect(m_connection); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool isConnected() const { return m_root != 0; }

    // Drops what the server reported before now: windows of earlier starts.
    void forgetEarlier() {
        if (!isConnected()) return;
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            std::free(event);
        m_named.clear();
        m_mapped.clear();
    }

    // Waits until a window named `name` is mapped, for at most `limit`; whether one was.
    bool waitFor(const QByteArray& name, std::chrono::milliseconds limit) {
        if (!isConnected()) return false;
        QDeadlineTimer deadline(limit);
        pollfd descriptor{.fd = xcb_get_file_descriptor(m_connection), .events = POLLIN, .revents = 0};
        while (!deadline.hasExpired()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                const bool found = isNamed(*event, name);
                std::free(event);
                if (found) return true;
            }
            if (xcb_connection_has_error(m_connection)) return false;
            ::poll(&descriptor, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        }
        return false;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return found;
    }

    // Whether the event completes a mapped window of that name. A new top-level window is watched for its
    // name, and read at once: it may have been named before the watch on it began. Its map is seen on the
    // root; the name may come before the map or after it.
    bool isNamed(const xcb_generic_event_t& event, const QByteArray& name) {
        switch (event.response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto& created = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            if (created.parent != m_root || created.width <= 1) return false;
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(m_connection, created.window, XCB_CW_EVENT_MASK, &mask);
            if (hasName(created.window, name)) m_named.push_back(created.window);
            return false;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto& changed = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (changed.state != XCB_PROPERTY_NEW_VALUE ||
                std::find(m_names.begin(), m_names.end(), changed.atom) == m_names.end() ||
                !hasName(changed.window, name))
                return false;
            m_named.push_back(changed.window);
            return contains(m_mapped, changed.window);
        }
        case XCB_MAP_NOTIFY: {
            const auto& shown = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (shown.event != m_root) return false;
            m_mapped.push_back(shown.window);
            return contains(m_named, shown.window);
        }
        default:
            return false;
        }
    }

    static bool contains(const std::vector<xcb_window_t>& windows, xcb_window_t window) {
        return std::find(windows.begin(), windows.end(), window) != windows.end();
    }

    bool hasName(xcb_window_t window, const QByteArray& name) {
        for (const xcb_atom_t property : m_names) {
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr);
            const bool named = reply && QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                                   xcb_get_property_value_length(reply)) == name;
            std::free(reply);
            if (named) return true;
        }
        return false;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    std::array<xcb_atom_t, 2> m_names{};
    std::vector<xcb_window_t> m_named;
    std::vector<xcb_window_t> m_mapped;
};

// Seconds from exec to the window of that name, as `watch` sees it; the program is ended after.
double timeToWindow(WindowWatch& watch, const QString& program, const QStringList& arguments,
                    const QProcessEnvironment& environment, const QByteArray& name) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watch.forgetEarlier();
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    const bool shown = watch.waitFor(name, std::chrono::seconds(60));
    const double seconds = clock.nsecsElapsed() / 1e9;
    mappedWindows += shown;
    process.terminate();
    if (!process.waitForFinished(15000)) process.kill();
    process.waitForFinished();
    return seconds;
}

struct LoggedStall {
    double milliseconds = 0;
    QString during;
};

// The turns over a frame's length in a log of the program's watch, each with what it was delivering; the
// start before the event loop ran is one kind, whatever it sent last.
std::vector<LoggedStall> stallsLogged(const QByteArray& logged) {
    static const QRegularExpression stall(
        QStringLiteral(R"(main thread was busy for (\d+) ms without a break, delivering (.*)$)"));
    static const QRegularExpression beforeLoop(
        QStringLiteral(R"(main thread was busy for (\d+) ms before its event loop first ran)"));
    std::vector<LoggedStall> stalls;
    for (const QString& line : QString::fromUtf8(logged).split(u'\n')) {
        if (const auto match = stall.match(line.trimmed()); match.hasMatch())
            stalls.push_back({match.captured(1).toDouble(), match.captured(2)});
        else if (const auto start = beforeLoop.match(line); start.hasMatch())
            stalls.push_back(
                {start.captured(1).toDouble(), QStringLiteral("the start before the event loop ran")});
    }
    return stalls;
}

struct ListTimes {
    double seconds = 0;
    double longestTurn = 0;
    // The turns over 16 ms until the list was painted, as the program's watch logged them.
    std::vector<LoggedStall> turns;
    // The steps the helper told, in seconds from the exec.
    QMap<QByteArray, double> steps;
};

// From exec to the first frame of the program's session list with rows (the `--listed` helper), in seconds,
// and the longest turn of its main thread until then in milliseconds, with the turns its watch logged; none
// when it did not tell within a minute. The program is ended after.
std::optional<ListTimes> timeToList(const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    const auto exec = std::chrono::steady_clock::now();
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--listed")});
    std::optional<ListTimes> took;
    QByteArray logged;
    QMap<QByteArray, double> steps;
    while (!took && clock.elapsed() < 60000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        logged += process.readAllStandardError();
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (const QList<QByteArray> words = line.split(' '); words.size() == 3 && words[0] == "mark")
                steps[words[1]] =
                    (std::chrono::steady_clock::time_point(std::chrono::nanoseconds(words[2].toLongLong())) -
                     exec) /
                    std::chrono::duration<double>(1);
            if (line.startsWith("listed ")) {
                took = ListTimes{.seconds = clock.nsecsElapsed() / 1e9, .longestTurn = line.mid(7).toDouble()};
                // The helper writes its log before it tells: what is read now came before the frame.
                logged += process.readAllStandardError();
                took->turns = stallsLogged(logged);
                took->steps = steps;
            }
        }
    }
    process.terminate();
    if (!process.waitForFinished(15000)) process.kill();
    process.waitForFinished();
    return took;
}

using bench::median;

// The program run for `watchedSeconds` from exec: the stalls its watchdog logged meanwhile, and whether its
// window was mapped.
std::vector<LoggedStall> programStalls(const QProcessEnvironment& environment, const QString& display,
                                       bool& shown, int watchedSeconds) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setReadChannel(QProcess::StandardError);
    process.start(QStringLiteral(CORVANE_PATH), {});
    QElapsedTimer clock;
    clock.start();
    shown = false;
    QByteArray logged;
    while (clock.elapsed() < watchedSeconds * 1000) {
        shown = shown || mapped(display, QStringLiteral("Corvane"));
        process.waitForReadyRead(100);
        logged += process.readAllStandardError();
    }
    // What it logs while it quits is not start-up's.
    process.terminate();
    if (!process.waitForFinished(15000)) process.kill();
    process.waitForFinished();
    return stallsLogged(logged);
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
// The program as `corvane` runs it (its entry's steps, in order), with a watch on the main thread at a
// frame's length in place of its logging one. It prints "listed <longest turn in ms>" on its standard output
// at the first frame of the session list drawn with the browser's rows: the list's lines, or, when the person
// folded the list, the column around it once those rows came. It runs on until it is ended.
std::atomic<bool> browserReady{false};
QtMessageHandler programHandler = nullptr;

// Tells a step of the start on the standard output, at the steady clock's time, which the bench reads on
// the same clock from the exec.
void mark(const char* step) {
    std::printf("mark %s %lld\n", step,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now().time_since_epoch())
                                           .count()));
    std::fflush(stdout);
}

int listed(int argc, char** argv) {
    LogRules::applyDefault();
    // The browser's rows are told by the launch line of the `ui` area.
    QLoggingCategory::setFilterRules(QString::fromLatin1(LogRules::quiet) +
                                     QStringLiteral("\napp.corvane.Corvane.ui.info=true"));
    programHandler = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context,
                                               const QString& text) {
        if (text.startsWith(QLatin1StringView("launch: browser ready")) && !browserReady.exchange(true))
            mark("rows");
        if (programHandler) programHandler(type, context, text);
    });
    std::signal(SIGPIPE, SIG_IGN);
    if (const std::optional<int> status = DisplayRules::apply()) return *status;
    const bool hasSessionBus = SessionBusRules::apply();
    StartupWarmup::beginBeforeApplication();
    QApplication application(argc, argv);
    mark("application");
    DisplayRules::releaseProbe();
    SessionBusRules::settle();
    StartupWarmup::begin();
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    SymbolIcons::useFallbackTheme();
    const MainThreadWatchdog watchdog(std::chrono::milliseconds(16));
    struct FirstList : QObject {
        const MainThreadWatchdog& watchdog;
        bool told = false;
        bool exposed = false;
        explicit FirstList(const MainThreadWatchdog& watch)
            : watchdog(watch) {}
        bool eventFilter(QObject* receiver, QEvent* event) override {
            if (event->type() == QEvent::Expose && !exposed && qobject_cast<QWindow*>(receiver) &&
                static_cast<QWindow*>(receiver)->isExposed()) {
                exposed = true;
                mark("window");
            }
            if (told || event->type() != QEvent::Paint || !browserReady) return false;
            for (QObject* up = receiver; up; up = up->parent()) {
                const auto* view = qobject_cast<SessionListView*>(up);
                if (!view) continue;
                const QListView* list = view->list();
                if (list->isVisible() && (receiver != list->viewport() || list->model()->rowCount() == 0))
                    return false;
                told = true;
                // After the paint: the frame is drawn once the event has been handled.
                QTimer::singleShot(0, this, [this] {
                    std::printf("listed %.3f\n",
                                std::chrono::duration<double, std::milli>(watchdog.longestTurn()).count());
                    std::fflush(stdout);
                });
                return false;
            }
            return false;
        }
    } firstList(watchdog);
    application.installEventFilter(&firstList);
    int status = 0;
    {
        CorvaneApp* program = nullptr;
        CorvaneApp app(Bootstrap::Surroundings{.auxiliaryFolder =
                                                   QFileInfo(QStringLiteral(CORVANE_PATH)).absolutePath(),
                                               .watchesScreens = hasSessionBus},
                       WindowContent::rootViews([&program] { return program; }));
        program = &app;
        QObject::connect(&app.bootstrap(), &Bootstrap::servicesChanged, [] { mark("services"); });
        QObject::connect(&app.bootstrap(), &Bootstrap::windowsChanged, [&app] {
            static bool made = false;
            if (app.bootstrap().windows() && !std::exchange(made, true)) mark("registry");
        });
        QuitSignals signals(app.quitGuard());
        app.start();
        status = QApplication::exec();
    }
    drainCancelledTasks();
    return status;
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
    if (argc > 1 && QByteArray(argv[1]) == "--listed") return listed(argc, argv);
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
    qputenv("CLAUDE_CONFIG_DIR", home.filePath(QStringLiteral("home/.claude")).toUtf8());
    qputenv("CODEX_HOME", home.filePath(QStringLiteral("home/.codex")).toUtf8());
    // A Claude Code that offers Remote Control, for the console case; the console it plays stays running.
    // Off the search path until that case, so that the other figures are those of a start without it.
    const QString agents = home.filePath(QStringLiteral("agents"));
    QDir().mkpath(agents);
    {
        QFile claudeProgram(agents + QStringLiteral("/claude"));
        if (!claudeProgram.open(QIODevice::WriteOnly)) return 1;
        claudeProgram.write("#!/bin/sh\ncase \"$1\" in\n"
                            "--version) echo '2.1.3 (Claude Code)'; exit 0 ;;\n"
                            "--help) echo '  --resume --session-id --settings --remote-control'; exit 0 ;;\n"
                            "esac\nexec sleep 3600\n");
        claudeProgram.close();
        claudeProgram.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A login shell that keeps the search path it is given, as the system's profile would not.
        QFile loginShell(agents + QStringLiteral("/login-shell"));
        if (!loginShell.open(QIODevice::WriteOnly)) return 1;
        loginShell.write("#!/bin/sh\nshift\nexec /bin/sh -c \"$1\"\n");
        loginShell.close();
        loginShell.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QApplication application(argc, argv);
    const QString benches = QCoreApplication::applicationDirPath();
    const QString database = home.filePath(QStringLiteral("data/Corvane/corvane.sqlite"));
    const QString socket = home.filePath(QStringLiteral("data/Corvane/tmux.sock"));
    // The program's folder, where its helper lies; a start here finds the helper there, as the program does.
    const QString programFolder = QFileInfo(QStringLiteral(CORVANE_PATH)).absolutePath();

    Q_UNUSED(benches);
    Q_UNUSED(database);
    const QString claude = home.filePath(QStringLiteral("home/.claude"));
    if (bench::realShaped::writeTranscripts(claude, home.filePath(QStringLiteral("home/work"))) < 0) {
        std::fprintf(stderr, "could not write the transcripts\n");
        return 1;
    }
    // Each folder a git repository with one commit, as an agent's folders are.
    const int repositories = QProcess::execute(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral(
             "for d in '%1'/project-*; do git -C \"$d\" init -q -b main && echo x > \"$d/README\" && "
             "git -C \"$d\" add README && git -C \"$d\" -c user.name=bench -c user.email=b@example.org "
             "commit -q -m first || exit 1; done")
             .arg(home.filePath(QStringLiteral("home/work")))});
    if (repositories != 0) {
        std::fprintf(stderr, "could not make the folders' repositories\n");
        return 1;
    }
    const bool windowed = !(argc > 1 && QByteArray(argv[1]) == "--in-process");
    const bool consoleOnly = argc > 1 && QByteArray(argv[1]) == "--console";
    const bool firstWindowOnly = argc > 1 && QByteArray(argv[1]) == "--first-window";
    QProcess server;
    QString display;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (windowed) {
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
                      QStringLiteral("tcp")});
        server.waitForStarted();
        while (!server.canReadLine() && server.state() == QProcess::Running)
            server.waitForReadyRead(10000);
        display = QStringLiteral(":") + QString::fromLatin1(server.readLine().trimmed());
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    // The program's first start, with its window, while it indexes the 10,000 transcripts.
    std::vector<LoggedStall> firstStalls;
    if (windowed && !consoleOnly && !firstWindowOnly) {
        bool shown = false;
        firstStalls = programStalls(environment, display, shown, firstStartSeconds);
        bench::expectWork("the program's first start", shown ? 1 : 0, 1, "windows mapped");
    }

    // The first start, here: it indexes the transcripts; then 20 sessions left in the program's tmux server.
    {
        Bootstrap bootstrap(Bootstrap::Surroundings{.renderer = TerminalViewRegistry::Renderer::raster,
                                                    .watchesScreens = false});
        bench::await(bootstrap.run());
        if (!bootstrap.services()) {
            std::fprintf(stderr, "start-up failed\n");
            return 1;
        }
        QElapsedTimer indexing;
        indexing.start();
        qsizetype listed = 0;
        while (indexing.elapsed() < 300000 &&
               (listed = bench::await(bootstrap.services()->store()->sessions(SessionFilter{})).size()) <
                   sessionCount)
            runEvents(500);
        std::printf("the first start indexed %lld sessions in %.1f s\n", static_cast<long long>(listed),
                    indexing.elapsed() / 1000.0);
        if (!bench::expectWork("the index", listed, sessionCount, "sessions listed"))
            return bench::workStatus();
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

    if (windowed && !consoleOnly) {
        std::vector<double> program;
        std::vector<double> reference;
        std::vector<double> loadedReference;
        // Alternated, so that all meet the server and the machine in the same state.
        WindowWatch watch(display);
        for (int round = 0; round < rounds; ++round) {
            reference.push_back(
                timeToWindow(watch, QStringLiteral(BARE_WINDOW_PATH), {bareTitle}, environment, bareTitle.toUtf8()));
            loadedReference.push_back(timeToWindow(watch, QCoreApplication::applicationFilePath(),
                                                   {QStringLiteral("--bare")}, environment, bareTitle.toUtf8()));
            program.push_back(timeToWindow(watch, QStringLiteral(CORVANE_PATH), {}, environment, "Corvane"));
        }
        bench::expectWork("exec to the first window mapped", mappedWindows, 3 * rounds, "windows mapped");
        // What a person waits for: the list painted, against the bare window's map, alternated the same way.
        std::vector<double> listedSeconds;
        std::vector<double> listReference;
        double longestBeforeList = 0;
        std::vector<LoggedStall> turnsBeforeList;
        QMap<QByteArray, std::vector<double>> steps;
        const int mappedBeforeList = mappedWindows;
        for (int round = 0; round < rounds; ++round) {
            listReference.push_back(
                timeToWindow(watch, QStringLiteral(BARE_WINDOW_PATH), {bareTitle}, environment, bareTitle.toUtf8()));
            if (const auto took = timeToList(environment)) {
                listedSeconds.push_back(took->seconds);
                longestBeforeList = std::max(longestBeforeList, took->longestTurn);
                turnsBeforeList.insert(turnsBeforeList.end(), took->turns.begin(), took->turns.end());
                for (auto step = took->steps.cbegin(); step != took->steps.cend(); ++step)
                    steps[step.key()].push_back(step.value());
            }
        }
        bench::expectWork("exec to the list painted", qsizetype(listedSeconds.size()), rounds, "lists painted");
        bench::expectWork("the bare windows beside the list", mappedWindows - mappedBeforeList, rounds,
                          "windows mapped");
        bool shown = false;
        const std::vector<LoggedStall> stalls =
            firstWindowOnly ? std::vector<LoggedStall>()
                            : programStalls(environment, display, shown, watchedSeconds);
        if (!firstWindowOnly)
            bench::expectWork("the program's first seconds", shown ? 1 : 0, 1, "windows mapped");
        const double ratio = median(program) / median(reference);
        std::printf("exec to the first window mapped, median of %d:  %8.1f ms\n", rounds,
                    median(program) * 1000);
        std::printf("a bare Qt window of the same size:             %8.1f ms\n", median(reference) * 1000);
        std::printf("the same from this bench's program, which loads all the program's libraries: %8.1f ms\n",
                    median(loadedReference) * 1000);
        bench::figure("exec to the first window mapped against a bare Qt window", ratio, "",
                      bench::atMost(1.5));
        if (!listedSeconds.empty()) {
            std::printf("exec to the list of %d sessions painted, median of %zu: %8.1f ms\n", sessionCount,
                        listedSeconds.size(), median(listedSeconds) * 1000);
            std::printf("a bare Qt window of the same size, beside it:  %8.1f ms\n", median(listReference) * 1000);
            bench::figure("exec to the list painted against a bare Qt window's map",
                          median(listedSeconds) / median(listReference), "", bench::atMost(2));
            bench::figure("longest main-thread turn from exec to the list painted, every start", longestBeforeList,
                          "ms", bench::atMost(16));
            // The steps before the registry, which the list's frame cannot come before, and the frames after.
            std::printf("from exec, medians:");
            for (const char* step : {"application", "window", "services", "registry", "rows"})
                if (steps.contains(step))
                    std::printf("  %s %.1f ms", step, median(steps[step]) * 1000);
            std::printf("\n");
            if (steps.value("registry").size() == listedSeconds.size()) {
                std::printf("exec to the window registry made, median:     %8.1f ms\n",
                            median(steps["registry"]) * 1000);
                bench::figure("exec to the window registry made against a bare Qt window's map, the list's bound",
                              median(steps["registry"]) / median(listReference), "", bench::atMost(2));
            }
            std::printf("main-thread turns over 16 ms from exec to the list painted, in %zu starts:\n",
                        listedSeconds.size());
            if (turnsBeforeList.empty()) std::printf("    none\n");
            printStalls(turnsBeforeList);
        }
        if (firstWindowOnly) {
            server.terminate();
            server.waitForFinished();
            QProcess::execute(QStringLiteral("tmux"),
                              {QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
            return bench::workStatus();
        }
        double firstLongest = 0;
        for (const LoggedStall& stall : firstStalls)
            firstLongest = std::max(firstLongest, stall.milliseconds);
        std::printf(
            "the first start's first %d s, indexing: %zu main-thread stalls over 50 ms logged, the longest "
            "%.0f ms (goal: none)\n",
            firstStartSeconds, firstStalls.size(), firstLongest);
        printStalls(firstStalls);
        double longestLogged = 0;
        for (const LoggedStall& stall : stalls)
            longestLogged = std::max(longestLogged, stall.milliseconds);
        std::printf(
            "a second start's first %d s: %zu main-thread stalls over 50 ms logged, the longest %.0f ms "
            "(goal: none)\n",
            watchedSeconds, stalls.size(), longestLogged);
        printStalls(stalls);
    }
    if (windowed) {
        // The console case: exec to the first window with the console on (taking back the console an
        // earlier start left), against the same start with it off, alternated. The window is seen through
        // the X server's events, with a connection held that keeps the server from resetting between starts.
        {
            QProcessEnvironment withAgent = environment;
            withAgent.insert(QStringLiteral("PATH"), agents + u':' + environment.value(QStringLiteral("PATH")));
            withAgent.insert(QStringLiteral("SHELL"), agents + QStringLiteral("/login-shell"));
            const QString defaultsFile = home.filePath(QStringLiteral("config/Corvane/defaults.json"));
            const auto consoleSetting = [&](bool on) {
                UserDefaults defaults(defaultsFile);
                defaults.setValue(QStringLiteral("PhoneConsole"), on);
            };
            // Before each start a console is left in the program's tmux server, by a start here that launches
            // it or takes it back and lets it run (a start with the console off stops it once its window is
            // up).
            const QByteArray ownPath = qgetenv("PATH");
            const QByteArray ownShell = qgetenv("SHELL");
            qputenv("PATH", withAgent.value(QStringLiteral("PATH")).toUtf8());
            qputenv("SHELL", withAgent.value(QStringLiteral("SHELL")).toUtf8());
            int left = 0;
            const auto leaveConsole = [&] {
                consoleSetting(true);
                Bootstrap here(Bootstrap::Surroundings{.auxiliaryFolder = programFolder,
                                                       .renderer = TerminalViewRegistry::Renderer::raster,
                                                       .watchesScreens = false});
                bench::await(here.run());
                QElapsedTimer waiting;
                waiting.start();
                while (!(here.phone() && here.phone()->current()) && waiting.elapsed() < 30000)
                    runEvents(20);
                left += here.phone() && here.phone()->current() ? 1 : 0;
                runEvents(300);
            };
            // Each timed start follows the same steps: a console left, the setting of the start written, what
            // the start here wrote put on disk, and a pause. The setting is written, and flushed, only when
            // it changes: without the flush of the whole, the start with the console on met the writeback of
            // the start here, and the other did not.
            const QByteArray homePath = QFile::encodeName(home.path());
            WindowWatch watch(display);
            const int before = mappedWindows;
            std::vector<double> on;
            std::vector<double> off;
            const auto startWith = [&](bool console) {
                leaveConsole();
                consoleSetting(console);
                if (const int folder = ::open(homePath.constData(), O_RDONLY | O_DIRECTORY); folder >= 0) {
                    ::syncfs(folder);
                    ::close(folder);
                }
                runEvents(200);
                (console ? on : off)
                    .push_back(
                        timeToWindow(watch, QStringLiteral(CORVANE_PATH), {}, withAgent, "Corvane"));
            };
            // In pairs whose order alternates, so that each case follows starts of both kinds.
            for (int round = 0; round < consolePairs; ++round) {
                startWith(round % 2 == 1);
                startWith(round % 2 == 0);
            }
            qputenv("PATH", ownPath);
            qputenv("SHELL", ownShell);
            bench::expectWork("the console case's consoles left", left, 2 * consolePairs, "consoles");
            bench::expectWork("the console case's starts", mappedWindows - before, 2 * consolePairs,
                              "windows mapped");
            std::printf("exec to the first window, console on, median of %d:  %8.1f ms\n", consolePairs,
                        median(on) * 1000);
            std::printf("the same with the console off:                     %8.1f ms\n", median(off) * 1000);
            bench::figure("console on against off", median(on) / median(off), "", bench::atMost(1.05));
            // The console the last start took back, not doubled.
            QProcess panes;
            panes.start(QStringLiteral("tmux"), {QStringLiteral("-S"), socket, QStringLiteral("list-panes"),
                                                 QStringLiteral("-a"), QStringLiteral("-F"),
                                                 QStringLiteral("#{pane_current_path}")});
            panes.waitForFinished(10000);
            const QString consoleFolder = home.filePath(QStringLiteral("data/Corvane/console"));
            const qsizetype consoles =
                QString::fromUtf8(panes.readAllStandardOutput()).split(u'\n').count(consoleFolder);
            bench::expectWork("the console case's console", consoles, 1, "consoles in the program's tmux server");
        }
        server.terminate();
        server.waitForFinished();
    }
    if (consoleOnly) {
        QProcess::execute(QStringLiteral("tmux"),
                          {QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
        return bench::workStatus();
    }

    // Start-up in this process, with a tick every millisecond to find the longest stall of the main thread.
    double longest = 0;
    double elapsed = 0;
    std::vector<LoggedStall> inProcess;
    double watched = 0;
    int started = 0;
    {
        // The same per-turn watch as the program's, at a frame's length rather than its logging threshold.
        MainThreadWatchdog watchdog(std::chrono::milliseconds(16));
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
        watched = std::chrono::duration<double, std::milli>(watchdog.longestTurn()).count();
    }
    runEvents(300);

    // The console taken back: from its start with the consoles the adoption found to its execution
    // authorized on the listener, against reading the console and its token from the process manager. The
    // start is the window registry's making, which the console's start follows at once; the take-back makes
    // the console current and authorizes it in one step.
    std::vector<double> takingBack;
    std::vector<double> reading;
    {
        qputenv("PATH", (agents + u':' + qEnvironmentVariable("PATH")).toUtf8());
        qputenv("SHELL", (agents + QStringLiteral("/login-shell")).toUtf8());
        UserDefaults(UserDefaults::standardPath()).setValue(QStringLiteral("PhoneConsole"), true);
        for (int round = 0; round <= consoleRounds / 2; ++round) {
            Bootstrap bootstrap(Bootstrap::Surroundings{.auxiliaryFolder = programFolder,
                                                        .renderer = TerminalViewRegistry::Renderer::raster,
                                                        .watchesScreens = false});
            QElapsedTimer clock;
            std::optional<double> authorized;
            QObject::connect(&bootstrap, &Bootstrap::windowsChanged, [&] {
                clock.start();
                if (PhoneConsole* phone = bootstrap.phone())
                    QObject::connect(phone, &PhoneConsole::statusChanged, [&, phone] {
                        if (!authorized && phone->current()) authorized = clock.nsecsElapsed() / 1e6;
                    });
            });
            bench::await(bootstrap.run());
            QElapsedTimer waiting;
            waiting.start();
            while (!authorized && !(bootstrap.phone() && bootstrap.phone()->current()) && waiting.elapsed() < 30000)
                runEvents(20);
            // The first round launches the console the others take back.
            if (round == 0 || !authorized || !bootstrap.phone() || !bootstrap.phone()->current()) {
                runEvents(500);
                continue;
            }
            takingBack.push_back(*authorized);
            const ExecutionID console = bootstrap.phone()->current()->execution;
            ProcessManager& processes = *bootstrap.services()->processes();
            QElapsedTimer reference;
            reference.start();
            // The survey of the tmux server's consoles (the one it holds already is not handed out again)
            // and the console's token file.
            const auto found = bench::await(processes.adoptConsoles());
            const auto token = bench::await(processes.consoleToken(console));
            const double read = reference.nsecsElapsed() / 1e6;
            if (found && token && token->size() == 64) reading.push_back(read);
            runEvents(300);
        }
    }
    bench::expectWork("the console taken back", qsizetype(takingBack.size()), consoleRounds / 2, "starts");
    bench::expectWork("the console read", qsizetype(reading.size()), consoleRounds / 2, "reads");
    if (!takingBack.empty() && !reading.empty()) {
        std::printf("start(adopting:) to the console authorized, median of %zu: %8.2f ms\n", takingBack.size(),
                    median(takingBack));
        std::printf("adoptConsoles() and consoleToken of the same console:  %8.2f ms\n", median(reading));
        bench::figure("taking the console back against reading it", median(takingBack) / median(reading), "",
                      bench::atMost(1.5));
    }

    QProcess::execute(QStringLiteral("tmux"), {QStringLiteral("-S"), socket, QStringLiteral("kill-server")});
    std::printf("start-up offscreen, to its end:                %8.1f ms\n", elapsed);
    std::printf("longest main-thread stall meanwhile:           %8.1f ms (goal: under 16)\n", longest);
    std::printf("main-thread turns over 16 ms in start-up and its next 5 s: %zu\n", inProcess.size());
    printStalls(inProcess);
    bench::figure("longest main-thread turn in start-up and its next 5 s", watched, "ms", bench::atMost(16));
    bench::expectWork("start-up offscreen", started, sessionCount, "sessions in its store");
    return bench::workStatus();
}
