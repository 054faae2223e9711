// The program's entry: the display rules, then the application with its windows and its guard on quitting.
#include "Corvane/Quitting/QuitGuard.h"
#include "Corvane/Quitting/QuitSignals.h"
#include "Corvane/Scenes/CorvaneApp.h"
#include "Corvane/Scenes/DisplayRules.h"
#include "Corvane/Scenes/LogRules.h"
#include "Corvane/Scenes/SessionBusRules.h"
#include "Corvane/Scenes/Shutdown.h"
#include "Corvane/Scenes/WindowContent.h"
#include "Corvane/Startup/StartupWarmup.h"
#include "CorvaneModel/Foundation/Log.h"
#include "CorvaneUI/AppServices/DisplayWake.h"
#include "CorvaneUI/AppServices/LaunchMetrics.h"
#include "CorvaneUI/AppServices/MainThreadWatchdog.h"
#include "CorvaneUI/Look/SymbolIcons.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv) {
    // The launch is measured from here, not from the start of a shell that execs the program.
    corvane::LaunchMetrics::markStart();
    corvane::LogRules::applyDefault();
    // A peer that goes away mid-write is an error to handle where it happens, not a reason to end.
    std::signal(SIGPIPE, SIG_IGN);
    if (const std::optional<int> status = corvane::DisplayRules::apply()) return *status;
    // Paths and texts that may identify the person are logged only when asked for.
    if (qEnvironmentVariableIntValue("CORVANE_PRIVATE_LOGGING") == 1) corvane::Log::setPrivateLogging(true);
    // Without a session bus, nothing waits for one (Qt's accessibility bridge would, for tens of seconds).
    const bool hasSessionBus = corvane::SessionBusRules::apply();
    // What the first window waits for, begun while the application connects to the display.
    corvane::StartupWarmup::beginBeforeApplication();

    QApplication application(argc, argv);
    corvane::DisplayRules::releaseProbe();
    corvane::SessionBusRules::settle();
    corvane::StartupWarmup::begin();
    QApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    // The launcher entry the desktop matches the windows to, and shows the waiting sessions' count on.
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    // A desktop without an icon theme (or whose theme lacks a name) still finds the installed one.
    corvane::SymbolIcons::useFallbackTheme();
    const corvane::MainThreadWatchdog watchdog;
    // Keys reach the views one thread wake sooner.
    const corvane::DisplayWake displayWake;
    int status = 0;
    {
        // The root views ask the program for the registry and the open-window action once it is made.
        corvane::CorvaneApp* program = nullptr;
        corvane::CorvaneApp app(
            corvane::Bootstrap::Surroundings{.watchesScreens = hasSessionBus,
                                             .version = QStringLiteral(CORVANE_VERSION),
                                             .revision =
                                                 QStringLiteral(CORVANE_REVISION).isEmpty()
                                                     ? std::nullopt
                                                     : std::optional(QStringLiteral(CORVANE_REVISION)),
                                             .sourceFolder = QStringLiteral(CORVANE_SOURCE_FOLDER),
                                             // The ssh other computers are reached through (the standard one
                                             // when unset): the walks of the built program give it their sshd's.
                                             .ssh = qEnvironmentVariable("CORVANE_SSH")},
            corvane::WindowContent::rootViews([&program] { return program; }));
        program = &app;
        corvane::QuitSignals signals(app.quitGuard());
        app.start();
        status = QApplication::exec();
    }
    // The tasks whose owners went were cancelled: let them see it and end before the program does.
    corvane::drainCancelledTasks();
    return status;
}
