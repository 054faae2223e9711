// Restarting a session held in a private tmux server, through a window's model and the real process manager.
// It prints:
// - restart(_:) from the call until the new execution's terminal view exists, against a bare stopAndWait
//   followed by a launch of the same agent through the runner, in the same run (goal: ratio at most 1.3,
//   medians of 10);
// - stopProcess(of:) of a session shown in three tabs with two shells beside it, from the call until its
//   tabs are gone, less a stopAndWait of the same agent alone, and from its agent's recorded end (goal: at
//   most 100 ms).
//
//   RestartBench [rounds]

#include "BenchCheck.h"
#include "BenchTiming.h"
#include "BenchTmux.h"
#include "BenchWindow.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemCommandRunner.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneCore/Store/SQLiteSessionStore.h"
#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Shells/SessionShells.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "CorvaneUI/Window/Model/RunningSessions.h"
#include "CorvaneUI/Window/Model/Tabs.h"
#include "CorvaneUI/Window/Model/WindowActions.h"
#include "CorvaneUI/Window/Model/WindowRecord.h"
#include "CorvaneUI/Window/Model/WindowShells.h"
#include "CorvaneUI/Window/WindowRegistry.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <signal.h>
#include <vector>

using namespace corvane;

namespace {

using Clock = std::chrono::steady_clock;

// Blocks the caller until the coroutine ends, by running events in a nested loop, and then hands
// back its value or throws its exception. This is how the straight-line code of the benchmark uses
// the runner's asynchronous calls.
template <class T>
T run(QCoro::Task<T> task) {
    // A void task has no value to keep, so a bool takes its place and lets one body serve both
    // cases.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    // The lambda captures nothing: its closure is gone once this statement ends, while the
    // coroutine may still be suspended. It works through its parameters, which refer to locals of
    // `run`, and the loop below keeps those alive until `done`.
    auto driver = [](QCoro::Task<T> task, auto& value, std::exception_ptr& error,
                     bool& done) -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value.emplace(co_await std::move(task));
            }
        } catch (...) {
            // An exception is kept rather than let out, so that `done` is still set and the loop
            // below ends.
            error = std::current_exception();
        }
        done = true;
    }(std::move(task), value, error, done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    // This comes before the value is read: after a failure `value` is empty.
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Runs the event loop until `done`, failing after 30 s.
void waitFor(const std::function<bool()>& done, const char* what) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!done()) {
        // The limit is checked between passes of the event loop, so a condition that already holds
        // returns without running any events.
        if (Clock::now() > deadline) throw std::runtime_error(std::string("gave up waiting for ") + what);
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 2);
    }
}

using bench::median;
using bench::since;

// Runs two measurements over one runner and one window model. The set-up order matters: the runner
// is given pointers to `processes` and `terminals`, and its survey reads `writing`, so these are
// declared earlier and destroyed later than the runner.
void benchmark(int rounds) {
    QTemporaryDir support;
    QTemporaryDir work;
    QTemporaryDir tmuxFolder(QStringLiteral("/tmp/cvbench-XXXXXX"));
    auto wall = std::make_shared<SystemWallClock>();
    auto commands = std::make_shared<SystemCommandRunner>(std::chrono::milliseconds(200));
    auto environment = std::make_shared<ShellEnvironment>(commands, QStringLiteral("/bin/sh"));
    std::optional<TmuxServer> server =
        TmuxServer(QStringLiteral("/usr/bin/tmux"), tmuxFolder.filePath(QStringLiteral("s")),
                   bench::writeTmuxConfiguration(tmuxFolder.path()), commands,
                   std::make_shared<SystemProcessInspector>());
    // Set for the whole process before any agent or shell is started, so that programs inheriting
    // this environment take the temporary folder as their home.
    qputenv("HOME", work.path().toUtf8());
    qputenv("SHELL", "/bin/sh");

    ProcessManager processes(wall, environment, CoreConfiguration::standard(support.path()), server);
    TerminalViewRegistry terminals(TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), *wall);
    // The agent stands in as a program that ends at its hang-up.
    SessionRunner::LauncherCalls calls;
    // What the agents write, as the survey reports it: the runner's periodic survey would otherwise
    // unlink the rows the stop must find.
    QHash<ExecutionID, QSet<LiveConversation>> writing;
    // The body never suspends, so `writing` is read during the call itself, and a change to it
    // shows in the next survey.
    calls.survey = [&writing]() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey{.own = writing}; };
    calls.threads = [](QList<SessionKey>) -> QCoro::Task<QHash<SessionKey, QString>> { co_return {}; };
    calls.reports =
        [](QList<SessionLauncher::ReportRequest>) -> QCoro::Task<QHash<ExecutionID, SessionReport>> {
        co_return {};
    };
    calls.availability = [](ProviderInstance) -> QCoro::Task<ProviderAvailability> {
        co_return ProviderAvailability::installed(QStringLiteral("/bin/sleep"), QStringLiteral("1.0"), {});
    };
    calls.forgetAvailability = [](ProviderInstance) {};
    // The process manager is used before the first suspension; after it the coroutine touches just
    // its own locals. The parameters are taken by value for the same reason.
    calls.startSession = [&processes](QString folder, ProviderInstance instance,
                                      CancellationToken) -> QCoro::Task<SessionLauncher::Launch> {
        // The session's key is derived from the execution's id, and the launch gets both, so the
        // runner can find the process under the key returned here.
        const ExecutionID id;
        const SessionKey session = SessionKey::launch(id);
        // The program would end by itself after 1000 s, far longer than a round is meant to take,
        // so an end seen during a measurement comes from the stop.
        auto launching = processes.launch(LaunchSpec{.executable = QStringLiteral("/bin/sleep"),
                                                     .arguments = {QStringLiteral("1000")},
                                                     .workingDirectory = folder},
                                          instance.provider, id, session);
        const Execution execution = co_await std::move(launching);
        co_return SessionLauncher::Launch{execution, session};
    };
    SessionRunner runner({.launcher = calls,
                          .processes = &processes,
                          .terminals = &terminals,
                          .inspector = std::make_shared<SystemProcessInspector>(),
                          .clock = wall});
    runner.start();

    auto database = run(CorvaneDatabase::inMemory());
    SQLiteSessionStore store(database, wall);
    bench::WindowServices shared;
    OpenSessions& open = shared.open;
    AppModel::Services services = shared.over(store, *wall);
    // The real runner has to be in the services before the model is built from them.
    services.runner = &runner;
    AppModel model(services);
    run(model.record().restore());

    const ProviderInstance claude = ProviderInstance::local(ProviderID::claudeCode);
    // Returns once the terminal view exists, not merely when the process has started. The bare
    // figure therefore ends at the same point as the restart it is compared with.
    const auto launch = [&]() -> SessionKey {
        const std::optional<SessionKey> key = run(runner.startSession(work.path(), claude, {}));
        if (!key) throw std::runtime_error("the agent did not start");
        waitFor([&] { return runner.hasTerminal(*key); }, "the terminal view");
        return *key;
    };
    // Builds a set of its own, so a caller can stop sessions while walking it, although each stop
    // changes the runner's entries.
    const auto liveKeys = [&] {
        QSet<SessionKey> keys;
        for (const SessionRunner::Running& entry : runner.running())
            if (entry.isLive()) keys.insert(entry.session);
        return keys;
    };

    std::vector<double> restarts;
    std::vector<double> bare;
    for (int round = 0; round < rounds; ++round) {
        // Through the window.
        const SessionKey held = launch();
        const SessionSummary tab = RunningSessions::summary(*runner.running(held));
        open.add(tab);
        model.tabs().open(tab, false);
        // The restarted session is recognised as a live key missing from this set. If the restart
        // kept its old key, the wait below would give up after 30 s.
        const QSet<SessionKey> before = liveKeys();
        auto start = Clock::now();
        model.actions().restart(tab);
        waitFor(
            [&] {
                for (const SessionKey& key : liveKeys())
                    if (!before.contains(key) && runner.hasTerminal(key)) return true;
                return false;
            },
            "the restarted terminal");
        restarts.push_back(since(start));
        // The figure is already taken. Waiting here keeps the tail of the restart out of the bare
        // measurement that follows.
        waitFor([&] { return model.actions().restarting().isEmpty(); }, "the restart's end");

        // The runner alone: stop, wait, launch.
        const SessionKey other = launch();
        // The clock starts after `other` is up, so its launch is not counted; the launch of
        // `again` is.
        start = Clock::now();
        if (!run(runner.stopAndWait(other))) throw std::runtime_error("the agent did not stop");
        const SessionKey again = launch();
        bare.push_back(since(start));

        // Two agents are normally left here, the restarted one and `again`. Ending them lets the
        // next round start with no live session.
        for (const SessionKey& key : liveKeys())
            run(runner.stopAndWait(key));
        QSet<SessionKey> all;
        for (const SessionSummary& entry : open.sessions())
            all.insert(entry.key());
        open.remove(all, false);
        (void)again;
    }
    bench::expectWork("restart until the new terminal", qsizetype(restarts.size()), rounds, "restarts");
    bench::expectWork("stopAndWait then launch, bare", qsizetype(bare.size()), rounds, "launches");
    const double restart = median(restarts);
    const double stopLaunch = median(bare);
    std::printf("restart until the new terminal:     %8.1f ms (median of %d)\n", restart * 1000, rounds);
    std::printf("stopAndWait then launch, bare:      %8.1f ms\n", stopLaunch * 1000);
    // The ratio is printed but not compared with its goal here: 130 ms against 100 ms gives 1.30,
    // and a higher figure leaves the exit status as it is.
    std::printf("ratio:                              %8.2f (goal: at most 1.3)\n", restart / stopLaunch);

    // A session in three tabs (its own and two rows its process writes) with two shells beside it.
    // Two figures: less a separate stopAndWait of a lone agent (as noisy as two launches on a loaded
    // machine), and from the moment the runner recorded the agent's own end (what the stop adds to it).
    std::vector<double> overheads;
    std::vector<double> afterEnd;
    for (int round = 0; round < rounds; ++round) {
        const SessionKey held = launch();
        // A copy of the runner's entry, which takes effect once it is recorded again below.
        SessionRunner::Running entry = *runner.running(held);
        // The round number keeps the names apart: round 3 uses row-a-3 and row-b-3, so no row of
        // an earlier round is met again.
        const QStringList ids{QStringLiteral("row-a-%1").arg(round), QStringLiteral("row-b-%1").arg(round)};
        for (const QString& id : ids)
            entry.writing.insert(LiveConversation{claude, ProviderSessionID(id), std::nullopt});
        // The survey's answer and the runner's entry are changed together, with no events run in
        // between, so a survey cannot see one without the other.
        writing.insert(entry.id(), entry.writing);
        runner.record(entry, entry.session);
        QList<SessionSummary> tabs{RunningSessions::summary(entry)};
        for (const QString& id : ids)
            tabs.append(
                SessionSummary({.key = SessionKey::session(ProviderID::claudeCode, ProviderSessionID(id)),
                                .displayName = id,
                                .workingDirectory = work.path()}));
        for (const SessionSummary& each : tabs)
            open.add(each);
        // newShell() is given no session, so the held session's tab is opened first; the wait
        // below then counts the two shells under `held`.
        model.tabs().open(tabs.first(), false);
        model.windowShells().newShell();
        model.windowShells().newShell();
        waitFor([&] { return runner.shells().shells(held).size() == 2; }, "two shells");

        // Holds the first change at which the entry is gone or no longer live; later changes leave
        // it alone.
        std::optional<Clock::time_point> agentEnded;
        const QMetaObject::Connection watching =
            QObject::connect(&runner, &SessionRunner::runningChanged, [&] {
                const std::optional<SessionRunner::Running> now = runner.running(held);
                if (!agentEnded && (!now || !now->isLive())) agentEnded = Clock::now();
            });
        auto start = Clock::now();
        model.actions().stopProcess(tabs.first());
        waitFor(
            [&] {
                return std::none_of(tabs.cbegin(), tabs.cend(),
                                    [&](const SessionSummary& each) { return open.contains(each.key()); });
            },
            "the tabs to go");
        const double stopping = since(start);
        // The slot refers to locals of this round, so it must not outlive them.
        QObject::disconnect(watching);
        if (std::getenv("RESTART_BENCH_TRACE") && agentEnded)
            std::fprintf(stderr, "round %d: agent ended after %.1f ms, tabs gone after %.1f ms\n", round,
                         std::chrono::duration<double>(*agentEnded - start).count() * 1000, stopping * 1000);
        // If the agent ends after 40 ms and the tabs are gone after 55 ms, this sample is about 15
        // ms.
        if (agentEnded) afterEnd.push_back(std::chrono::duration<double>(Clock::now() - *agentEnded).count());
        writing.remove(entry.id());

        const SessionKey alone = launch();
        start = Clock::now();
        if (!run(runner.stopAndWait(alone))) throw std::runtime_error("the agent did not stop");
        // May be negative: a stop of 50 ms less a lone one of 60 ms gives -10 ms, which goes into
        // the median as it is.
        overheads.push_back(stopping - since(start));
        // Keeps this round's shells from still closing during the next one.
        waitFor([&] { return runner.shells().shells(held).isEmpty(); }, "the shells to end");
    }
    std::printf(
        "stop of a session with 3 tabs and 2 shells, less a lone stopAndWait: %8.1f ms (goal: at most 100)\n",
        median(overheads) * 1000);
    // A round whose agent's end was never recorded leaves this figure with fewer samples than it asked for.
    bench::expectWork("the same stop, from its agent's recorded end", qsizetype(afterEnd.size()), rounds,
                      "ends recorded");
    if (!afterEnd.empty())
        std::printf(
            "the same stop, from its agent's recorded end:                   %8.1f ms (goal: at most 100)\n",
            median(afterEnd) * 1000);

    for (const SessionKey& key : liveKeys())
        run(runner.stopAndWait(key));
    // The runner is needed for the stops above, and the server holds the agents, so the server
    // goes last, while its folder still exists.
    runner.stop();
    run(server->endIfAnswering(std::chrono::seconds(2)));
}

} // namespace

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    int status = 0;
    // The work starts from inside the event loop because QCoreApplication::exit() has no effect
    // before exec() runs. Exceptions are caught here since they must not pass through Qt's event
    // handling.
    QTimer::singleShot(0, [&] {
        try {
            benchmark(rounds);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            status = 2;
        }
        // Combines the failure above, if there was one, with the outcome of the work checks made
        // along the way.
        status = bench::workStatus(status);
        QCoreApplication::exit(status);
    });
    app.exec();
    return status;
}
