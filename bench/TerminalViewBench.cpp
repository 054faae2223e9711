// How fast a terminal view takes a coding agent's output, in a real window of 160 × 48 cells (its own
// Xvfb when DISPLAY is unset). A session held in a private tmux server writes 64 MiB of agent-like output
// (SGR colours, bold, truecolour, CJK):
//   (1) drained by a plain `tmux attach` client on a pseudo-terminal read by a bare loop, whose bytes
//       are kept (tmux draws only part of a fast program's output, so they are repeated up to the
//       workload's size for (2) and (3));
//   (2) those bytes fed straight into a bare libvterm in 64 KiB writes (alternate screen, damage merged,
//       no drawing);
//   (3) the same bytes through a fake execution (its history held elsewhere, as a held session's) into a
//       registry's view until its last frame is painted, a 1 ms timer recording the event loop's longest
//       gap;
//   (4) the workload of (1) through the real road: the holder's viewer, its output buffer, the
//       registry's pump and view.
// Prints the four rates, (3)/(2) (goal: at least 0.7), (4)/(1) (goal: at least 0.8) and the longest gap
// (goal: at most 16 ms). Rates (1) and (4) count the program's bytes, (2) and (3) the client's.
// Before them, and alone with `views`: what building a registry's view costs the main thread, the first
// one and each of the next (start-up builds one per adopted session).
// After them, and alone with `keys`: key to glyph. Two like panes of 80 × 24 in the same tmux server,
// whose program echoes each key it reads at the top left, one shown by a held session's view and one by
// xterm running `tmux attach` (the same font and size), both on the same X server, the view's main thread
// watching the display's connection as the program's does; XTest types into each
// in turn, and a second connection polls the screen until the glyph is drawn. A pane of its own each: tmux
// writes a client's terminal itself, so a stopped client would not keep its terminal from drawing the
// other one's echo. Prints both medians and their ratio (goal: at most 1.1). Then, for the floor the
// toolkit sets, a bare widget on a `tmux attach` pseudo-terminal of its own (each key's text written,
// the echo's last letter drawn at once) typed in turn with xterm the same way, and how much longer the
// way in is through it and through the view than through xterm; no goal.
//
//   TerminalViewBench [raster|opengl] [MiB] [views|keys]   (raster, the program's default, unless named)

#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchKeys.h"
#include "BenchTmux.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/OutputBuffer.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"
#include "CorvaneUI/AppServices/DisplayWake.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <vterm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace corvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int columns = 160;
constexpr int rows = 48;
constexpr qsizetype writeSize = 64 * 1024;
const QByteArray marker = QByteArrayLiteral("CORVANE-BENCH-DONE");

struct Bench {
    qint64 total = 64LL * 1024 * 1024;
    TerminalViewRegistry::Renderer renderer = TerminalViewRegistry::Renderer::raster;
    QString folder;
    std::optional<TmuxServer> server;
    int sessions = 0;
    bool onlyViews = false;
    bool onlyKeys = false;
};

Bench& benchState() {
    static Bench state;
    return state;
}

double seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// Lines as a coding agent prints them: tool calls, results, diffs on truecolour backgrounds, prose, CJK.
QByteArray workload(qint64 size) {
    const QByteArray lines[] = {
        "\x1b[1m\x1b[38;2;215;119;87m\xe2\x8f\xba\x1b[0m \x1b[1mUpdate\x1b[0m(src/module_%1/handler.cpp)\n",
        "  \xe2\x8e\xbf  \x1b[2mUpdated src/module_%1/handler.cpp with 12 additions and 3 removals\x1b[0m\n",
        "      \x1b[38;5;246m%1\x1b[0m \x1b[48;2;2;40;0m\x1b[38;2;180;230;170m+    const auto value = "
        "compute(input, "
        "options.limit * %1);\x1b[0m\n",
        "      \x1b[38;5;246m%1\x1b[0m \x1b[48;2;61;1;0m\x1b[38;2;250;170;170m-    auto value = "
        "compute(input);\x1b[0m\n",
        "The change keeps the cache warm between requests, so the second call returns at once; step %1 of "
        "the "
        "plan is done and the tests pass.\n",
        "  \xe8\xaa\xac\xe6\x98\x8e: "
        "\xe9\x96\xa2\xe6\x95\xb0\xe3\x82\x92\xe6\x9b\xb4\xe6\x96\xb0\xe3\x81\x97\xe3\x81"
        "\xbe\xe3\x81\x97\xe3\x81\x9f\xe3\x80\x82\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\xa8\xe3\x81\x8b\xe3\x81\xaa"
        " %1\n",
        "\x1b[1;32m\xe2\x9c\x93\x1b[0m \x1b[1mtests/unit/test_%1.py\x1b[0m \x1b[32mpassed\x1b[0m in 0.%1s\n",
        "\x1b[7m Bash \x1b[0m \x1b[36mgrep -rn \"compute(\" src | head -%1\x1b[0m\n",
    };
    // Whole lines only: a sequence cut short would swallow what follows it.
    QByteArray text;
    text.reserve(size + 4096);
    for (int line = 0; text.size() < size; ++line)
        text += QString::fromUtf8(lines[line % std::size(lines)]).arg(line % 997).toUtf8();
    return text;
}

void tmuxCommand(const QStringList& words) {
    bench::tmuxCommand(*benchState().server, words);
}

// A new session of 160 × 48 whose program waits for a line, then writes the workload and the marker.
QString newSession() {
    const QString name = QStringLiteral("vq-bench-%1").arg(benchState().sessions++);
    const QString writer =
        QStringLiteral("read go; cat '%1/workload'; echo; echo CORVANE-BENCH-\"\"DONE; exec sleep 1000")
            .arg(benchState().folder);
    tmuxCommand({"new-session", "-d", "-x", QString::number(columns), "-y", QString::number(rows), "-s", name,
                 "/bin/sh", "-c", writer});
    return name;
}

bool sawMarker(QByteArray& tail, QByteArrayView chunk) {
    return bench::sawMarker(tail, chunk, marker);
}

// (1): the bytes a plain client got, and the program's rate.
double plainClient(QByteArray& drained) {
    const QString session = newSession();
    const QStringList arguments = benchState().server->attachArguments(session);
    int master = -1;
    const pid_t pid = bench::startAttachClient(arguments, columns, rows, master);
    static char chunk[65536];
    // The client's first screen, before the program starts.
    ::usleep(300 * 1000);
    drained.clear();
    while (true) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(master, &readable);
        timeval none{0, 0};
        if (::select(master + 1, &readable, nullptr, nullptr, &none) <= 0) break;
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        drained.append(chunk, n);
    }
    const auto start = Clock::now();
    tmuxCommand({"send-keys", "-t", "=" + session + ":", "Enter"});
    QByteArray tail;
    bool seen = false;
    while (!seen) {
        const ssize_t n = ::read(master, chunk, sizeof chunk);
        if (n <= 0) break;
        drained.append(chunk, n);
        seen = sawMarker(tail, QByteArrayView(chunk, n));
    }
    const double elapsed = seconds(Clock::now() - start);
    bench::expectWork("(1) plain tmux attach", seen ? 1 : 0, 1, "last lines seen");
    tmuxCommand({"kill-session", "-t", "=" + session});
    ::close(master);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return double(benchState().total) / elapsed;
}

int acceptDamage(VTermRect, void*) {
    return 1;
}

// (2)
double bareEngine(const QByteArray& bytes) {
    VTermScreenCallbacks callbacks{};
    callbacks.damage = &acceptDamage;
    double best = 1e100;
    for (int round = 0; round < 3; ++round) {
        VTerm* vt = vterm_new(rows, columns);
        vterm_set_utf8(vt, 1);
        vterm_output_set_callback(
            vt, [](const char*, size_t, void*) {}, nullptr);
        VTermScreen* screen = vterm_obtain_screen(vt);
        vterm_screen_set_callbacks(screen, &callbacks, nullptr);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
        const auto start = Clock::now();
        for (qsizetype at = 0; at < bytes.size(); at += writeSize) {
            vterm_input_write(vt, bytes.constData() + at, size_t(std::min(writeSize, bytes.size() - at)));
            vterm_screen_flush_damage(screen);
        }
        best = std::min(best, seconds(Clock::now() - start));
        vterm_free(vt);
    }
    return double(bytes.size()) / best;
}

// Hands on a stream's chunks, telling `fed` about each once its consumer asks for the next (it has taken
// the chunk in).
QCoro::AsyncGenerator<QByteArray> relay(QCoro::AsyncGenerator<QByteArray> inner,
                                        std::function<void(const QByteArray&)> fed) {
    auto it = co_await inner.begin();
    while (it != inner.end()) {
        QByteArray chunk = std::move(*it);
        const QByteArray seen = chunk;
        co_yield chunk;
        fed(seen);
        co_await ++it;
    }
}

// An execution whose output is relayed through `fed`; the rest goes to `io`, when there is one. Its
// history is held elsewhere, as a held session's is: the view keeps no scrollback.
class RelayedExecution final : public ExecutionIO {
public:
    RelayedExecution(std::function<QCoro::AsyncGenerator<QByteArray>()> output,
                     std::shared_ptr<ExecutionIO> io, std::function<void(const QByteArray&)> fed)
        : m_output(std::move(output))
        , m_io(std::move(io))
        , m_fed(std::move(fed)) {}
    bool historyIsHosted() const override { return true; }
    QCoro::Task<void> scrollHistory(int lines) override {
        if (m_io) co_await m_io->scrollHistory(lines);
    }
    QCoro::Task<void> leaveHistory() override {
        if (m_io) co_await m_io->leaveHistory();
    }
    QCoro::AsyncGenerator<QByteArray> output() override { return relay(m_output(), m_fed); }
    QCoro::Task<void> send(QByteArray bytes) override {
        if (m_io) co_await m_io->send(std::move(bytes));
    }
    QCoro::Task<void> resize(int c, int r, CellPixels cell) override {
        if (m_io) co_await m_io->resize(c, r, cell);
    }

private:
    std::function<QCoro::AsyncGenerator<QByteArray>()> m_output;
    std::shared_ptr<ExecutionIO> m_io;
    std::function<void(const QByteArray&)> m_fed;
};

// The event loop's longest gap between two ticks of a 1 ms timer.
class GapMeter {
public:
    GapMeter() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            longest = std::max(longest, now - m_last);
            m_gaps.push_back(now - m_last);
            m_last = now;
        });
    }
    void start() {
        m_last = Clock::now();
        longest = {};
        m_gaps.clear();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    // The gap that 99 in 100 stay within: on a loaded machine the longest one may be the scheduler's.
    Clock::duration percentile99() {
        if (m_gaps.empty()) return {};
        const auto at = m_gaps.begin() + static_cast<std::ptrdiff_t>(m_gaps.size() * 99 / 100);
        std::nth_element(m_gaps.begin(), at, m_gaps.end());
        return *at;
    }
    Clock::duration longest{};

private:
    QTimer m_timer;
    Clock::time_point m_last;
    std::vector<Clock::duration> m_gaps;
};

// A window holding a view of exactly 160 × 48 cells (or the size asked), at the screen's top left.
struct Window {
    explicit Window(CorvaneTerminalView* view, int across = columns, int down = rows) {
        auto* layout = new QVBoxLayout(&widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        const QSizeF cell = view->cellSize();
        widget.resize(int(std::ceil(cell.width() * across)), int(std::ceil(cell.height() * down)));
        widget.move(0, 0);
        widget.show();
    }
    ~Window() { widget.hide(); }
    QWidget widget;
};

QCoro::Task<void> pause(std::chrono::milliseconds time) {
    co_await SystemWallClock::shared().sleep(time);
}

QCoro::Task<void> until(const std::function<bool()>& condition) {
    while (!condition())
        co_await pause(std::chrono::milliseconds(1));
}

struct ViewRun {
    double rate = 0;
    Clock::duration longestGap{};
    Clock::duration gap99{};
    int paints = 0;
};

// (3), until the last frame is painted.
QCoro::Task<ViewRun> throughView(const QByteArray& bytes) {
    TerminalViewRegistry registry(benchState().renderer, QApplication::clipboard(),
                                  SystemWallClock::shared());
    auto buffer = std::make_shared<OutputBuffer>(1LL << 40, 1LL << 39);
    bool fedAll = false;
    qint64 fed = 0;
    auto io = std::make_shared<RelayedExecution>([buffer] { return OutputBuffer::stream(buffer); }, nullptr,
                                                 [&](const QByteArray& chunk) {
                                                     fed += chunk.size();
                                                     fedAll = fed == bytes.size();
                                                 });
    CorvaneTerminalView* view = registry.view(ExecutionID(), io, std::nullopt, false);
    Window window(view);
    co_await until(
        [&] { return view->paintCount() > 0 && view->columns() == columns && view->rows() == rows; });
    co_await pause(std::chrono::milliseconds(200));

    std::vector<QByteArray> chunks;
    for (qsizetype at = 0; at < bytes.size(); at += writeSize)
        chunks.push_back(bytes.mid(at, writeSize));
    GapMeter gaps;
    gaps.start();
    const int paintsBefore = view->paintCount();
    const auto start = Clock::now();
    for (QByteArray& chunk : chunks)
        buffer->append(std::move(chunk));
    buffer->finish();
    co_await until([&] { return fedAll; });
    // The last frame, with every damage in it.
    view->viewport()->repaint();
    const double elapsed = seconds(Clock::now() - start);
    gaps.stop();
    bench::expectWork("(3) fake execution into a view", fed, bytes.size(), "bytes taken in");
    bench::expectAtLeast("(3) fake execution into a view", view->paintCount() - paintsBefore, 1,
                         "frames painted");
    co_return ViewRun{.rate = double(bytes.size()) / elapsed,
                      .longestGap = gaps.longest,
                      .gap99 = gaps.percentile99(),
                      .paints = view->paintCount() - paintsBefore};
}

// Held sessions in the bench's own tmux server, their viewers run with a plain environment.
TmuxHeldSessions::Settings hostingSettings() {
    std::shared_ptr<WallClock> clock(&SystemWallClock::shared(), [](WallClock*) {});
    const QString home = benchState().folder;
    return {.clock = clock,
            .tmux = benchState().server,
            .supportDirectory = home,
            .viewerEnvironment = [home]() -> QCoro::Task<QMap<QString, QString>> {
                co_return QMap<QString, QString>{
                    {"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"TERM", "xterm-256color"}};
            }};
}

// (4), until the view has taken in the program's last line.
QCoro::Task<ViewRun> throughRealRoad() {
    ExecutionTable entries;
    auto hub = std::make_shared<EventHub>();
    TmuxHeldSessions hosted(entries, hub, hostingSettings());
    const QString session = newSession();
    const auto pane = co_await benchState().server->pane(session, std::nullopt);
    Execution execution;
    execution.pid = ProcessRef::local(pane ? pane->pid : 0);
    co_await hosted.hold(execution, session, std::nullopt, *benchState().server, std::nullopt);
    std::shared_ptr<ExecutionIO> real = entries.at(execution.id).io;

    std::optional<Clock::time_point> end;
    QByteArray tail;
    auto io = std::make_shared<RelayedExecution>([real] { return real->output(); }, real,
                                                 [&](const QByteArray& chunk) {
                                                     if (!end && sawMarker(tail, chunk)) end = Clock::now();
                                                 });
    ViewRun run;
    {
        TerminalViewRegistry registry(benchState().renderer, QApplication::clipboard(),
                                      SystemWallClock::shared());
        CorvaneTerminalView* view = registry.view(execution.id, io, std::nullopt, false);
        Window window(view);
        co_await until(
            [&] { return view->paintCount() > 0 && view->columns() == columns && view->rows() == rows; });
        // The settled size reaches tmux, and its redraw is taken in, before the program starts.
        co_await pause(std::chrono::milliseconds(500));

        GapMeter gaps;
        gaps.start();
        const int paintsBefore = view->paintCount();
        const auto start = Clock::now();
        tmuxCommand({"send-keys", "-t", "=" + session + ":", "Enter"});
        co_await until([&] { return end.has_value(); });
        view->viewport()->repaint();
        gaps.stop();
        bench::expectAtLeast("(4) viewer, buffer, pump and view", view->paintCount() - paintsBefore, 1,
                             "frames painted");
        run = ViewRun{.rate = double(benchState().total) / seconds(*end - start),
                      .longestGap = gaps.longest,
                      .paints = view->paintCount() - paintsBefore};
    }
    tmuxCommand({"kill-session", "-t", "=" + session});
    for (auto& [id, held] : entries)
        if (held.terminal) held.terminal->close();
    co_return run;
}

// The cost of building views through a registry, none of them shown.
void buildingViews() {
    constexpr int count = 40;
    TerminalViewRegistry registry(benchState().renderer, QApplication::clipboard(),
                                  SystemWallClock::shared());
    auto buffer = std::make_shared<OutputBuffer>(1LL << 20, 1LL << 19);
    std::vector<double> costs;
    int built = 0;
    for (int made = 0; made < count; ++made) {
        auto io = std::make_shared<RelayedExecution>([buffer] { return OutputBuffer::stream(buffer); },
                                                     nullptr, [](const QByteArray&) {});
        const ExecutionID id(QUuid::createUuid());
        const auto start = Clock::now();
        if (registry.view(id, io, std::nullopt, false)) ++built;
        costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    bench::expectWork("building a view", built, count, "views");
    const double first = costs.front();
    costs.erase(costs.begin());
    std::sort(costs.begin(), costs.end());
    double sum = 0;
    for (double cost : costs)
        sum += cost;
    std::printf(
        "building a view: first %.2f ms; the next %d: mean %.3f ms, median %.3f ms, longest %.3f ms\n", first,
        count - 1, sum / double(costs.size()), costs[costs.size() / 2], costs.back());
    std::fflush(stdout);
}

// --- Key to glyph ---

constexpr int keyColumns = 80;
constexpr int keyRows = 24;
constexpr int keysEach = 200;
const char* const xtermTitle = "corvane-bench-xterm";
// The top left of each window that is read back: the first cell and blank ones beside it, never the caret.
constexpr int watchedWidth = 40;
constexpr int watchedHeight = 30;

// The pane's program: raw input, each key it reads drawn in the first cell and the cursor sent to the
// far corner, so that a key changes nothing else near the top left. When it read the last key (the
// steady clock's nanoseconds) is kept in `stamps`, written after the echo so that it costs the echo
// nothing: it splits each key's time into the way in and the way out.
int echoKeys(const char* stamps) {
    termios mode{};
    if (::tcgetattr(0, &mode) == 0) {
        ::cfmakeraw(&mode);
        ::tcsetattr(0, TCSANOW, &mode);
    }
    const int kept = ::open(stamps, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    char bytes[64];
    while (true) {
        const ssize_t count = ::read(0, bytes, sizeof bytes);
        const qint64 readAt = Clock::now().time_since_epoch().count();
        if (count <= 0) return 0;
        char out[32];
        const int length =
            std::snprintf(out, sizeof out, "\x1b[1;1H%c\x1b[%d;%dH", bytes[count - 1], keyRows, keyColumns);
        if (::write(1, out, size_t(length)) < 0) return 1;
        if (kept >= 0 && ::pwrite(kept, &readAt, sizeof readAt, 0) < 0) return 1;
    }
}

// When the pane's program read the last key, or nothing.
std::optional<Clock::time_point> programRead(const QString& stamps) {
    QFile file(stamps);
    qint64 readAt = 0;
    if (!file.open(QIODevice::ReadOnly) ||
        file.read(reinterpret_cast<char*>(&readAt), sizeof readAt) != sizeof readAt)
        return std::nullopt;
    return Clock::time_point(Clock::duration(readAt));
}

// Each key's time, and its way in (the press to the program's read) and out (the read to the glyph).
struct KeyTimes {
    std::vector<double> whole;
    std::vector<double> in;
    std::vector<double> out;
};

struct Latencies {
    KeyTimes view;
    KeyTimes xterm;
    bool xtermFound = false;
};

double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

// On a worker, so the view's event loop runs meanwhile: the window and xterm take turns (ABBA), each
// key focused a while before, so both have drawn the last key and the focus change.
void typeInTurn(unsigned long viewWindow, const QString& viewStamps, const QString& xtermStamps,
                Latencies& out) {
    bench::KeyCamera camera;
    const unsigned long xtermWindow = camera ? camera.windowTitled(xtermTitle, std::chrono::seconds(10)) : 0;
    out.xtermFound = xtermWindow != 0;
    if (xtermWindow) {
        camera.movePointer(1919, 1079);
        // xterm's first screen from tmux.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int key = 0; key < 2 * keysEach; ++key) {
            const bool toView = (key % 2 == 0) == ((key / 2) % 2 == 0);
            const unsigned long window = toView ? viewWindow : xtermWindow;
            camera.focus(window);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            Clock::time_point pressed;
            const auto taken = camera.keyToChange(window, char('a' + key % 26), watchedWidth, watchedHeight,
                                                  std::chrono::seconds(2), &pressed);
            if (taken) {
                KeyTimes& times = toView ? out.view : out.xterm;
                const auto milliseconds = [](Clock::duration span) {
                    return std::chrono::duration<double, std::milli>(span).count();
                };
                times.whole.push_back(milliseconds(*taken));
                const auto read = programRead(toView ? viewStamps : xtermStamps);
                if (read && *read >= pressed && *read <= pressed + *taken) {
                    times.in.push_back(milliseconds(*read - pressed));
                    times.out.push_back(milliseconds(pressed + *taken - *read));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
}

// The least a Qt program does for a key's echo through tmux: a plain widget whose keys' text goes to a
// `tmux attach` client on a pseudo-terminal, whose output is read as it comes (on this thread) and whose
// last letter is drawn in the first cell at once. No engine, no shortcuts, no hand-overs. Its way in is
// the toolkit's alone; its way out is not a floor, as each frame repaints the cell the last one sent the
// X server, which has Qt wait for the server before it paints.
class BareKeysWidget final : public QWidget {
public:
    BareKeysWidget(const QStringList& attach, const QFont& font, QSize size) {
        setFont(font);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(size);
        m_client = bench::startAttachClient(attach, keyColumns, keyRows, m_master);
        if (m_master < 0) return;
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_reading = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_reading, &QSocketNotifier::activated, this, [this] { readEcho(); });
    }
    ~BareKeysWidget() override {
        delete m_reading;
        if (m_master >= 0) ::close(m_master);
        if (m_client > 0) {
            ::kill(m_client, SIGKILL);
            ::waitpid(m_client, nullptr, 0);
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QByteArray bytes = event->text().toUtf8();
        if (!bytes.isEmpty() && m_master >= 0 && ::write(m_master, bytes.constData(), size_t(bytes.size())) < 0)
            std::perror("bare widget: write");
    }
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.fillRect(event->rect(), Qt::black);
        painter.setPen(Qt::white);
        if (m_letter) painter.drawText(QRect(QPoint(0, 0), cell()), Qt::AlignLeft | Qt::AlignTop, QChar(m_letter));
    }

private:
    QSize cell() const { return QSize(fontMetrics().horizontalAdvance(QLatin1Char('M')), fontMetrics().height()); }

    // Letters outside escape sequences; the last one is the echo.
    void readEcho() {
        char bytes[4096];
        char last = 0;
        ssize_t count = 0;
        while ((count = ::read(m_master, bytes, sizeof bytes)) > 0) {
            for (ssize_t i = 0; i < count; ++i) {
                const char c = bytes[i];
                if (m_escape == Escape::start) {
                    m_escape = c == '[' ? Escape::csi : c == ']' || c == 'P' ? Escape::string : Escape::none;
                } else if (m_escape == Escape::csi) {
                    if (c >= 0x40 && c <= 0x7e) m_escape = Escape::none;
                } else if (m_escape == Escape::string) {
                    // Ended by BEL or by ESC \, whose backslash is no letter.
                    if (c == 0x07) m_escape = Escape::none;
                    if (c == 0x1b) m_escape = Escape::start;
                } else if (c == 0x1b) {
                    m_escape = Escape::start;
                } else if (c >= 'a' && c <= 'z') {
                    last = c;
                }
            }
        }
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) m_reading->setEnabled(false);
        if (!last || last == m_letter) return;
        m_letter = last;
        repaint(QRect(QPoint(0, 0), cell()));
    }

    enum class Escape { none, start, csi, string };
    pid_t m_client = 0;
    int m_master = -1;
    QSocketNotifier* m_reading = nullptr;
    Escape m_escape = Escape::none;
    char m_letter = 0;
};

// Key to glyph through a held session and through xterm with `tmux attach`, on the same pane; the ratio of
// the medians, or nothing when the run could not be made.
QCoro::Task<std::optional<double>> keyToGlyph() {
    ExecutionTable entries;
    auto hub = std::make_shared<EventHub>();
    TmuxHeldSessions hosted(entries, hub, hostingSettings());
    const QString session = QStringLiteral("vq-bench-keys");
    const QString xtermSession = QStringLiteral("vq-bench-keys-xterm");
    const QString bareSession = QStringLiteral("vq-bench-keys-bare");
    const QString viewStamps = benchState().folder + "/view-keys";
    const QString xtermStamps = benchState().folder + "/xterm-keys";
    const QString bareStamps = benchState().folder + "/bare-keys";
    for (const auto& [name, stamps] : {std::pair{session, viewStamps}, std::pair{xtermSession, xtermStamps},
                                       std::pair{bareSession, bareStamps}})
        tmuxCommand({"new-session", "-d", "-x", QString::number(keyColumns), "-y", QString::number(keyRows),
                     "-s", name, QCoreApplication::applicationFilePath(), "echo-keys", stamps});
    const auto pane = co_await benchState().server->pane(session, std::nullopt);
    Execution execution;
    execution.pid = ProcessRef::local(pane ? pane->pid : 0);
    co_await hosted.hold(execution, session, std::nullopt, *benchState().server, std::nullopt);

    Latencies latencies;
    Latencies bare;
    {
        TerminalViewRegistry registry(benchState().renderer, QApplication::clipboard(),
                                      SystemWallClock::shared());
        CorvaneTerminalView* view =
            registry.view(execution.id, entries.at(execution.id).io, std::nullopt, false);
        Window window(view, keyColumns, keyRows);
        view->setFocus();
        co_await until([&] {
            return view->paintCount() > 0 && view->columns() == keyColumns && view->rows() == keyRows;
        });
        co_await pause(std::chrono::milliseconds(500));

        const QFontInfo font(view->font());
        QProcess xterm;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("TMUX"));
        xterm.setProcessEnvironment(environment);
        const int left = int(std::ceil(view->cellSize().width() * keyColumns)) + 40;
        xterm.start(QStringLiteral("xterm"),
                    QStringList{"-geometry",
                                QStringLiteral("%1x%2+%3+0").arg(keyColumns).arg(keyRows).arg(left), "-title",
                                xtermTitle, "-fa", font.family(), "-fs", QString::number(font.pointSizeF()),
                                "-e", "/usr/bin/tmux"} +
                        benchState().server->attachArguments(xtermSession).mid(1));
        // Waited for without polling, so that the view's thread wakes only for the keys and their echo.
        const unsigned long viewWindow = window.widget.winId();
        // As the program watches the display: the bare widget below goes without.
        auto wake = std::make_unique<DisplayWake>();
        bench::expectWork("the display's connection watched on the main thread", wake->isWatching() ? 1 : 0, 1,
                          "watches");
        auto typing = runOnWorker([viewWindow, viewStamps, xtermStamps, &latencies] {
            typeInTurn(viewWindow, viewStamps, xtermStamps, latencies);
        });
        co_await std::move(typing);
        std::printf("  the main thread's own wakes on the display's connection: %lld\n",
                    static_cast<long long>(wake->wakes()));
        wake.reset();

        // The bare widget where the view was, the view's window gone.
        window.widget.hide();
        BareKeysWidget widget(benchState().server->attachArguments(bareSession), view->font(),
                              window.widget.size());
        widget.move(0, 0);
        widget.show();
        widget.setFocus();
        co_await pause(std::chrono::milliseconds(500));
        const unsigned long bareWindow = widget.winId();
        auto typingBare = runOnWorker([bareWindow, bareStamps, xtermStamps, &bare] {
            typeInTurn(bareWindow, bareStamps, xtermStamps, bare);
        });
        co_await std::move(typingBare);
        xterm.kill();
        xterm.waitForFinished();
    }
    for (const QString& name : {session, xtermSession, bareSession})
        tmuxCommand({"kill-session", "-t", "=" + name});
    for (auto& [id, held] : entries)
        if (held.terminal) held.terminal->close();

    if (!latencies.xtermFound) std::fprintf(stderr, "key to glyph: xterm's window never appeared\n");
    const bool both = bench::expectWork("key to glyph, held session", qint64(latencies.view.whole.size()),
                                        keysEach, "keys drawn") &
                      bench::expectWork("key to glyph, xterm with tmux attach",
                                        qint64(latencies.xterm.whole.size()), keysEach, "keys drawn");
    if (!both) co_return std::nullopt;
    const double view = percentile(latencies.view.whole, 0.5);
    const double xterm = percentile(latencies.xterm.whole, 0.5);
    std::printf("key to glyph, %d keys each, %d x %d cells (in: the press to the pane's program reading the "
                "key; out: that read to the glyph; medians):\n",
                keysEach, keyColumns, keyRows);
    const auto line = [](const char* name, const KeyTimes& times) {
        std::printf("  %-25s median %6.2f ms, p95 %6.2f ms; in %.3f ms, out %.3f ms (%zu keys split)\n", name,
                    percentile(times.whole, 0.5), percentile(times.whole, 0.95), percentile(times.in, 0.5),
                    percentile(times.out, 0.5), times.in.size());
    };
    line("held session's view:", latencies.view);
    line("xterm with tmux attach:", latencies.xterm);
    bench::figure("key to glyph, view / xterm", view / xterm, "", bench::atMost(1.1));
    // The toolkit's floor on the way in, each against the xterm typed in turn with it; no goal.
    const bool bareDrawn = bench::expectWork("key to glyph, bare Qt widget", qint64(bare.view.whole.size()),
                                             keysEach, "keys drawn") &
                           bench::expectWork("key to glyph, xterm typed with the bare widget",
                                             qint64(bare.xterm.whole.size()), keysEach, "keys drawn");
    if (bareDrawn) {
        line("bare Qt widget on tmux:", bare.view);
        line("xterm, typed with it:", bare.xterm);
        std::printf("  way in over xterm's: bare widget %+.3f ms, held session's view %+.3f ms "
                    "(bare widget / xterm, whole: %.2f)\n",
                    percentile(bare.view.in, 0.5) - percentile(bare.xterm.in, 0.5),
                    percentile(latencies.view.in, 0.5) - percentile(latencies.xterm.in, 0.5),
                    percentile(bare.view.whole, 0.5) / percentile(bare.xterm.whole, 0.5));
    }
    std::fflush(stdout);
    co_return view / xterm;
}

QCoro::Task<void> measure() {
    if (!benchState().onlyKeys) buildingViews();
    if (benchState().onlyViews) {
        QCoreApplication::exit(bench::workStatus());
        co_return;
    }
    char folder[] = "/tmp/cvbench-XXXXXX";
    if (!::mkdtemp(folder)) {
        QCoreApplication::exit(2);
        co_return;
    }
    benchState().folder = QString::fromLocal8Bit(folder);
    const QString configuration = bench::writeTmuxConfiguration(benchState().folder);
    if (!benchState().onlyKeys) {
        QFile work(benchState().folder + "/workload");
        const QByteArray written = workload(benchState().total);
        benchState().total = written.size();
        if (work.open(QIODevice::WriteOnly)) work.write(written);
    }
    benchState().server.emplace(QStringLiteral("/usr/bin/tmux"), benchState().folder + "/tmux.sock",
                                configuration,
                                std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200)),
                                std::make_shared<SystemProcessInspector>());
    // A session that keeps the server running between rounds.
    tmuxCommand({"-f", configuration, "new-session", "-d", "-s", "keep", "sleep 100000"});

    if (benchState().onlyKeys) {
        const auto ratio = co_await keyToGlyph();
        tmuxCommand({"kill-server"});
        QDir(benchState().folder).removeRecursively();
        QCoreApplication::exit(bench::workStatus());
        co_return;
    }

    constexpr int rounds = 2;
    QByteArray drained;
    double plain = 0;
    for (int round = 0; round < rounds; ++round) {
        QByteArray bytes;
        const double rate = plainClient(bytes);
        std::fprintf(stderr, "(1) round %d: %.1f MiB/s\n", round + 1, rate / (1024.0 * 1024.0));
        if (rate > plain) {
            plain = rate;
            drained = std::move(bytes);
        }
    }
    const qsizetype once = drained.size();
    if (once > 0) drained = drained.repeated(std::max<qsizetype>(1, benchState().total / once));
    const double bare = bareEngine(drained);
    std::fprintf(stderr, "(2): %.1f MiB/s\n", bare / (1024.0 * 1024.0));
    ViewRun view;
    ViewRun road;
    for (int round = 0; round < rounds; ++round) {
        const ViewRun once = co_await throughView(drained);
        std::fprintf(stderr, "(3) round %d: %.1f MiB/s\n", round + 1, once.rate / (1024.0 * 1024.0));
        if (once.rate > view.rate) view = once;
        const ViewRun real = co_await throughRealRoad();
        std::fprintf(stderr, "(4) round %d: %.1f MiB/s\n", round + 1, real.rate / (1024.0 * 1024.0));
        if (real.rate > road.rate) road = real;
    }
    co_await keyToGlyph();
    tmuxCommand({"kill-server"});
    QDir(benchState().folder).removeRecursively();

    constexpr double mebibyte = 1024.0 * 1024.0;
    const double gapMs = std::chrono::duration<double, std::milli>(view.longestGap).count();
    std::printf("renderer %s, %d x %d cells, %.0f MiB written, %.1f MiB drawn by tmux (fed %.0f MiB)\n",
                qPrintable(toRaw(benchState().renderer)), columns, rows,
                double(benchState().total) / mebibyte, double(once) / mebibyte,
                double(drained.size()) / mebibyte);
    std::printf("(1) plain tmux attach, bare read loop:      %8.1f MiB/s\n", plain / mebibyte);
    std::printf("(2) bare libvterm, 64 KiB writes:           %8.1f MiB/s\n", bare / mebibyte);
    std::printf("(3) fake execution into a registry's view:  %8.1f MiB/s (%d frames)\n", view.rate / mebibyte,
                view.paints);
    std::printf("(4) viewer, buffer, pump and view:          %8.1f MiB/s (%d frames, longest gap %.1f ms)\n",
                road.rate / mebibyte, road.paints,
                std::chrono::duration<double, std::milli>(road.longestGap).count());
    bench::figure("(3)/(2)", view.rate / bare, "", bench::atLeast(0.7));
    bench::figure("(4)/(1)", road.rate / plain, "", bench::atLeast(0.8));
    bench::figure("longest gap of the event loop in (3)", gapMs, "ms", bench::atMost(16));
    std::printf("99 in 100 gaps of the event loop in (3) within %.1f ms\n",
                std::chrono::duration<double, std::milli>(view.gap99).count());
    QCoreApplication::exit(bench::workStatus());
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "echo-keys") == 0) return echoKeys(argv[2]);
    const bench::XDisplay display;
    if (!display) return 2;
    for (int i = 1; i < argc; ++i) {
        const QString word = QString::fromLocal8Bit(argv[i]);
        if (const auto renderer = rendererFromRaw(word))
            benchState().renderer = *renderer;
        else if (word == QLatin1String("views"))
            benchState().onlyViews = true;
        else if (word == QLatin1String("keys"))
            benchState().onlyKeys = true;
        else if (word.toInt() > 0)
            benchState().total = qint64(word.toInt()) * 1024 * 1024;
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        ::signal(SIGPIPE, SIG_IGN);
        // A run that never sees its last line is a broken bench, not a slow one.
        ::alarm(900);
        QTimer::singleShot(0, [] { measure(); });
        status = app.exec();
    }
    return status;
}
