// The settings window: from opening it to its first painted frame, against a plain tab widget holding the
// same pages built at once in a window of the same size; and a General switch clicked to its value read back
// from the defaults file, against QSettings writing the same key to an INI file in the same folder.
#include "BenchCheck.h"
#include "BenchDisplay.h"
#include "BenchPaint.h"
#include "BenchTiming.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Support/UserDefaults.h"
#include "CorvaneUI/AppServices/AppSettings.h"
#include "CorvaneUI/AppStatus/AppUpdates.h"
#include "CorvaneUI/AppStatus/PlanUsageWatch.h"
#include "CorvaneUI/Settings/AgentSettingsView.h"
#include "CorvaneUI/Settings/GeneralSettingsView.h"
#include "CorvaneUI/Settings/PhoneSettingsView.h"
#include "CorvaneUI/Settings/SettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace corvane;

namespace {

int runs = 20;

void settle(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void measure() {
    QTemporaryDir folder;
    const QString defaultsPath = folder.filePath(QStringLiteral("defaults.json"));
    {
        QFile file(defaultsPath);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(QJsonObject{{QString(AppUpdates::feedKey), "https://updates.example/feed"}})
                       .toJson());
    }
    UserDefaults defaults(defaultsPath);
    AppSettings settings(defaults, folder.path());
    const auto clock = std::make_shared<SystemWallClock>();
    PlanUsageWatch planUsage(defaults, clock);
    AppUpdates updates(
        AppUpdates::Setup{.defaults = defaults,
                          .build = {QStringLiteral("1.0"), QStringLiteral("0123456789ab"), folder.path()},
                          .clock = clock});
    const SettingsView::Models models{
        .settings = &settings, .planUsage = &planUsage, .appUpdates = &updates, .home = folder.path()};

    // Opening: the window with its first page against a tab widget of every page, in turns.
    std::vector<double> ours;
    std::vector<double> plain;
    int opened = 0;
    QSize size;
    for (int i = 0; i < runs; ++i) {
        {
            const auto start = std::chrono::steady_clock::now();
            auto* view = new SettingsView(models);
            bench::FirstPaint paint(view);
            paint.arm();
            view->show();
            bench::waitForPaint(paint);
            ours.push_back(bench::ms(paint.when() - start) / 1000.0);
            size = view->size();
            if (view->general() && view->general()->updateSettings()) ++opened;
            delete view;
            settle(20);
        }
        {
            const auto start = std::chrono::steady_clock::now();
            auto* tabs = new QTabWidget;
            tabs->addTab(new GeneralSettingsView(settings, planUsage, &updates), QStringLiteral("General"));
            tabs->addTab(new AgentSettingsView(settings, nullptr, nullptr, folder.path()),
                         QStringLiteral("Agents"));
            tabs->addTab(new PhoneSettingsView(settings, folder.path()), QStringLiteral("Claude App"));
            tabs->setFixedSize(size);
            bench::FirstPaint paint(tabs);
            paint.arm();
            tabs->show();
            bench::waitForPaint(paint);
            plain.push_back(bench::ms(paint.when() - start) / 1000.0);
            delete tabs;
            settle(20);
        }
    }
    bench::expectWork("opened windows", opened, runs, "windows");
    const double openMedian = bench::median(ours);
    const double plainMedian = bench::median(plain);
    std::printf("open to first frame: %.2f ms; tab widget of every page: %.2f ms\n", openMedian * 1e3,
                plainMedian * 1e3);
    const bool openMet =
        bench::figure("settings window / tab widget", openMedian / plainMedian, "", bench::atMost(1.1));

    // A switch to disk: click, then the file read back, against QSettings' setValue and sync.
    SettingsView view(models);
    view.show();
    settle(100);
    QCheckBox* fade = view.general()->fadeSwitch();
    QSettings ini(folder.filePath(QStringLiteral("plain.ini")), QSettings::IniFormat);
    std::vector<double> clicked;
    std::vector<double> written;
    int landed = 0;
    for (int i = 0; i < runs; ++i) {
        const bool next = !settings.fadesIdleOpenSessions();
        clicked.push_back(bench::seconds([&] {
            fade->click();
            defaults.flush();
            QFile file(defaultsPath);
            file.open(QIODevice::ReadOnly);
            if (QJsonDocument::fromJson(file.readAll())
                    .object()
                    .value(QStringLiteral("FadesIdleOpenSessions")) == QJsonValue(next))
                ++landed;
        }));
        written.push_back(bench::seconds([&] {
            ini.setValue(QStringLiteral("FadesIdleOpenSessions"), next);
            ini.sync();
        }));
    }
    bench::expectWork("switches on disk", landed, runs, "writes");
    const double clickMedian = bench::median(clicked);
    const double iniMedian = bench::median(written);
    std::printf("switch to disk: %.1f µs; QSettings setValue and sync: %.1f µs\n", clickMedian * 1e6,
                iniMedian * 1e6);
    const bool writeMet =
        bench::figure("switch to disk / QSettings", clickMedian / iniMedian, "", bench::atMost(1.5));
    std::fflush(stdout);
    std::system("uptime");
    QCoreApplication::exit(bench::goalStatus(openMet && writeMet));
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) runs = std::atoi(argv[1]);
    return bench::runOnDisplay(argc, argv, measure);
}
