// The Themes tab while a person drags in the colour dialog: the tab shown with an own theme that an open
// terminal wears, and a stream of colour changes into its Background well, as the dialog reports them.
// Each change is timed until the theme's list row, the preview and the terminal have painted it, against
// setting the same colour on a bare widget's palette until that widget has painted, the two in turns in one
// run (goal: a ratio of medians of at most 1.5), with when each of the three began to paint. After the burst,
// the store writes of the theme (goal: 1). Then, for scale, two bare windows painted at once against one:
// each window's paint begins with a round trip to the window system, and a change here paints two windows.
//
//   ThemeSettingsBench [changes]   (200 unless given; its own Xvfb when DISPLAY is unset)
#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Store/CorvaneDatabase.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneModel/Themes/ThemeChoice.h"
#include "CorvaneUI/Settings/ThemePreview.h"
#include "CorvaneUI/Settings/ThemeSettingsModel.h"
#include "CorvaneUI/Settings/ThemeSettingsView.h"
#include "CorvaneUI/Terminal/CorvaneTerminalView.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Themes/ThemeModel.h"

#include <QApplication>
#include <QListView>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace corvane;

namespace {

int changes = 200;

// The real store, counting the theme writes that reach it.
class CountingStore final : public SQLiteSessionStore {
public:
    using SQLiteSessionStore::SQLiteSessionStore;
    int themeWrites = 0;
    QCoro::Task<> saveTheme(TerminalTheme theme) override {
        ++themeWrites;
        auto writing = SQLiteSessionStore::saveTheme(std::move(theme));
        co_await std::move(writing);
    }
};

void measure() {
    QTemporaryDir folder;
    const auto clock = std::make_shared<SystemWallClock>();
    auto store = std::make_shared<CountingStore>(
        bench::await(CorvaneDatabase::open(folder.filePath(QStringLiteral("index.sqlite")))), clock);

    TerminalTheme worn = TerminalTheme::corvaneDark();
    worn.setId(ThemeID::custom());
    worn.setName(QStringLiteral("Worn"));
    ThemeLibrary library;
    library.custom = {worn};
    library.appChoice = ThemeChoice::fixed(worn.id());
    ThemeModel themes(store, library, clock, nullptr);

    // The open terminal: repainted from the model's change callback, as start-up has the runner do.
    CorvaneTerminalView terminal(TerminalViewRegistry::terminalFont(12));
    terminal.resize(640, 360);
    TerminalViewRegistry::install(worn, terminal);
    themes.setOnChange([&] {
        if (const auto theme = themes.library().theme(worn.id()))
            TerminalViewRegistry::install(*theme, terminal);
    });
    terminal.show();

    ThemeSettingsView view(themes);
    view.show();
    view.model().setSelection(worn.id());
    QWidget bare;
    bare.setAutoFillBackground(true);
    bare.resize(ThemeSettingsView::tabSize);
    bare.show();
    bench::runEvents(300);

    bench::FirstPaint row(view.list()->viewport());
    bench::FirstPaint preview(view.preview());
    bench::FirstPaint screen(terminal.viewport());
    bench::FirstPaint plain(&bare);
    std::vector<double> ours;
    std::vector<double> baseline;
    std::vector<double> applied;
    std::vector<double> rowAt;
    std::vector<double> previewAt;
    std::vector<double> screenAt;
    int painted = 0;
    const int writesBefore = store->themeWrites;
    for (int i = 0; i < changes; ++i) {
        const QColor colour(i % 256, (i * 7) % 256, 0x30);
        {
            row.arm();
            preview.arm();
            screen.arm();
            const auto start = std::chrono::steady_clock::now();
            Q_EMIT view.backgroundWell()->picked(colour);
            applied.push_back(bench::since(start));
            while (!row.painted() || !preview.painted() || !screen.painted()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) {
                    std::fprintf(stderr, "change %d never painted: row %d, preview %d, terminal %d\n", i,
                                 row.painted(), preview.painted(), screen.painted());
                    QCoreApplication::exit(1);
                    return;
                }
            }
            const auto last = std::max({row.when(), preview.when(), screen.when()});
            rowAt.push_back(bench::ms(row.when() - start) / 1000.0);
            previewAt.push_back(bench::ms(preview.when() - start) / 1000.0);
            screenAt.push_back(bench::ms(screen.when() - start) / 1000.0);
            ours.push_back(bench::ms(last - start) / 1000.0);
            const auto now = themes.library().theme(worn.id());
            if (now && now->background() == ThemeColor(quint8(colour.red()), quint8(colour.green()), 0x30))
                ++painted;
        }
        {
            plain.arm();
            const auto start = std::chrono::steady_clock::now();
            QPalette palette = bare.palette();
            palette.setColor(QPalette::Window, colour);
            bare.setPalette(palette);
            bench::waitForPaint(plain);
            baseline.push_back(bench::ms(plain.when() - start) / 1000.0);
        }
    }
    bench::expectWork("changes painted", painted, changes, "changes");
    // The burst's writes: one, a quarter of a second after the last change.
    bench::runEvents(
        int(std::chrono::duration_cast<std::chrono::milliseconds>(ThemeModel::saveDelay).count()) + 500);
    const int writes = store->themeWrites - writesBefore;

    std::printf(
        "of which, medians from the change: applied in memory %.3f ms, row painted from %.3f ms, preview "
        "from %.3f ms, terminal from %.3f ms\n",
        bench::median(applied) * 1e3, bench::median(rowAt) * 1e3, bench::median(previewAt) * 1e3,
        bench::median(screenAt) * 1e3);
    // The floor of a change painted in two windows, apart from the figure so as not to load the window
    // system between its turns: a bare window the terminal's size beside the bare one, both palettes set
    // at once until both began to paint, in turns with the one bare window.
    QWidget bareTerminal;
    bareTerminal.setAutoFillBackground(true);
    bareTerminal.resize(terminal.size());
    bareTerminal.move(ThemeSettingsView::tabSize.width() + 40, 0);
    bareTerminal.show();
    bench::runEvents(300);
    bench::FirstPaint plainTerminal(&bareTerminal);
    std::vector<double> oneWindow;
    std::vector<double> twoWindows;
    for (int i = 0; i < changes; ++i) {
        // A palette set again unchanged paints nothing: each step a colour of its own.
        const auto paint = [](QWidget& widget, int step) {
            QPalette palette = widget.palette();
            palette.setColor(QPalette::Window, QColor(step % 256, (step * 7) % 256, 0x50));
            widget.setPalette(palette);
        };
        plain.arm();
        auto start = std::chrono::steady_clock::now();
        paint(bare, 2 * i);
        bench::waitForPaint(plain);
        oneWindow.push_back(bench::ms(plain.when() - start) / 1000.0);
        plain.arm();
        plainTerminal.arm();
        start = std::chrono::steady_clock::now();
        paint(bare, 2 * i + 1);
        paint(bareTerminal, 2 * i + 1);
        bench::waitForPaint(plain);
        bench::waitForPaint(plainTerminal);
        twoWindows.push_back(bench::ms(std::max(plain.when(), plainTerminal.when()) - start) / 1000.0);
    }
    std::printf(
        "two bare windows' palettes painted: %.3f ms, %.2f times one bare window's %.3f ms (the floor "
        "of a change painted in two windows, each beginning with a round trip to the window system)\n",
        bench::median(twoWindows) * 1e3, bench::median(twoWindows) / bench::median(oneWindow),
        bench::median(oneWindow) * 1e3);

    const double oursMedian = bench::median(ours);
    const double bareMedian = bench::median(baseline);
    std::printf(
        "change to row, preview and terminal painted: %.3f ms; bare widget's palette painted: %.3f ms\n",
        oursMedian * 1e3, bareMedian * 1e3);
    const bool paintMet = bench::figure("Themes tab change / bare palette change", oursMedian / bareMedian,
                                        "", bench::atMost(1.5));
    const bool writesMet = bench::figure("store writes after the burst", writes, "writes", bench::exactly(1));
    std::fflush(stdout);
    std::system("uptime");
    QCoreApplication::exit(bench::goalStatus(paintMet && writesMet));
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) changes = std::atoi(argv[1]);
    return bench::runOnDisplay(argc, argv, measure);
}
