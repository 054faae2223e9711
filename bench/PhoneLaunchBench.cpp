// The phone console following launches that never come up, over a session runner and a private tmux
// server. First, 50 launches each followed later for 599 checks on a virtual clock moved a second at a
// time, against the same `sessionLaunchedAs` and `screen` calls made by a plain loop, alternated in
// chunks in one run: main-thread CPU time per check and their ratio (goal: at most 1.5). Then 20 starts
// followed together through their reply windows on the real clock: the main thread's longest stall against
// that of the same event loop left idle for as long (goal: at most 16 ms more).

#include "BenchAwait.h"
#include "BenchCheck.h"
#include "BenchStallWatch.h"
#include "BenchTmux.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Platform/SystemProcessInspector.h"
#include "CorvaneCore/ProjectFiles/LocalSubfolders.h"
#include "CorvaneCore/Processes/ProcessManager.h"
#include "CorvaneUI/PhoneConsole/PhoneConsole.h"
#include "CorvaneUI/Runner/SessionRunner.h"
#include "CorvaneUI/Terminal/TerminalViewRegistry.h"
#include "tests/support/ForwardingConsoleSessions.h"

#include <QApplication>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>
#include <signal.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

constexpr int followedCount = 50;
constexpr int checks = 599; // the 600th would give the launches up
// The 598 measured checks run as five chunks of 100 and a last one of 98, so a slow spell of the
// machine falls on both sides of the comparison.
constexpr int chunk = 100;
constexpr int windowCount = 20;

using bench::runEvents;
using Setup = bench::TmuxSetup;

// CPU time of the calling thread alone, in seconds. Time asleep in the event loop and work done by
// other threads or by the tmux server are left out, so waiting for a screen costs nothing here.
double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The runner as the console's port, counting the screen reads under way and those made.
class CountingSessions final : public test::ForwardingConsoleSessions {
public:
    explicit CountingSessions(SessionRunner& runner)
        : ForwardingConsoleSessions(runner) {}

    int reads = 0;
    // Shared ownership lets a holder keep the count alive past this object.
    std::shared_ptr<int> pending = std::make_shared<int>(0);

    QCoro::Task<std::optional<QString>> screen(SessionKey key) override {
        // The method is no coroutine itself, so the read is tallied on the call, before its task
        // has finished or been awaited.
        ++reads;
        return counted(m_inner.screen(std::move(key)), pending);
    }
};

// Turns the event loop until no screen read is under way.
void settle(const CountingSessions& sessions) {
    // The count is tested before waiting: with no read under way, nothing need arrive to wake the
    // loop, and the call could block.
    while (*sessions.pending > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Starts that never come up: a pane that shows nothing and sleeps. The survey answers at once, empty.
SessionRunner::LauncherCalls launching(ProcessManager& manager, const QString& folder) {
    SessionRunner::LauncherCalls calls;
    calls.survey = []() -> QCoro::Task<LiveSurvey> { co_return LiveSurvey{}; };
    calls.threads = [](QList<SessionKey>) -> QCoro::Task<QHash<SessionKey, QString>> { co_return {}; };
    calls.reports =
        [](QList<SessionLauncher::ReportRequest>) -> QCoro::Task<QHash<ExecutionID, SessionReport>> {
        co_return {};
    };
    // `manager` is captured by reference and has to outlive the returned calls. The captures live
    // in the closure and not in the coroutine, and they are last used before the `co_await`; after
    // it only locals are read.
    calls.startSession = [&manager, folder](QString, ProviderInstance instance,
                                            CancellationToken) -> QCoro::Task<SessionLauncher::Launch> {
        // The id is made here so that the session key can be derived from it before the launch;
        // the same key goes to the manager and back to the caller.
        const ExecutionID id;
        const SessionKey session = SessionKey::launch(id);
        auto starting = manager.launch(LaunchSpec{.executable = QStringLiteral("/bin/sleep"),
                                                  .arguments = {QStringLiteral("1000")},
                                                  .workingDirectory = folder},
                                       instance.provider, id, session);
        const Execution execution = co_await std::move(starting);
        co_return SessionLauncher::Launch{execution, session};
    };
    return calls;
}

// Everything one measurement needs, wired in layers: the console asks the counting sessions, which
// forward to the runner, which works over the manager. The clock passed in drives both the runner
// and the console, so a virtual one moves them together.
struct World {
    explicit World(std::shared_ptr<WallClock> clock)
        : clock(std::move(clock)) {
        // `this->clock` is needed below: the parameter of the same name hides the member and was
        // already moved from in the initializer list.
        runner = std::make_unique<SessionRunner>(
            SessionRunner::Services{.launcher = launching(*manager, setup.support.path()),
                                    .processes = manager.get(),
                                    .terminals = &terminals,
                                    .inspector = std::make_shared<SystemProcessInspector>(),
                                    .clock = this->clock});
        sessions = std::make_unique<CountingSessions>(*runner);
        console = std::make_unique<PhoneConsole>(PhoneConsole::Services{.sessions = sessions.get(),
                                                                        .folder = setup.support.path(),
                                                                        .home = QDir::homePath(),
                                                                        .localFolders = &folders,
                                                                        .ticks = false,
                                                                        .clock = this->clock});
    }
    // Users go before what they point to: console, sessions, runner, manager. The 300 ms of events
    // then let leftover work run while the terminals, the folders and the setup still exist, as
    // members are destroyed only after this body.
    ~World() {
        console.reset();
        sessions.reset();
        runner.reset();
        manager.reset();
        runEvents(300);
    }

    // Declared first because the initializers of `manager` and `terminals` read it; it is
    // therefore also destroyed last.
    Setup setup;
    std::shared_ptr<WallClock> clock;
    std::unique_ptr<ProcessManager> manager = setup.manager();
    TerminalViewRegistry terminals{TerminalViewRegistry::Renderer::raster, QApplication::clipboard(), *setup.clock};
    LocalSubfolders folders{2s};
    std::unique_ptr<SessionRunner> runner;
    std::unique_ptr<CountingSessions> sessions;
    std::unique_ptr<PhoneConsole> console;
};

// Adds up the CPU time of both sides over alternating chunks, then divides each by the same number
// of checks. The tallies of reads and sessions show that both sides did equal work, without which
// the ratio would mean nothing.
void measureFollowers() {
    const auto clock = std::make_shared<VirtualClock>(Date(1000));
    World world(clock);
    QList<SessionKey> keys;
    for (int i = 0; i < followedCount; ++i) {
        const auto outcome = bench::await(world.sessions->startReporting(
            world.setup.support.path(), ProviderInstance::local(ProviderID::claudeCode), {}));
        // A start with any other outcome adds no key, so it shows as a shortfall in the count of
        // launches below.
        if (const auto* launched = std::get_if<ConsoleStartOutcome::Launched>(&outcome.value))
            keys.append(launched->session);
    }
    bench::expectWork("main-thread time per follower check", keys.size(), followedCount, "launches started");
    for (const SessionKey& key : keys)
        world.console->followLater(PhoneConsole::PhoneLaunch{.key = key, .folder = "app", .folderForLog = "app"});
    // The followers' first sleep.
    clock->advance(1s);
    settle(*world.sessions);

    double followed = 0;
    double plain = 0;
    int followerReads = 0;
    int plainReads = 0;
    int plainFound = 0;
    // Starts at 1 because one second has already passed outside the timing; 598 remain.
    for (int done = 1; done < checks;) {
        const int steps = std::min(chunk, checks - done);
        // The followers: one check each per second of the clock.
        const int readsBefore = world.sessions->reads;
        double start = threadSeconds();
        for (int step = 0; step < steps; ++step) {
            clock->advance(1s);
            // Settling inside the timed span charges the followers for finishing their reads, and
            // lets one second's reads end before the next second begins.
            settle(*world.sessions);
        }
        followed += threadSeconds() - start;
        followerReads += world.sessions->reads - readsBefore;

        // The same calls, in a plain loop.
        const int plainBefore = world.sessions->reads;
        start = threadSeconds();
        for (int step = 0; step < steps; ++step) {
            bool ended = false;
            // Nothing is captured: the coroutine gets references to variables that outlive it,
            // since the loop below does not go on until `finished` is set.
            auto round = [](CountingSessions& sessions, const QList<SessionKey>& keys, int& found,
                            bool& finished) -> QCoro::Task<void> {
                std::vector<QCoro::Task<std::optional<QString>>> reading;
                // Every read is asked for before the first is awaited, so the 50 are under way
                // together, as the followers' are.
                for (const SessionKey& key : keys) {
                    if (sessions.sessionLaunchedAs(key)) ++found;
                    reading.push_back(sessions.screen(key));
                }
                for (auto& read : reading)
                    co_await std::move(read);
                finished = true;
            }(*world.sessions, keys, plainFound, ended);
            while (!ended)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        plain += threadSeconds() - start;
        // Both sides share one read counter, so each takes the difference over its own span.
        plainReads += world.sessions->reads - plainBefore;
        done += steps;
    }
    // The first check came with the first second.
    const int asked = followedCount * (checks - 1);
    // 50 launches times 598 checks make 29,900. Followers that skipped reads would otherwise look
    // cheap.
    bench::expectWork("main-thread time per follower check", followerReads, asked, "follower checks");
    bench::expectWork("main-thread time per follower check", plainReads, asked, "plain reads");
    bench::expectWork("main-thread time per follower check", plainFound, asked, "sessions found");
    // After 599 checks, one short of giving up, all 50 should still be followed.
    bench::expectWork("main-thread time per follower check", int(world.console->followerCount()), followedCount,
                      "launches still followed");
    world.console->letGoOfLaunches();

    // For example, 1.495 s over 29,900 checks prints as 50.0 µs.
    std::printf("a follower's check:          %8.1f µs of main-thread time\n", followed / asked * 1e6);
    std::printf("the same calls in a loop:    %8.1f µs of main-thread time\n", plain / asked * 1e6);
    bench::figure("main-thread time per follower check against the plain calls", followed / plain, "",
                  bench::atMost(1.5));
}

void measureReplyWindows() {
    World world(std::make_shared<SystemWallClock>());
    int answered = 0;
    int startingReplies = 0;
    // The folders are made before the watch starts, so creating them is no part of the stall.
    for (int i = 0; i < windowCount; ++i)
        QDir(world.setup.support.path()).mkpath(QStringLiteral("start-%1").arg(i));
    bench::StallWatch watch;
    watch.start();
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < windowCount; ++i) {
        const ProjectKey folder(std::nullopt,
                                QDir(world.setup.support.path()).filePath(QStringLiteral("start-%1").arg(i)));
        // Each call runs to its first suspension and returns, so the 20 windows overlap. The key
        // is taken by value because `folder` ends with each turn of the loop; the references stay
        // good because the wait below lasts until all have answered.
        [](PhoneConsole& console, ProjectKey key, int& count, int& starting) -> QCoro::Task<void> {
            const QString reply = co_await console.start(key, std::nullopt, std::nullopt);
            ++count;
            // A start answered in other words still counts as answered, so the wait ends, but it
            // is missing from the work check.
            if (reply.startsWith(QStringLiteral("Starting"))) ++starting;
        }(*world.console, folder, answered, startingReplies);
    }
    while (answered < windowCount)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const auto busy = watch.stop();
    const auto took = std::chrono::steady_clock::now() - began;
    bench::expectWork("the longest stall while reply windows run", startingReplies, windowCount,
                      "starts followed to the window's end");
    // The launches are let go before the idle run, which is meant to measure the event loop
    // without them.
    world.console->letGoOfLaunches();

    watch.start();
    // Idles for as long as the busy run took, since a longer watch has more chances to catch a
    // long stall.
    runEvents(int(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    const auto idle = watch.stop();
    const double busyMs = std::chrono::duration<double, std::milli>(busy).count();
    const double idleMs = std::chrono::duration<double, std::milli>(idle).count();
    std::printf("the longest stall, %d reply windows:   %8.2f ms over %.1f s\n", windowCount, busyMs,
                std::chrono::duration<double>(took).count());
    std::printf("the longest stall, idle as long:       %8.2f ms\n", idleMs);
    // Stalls of 12 ms busy and 3 ms idle give 9 ms; the figure is negative when the idle run had
    // the longer one.
    bench::figure("the longest stall while reply windows run, beyond idle", busyMs - idleMs, "ms", bench::atMost(16));
}

void benchmark() {
    measureFollowers();
    measureReplyWindows();
    QCoreApplication::exit(bench::workStatus());
}

} // namespace

int main(int argc, char** argv) {
    // Set before the application is constructed, which is when Qt picks its platform plugin; no
    // display is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::signal(SIGPIPE, SIG_IGN);
    return bench::runOnLoop(app, benchmark);
}
