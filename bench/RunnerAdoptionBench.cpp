// A fresh session runner taking in 100 sessions left in a private tmux server (recording them, their
// terminal views and its one survey) against the process manager's adoption alone over the same server,
// in the same run. Prints both times and their ratio (goal: at most 2).

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchTmux.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <signal.h>

using namespace corvane;

namespace {

constexpr int sessionCount = 100;
constexpr int rounds = 3;

using bench::runEvents;
using Setup = bench::TmuxSetup;

// The launcher's calls answer at once: the runner's own work is what is measured.
SessionRunner::LauncherCalls answeringAtOnce() {
    SessionRunner::LauncherCalls calls;
    calls.survey = []() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey{}; };
    calls.threads = [](QList<SessionKey>) -> QCoro::Task<QHash<SessionKey, QString>> { co_return {}; };
    calls.reports =
        [](QList<SessionLauncher::ReportRequest>) -> QCoro::Task<QHash<ExecutionID, SessionReport>> {
        co_return {};
    };
    return calls;
}

double timeManager(Setup& setup) {
    auto manager = setup.manager();
    const auto start = std::chrono::steady_clock::now();
    const HostedSurvey survey = bench::await(manager->adoptHostedSessions(true));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    bench::expectWork("the process manager adopting", survey.adopted.size(), sessionCount, "sessions adopted");
    manager.reset();
    runEvents(300); // the viewers go
    return elapsed.count();
}

double timeRunner(Setup& setup) {
    auto manager = setup.manager();
    TerminalViewRegistry terminals(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(),
                                   *setup.clock);
    double seconds = 0;
    {
        SessionRunner runner({.launcher = answeringAtOnce(),
                              .processes = manager.get(),
                              .terminals = &terminals,
                              .inspector = std::make_shared<SystemProcessInspector>(),
                              .clock = setup.clock});
        const auto start = std::chrono::steady_clock::now();
        const HostedSurvey survey = bench::await(runner.adoptHostedSessions());
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        bench::expectWork("the runner taking in", survey.adopted.size(), sessionCount, "sessions adopted");
        bench::expectWork("the runner taking in", runner.running().size(), sessionCount, "sessions running");
        seconds = elapsed.count();
    }
    manager.reset();
    runEvents(300);
    return seconds;
}

// The figures are taken with the server up; it ends with `setup`, before the run does.
void measure() {
    Setup setup;
    {
        auto first = setup.manager();
        for (int i = 0; i < sessionCount; ++i) {
            const ExecutionID id;
            setup.launchSleeper(*first, ProviderID::claudeCode, id, SessionKey::launch(id));
        }
    }
    runEvents(500);
    double manager = 1e100;
    double runner = 1e100;
    // Alternated, so that both meet the server in the same state.
    for (int round = 0; round < rounds; ++round) {
        manager = std::min(manager, timeManager(setup));
        runner = std::min(runner, timeRunner(setup));
    }
    std::printf("the runner taking in %d held sessions:     %8.1f ms\n", sessionCount, runner * 1000);
    std::printf("the process manager adopting them alone:   %8.1f ms\n", manager * 1000);
    bench::figure("the runner against the process manager alone", runner / manager, "", bench::atMost(2));
}

void benchmark() {
    measure();
    QCoreApplication::exit(bench::workStatus());
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    return bench::runOnLoop(app, benchmark);
}
