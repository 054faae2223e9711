/*
 * Stops real programs, held in tmux, started directly or run outside the manager, and checks the
 * hang-up, the escalation after a grace, the kill, the proof that a pid is still the right
 * process, and what remains after a discard or after the manager is destroyed. Two kinds of time
 * are mixed: graces and waits run on a virtual clock that the tests move by hand, while signals
 * and program starts take real time. A test whose program ignores the hang-up therefore first
 * waits for the trap to be set, then stops it, and moves the clock where a grace or wait has to
 * pass.
 */
#include "LaunchTestSupport.h"
#include "support/LogCapture.h"

#include "CorvaneCore/Processes/CodexService.h"
#include "CorvaneCore/Processes/TmuxHeldSessions.h"

#include <QProcess>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane::test::launching {
namespace {

// Both questions are needed: a zombie still shows its start ticks, so these alone would count a
// program that has ended but is not yet collected as running.
bool isRunning(qint32 pid) {
    SystemProcessInspector inspector;
    return inspector.startTicks(pid).has_value() && !ProcessExitWatch::hasEnded(pid);
}

// Waits until the agent of `id` ignores SIGHUP.
bool hangUpIgnored(const ProcessManager& manager, const ExecutionID& id) {
    // An execution that is unknown or has no pid yet counts as not ready, and the polling goes on.
    return runUntil([&] {
        const auto execution = manager.execution(id);
        return execution && execution->pid && ignoresSignal(execution->pid->number(), SIGHUP);
    });
}

// Lets a signal sent a moment ago take effect.
void settle(std::chrono::milliseconds wait = std::chrono::milliseconds(300)) {
    // The event loop keeps running during the wait, so timers and process notifications are still
    // delivered. This is real time: the virtual clock does not move.
    QEventLoop loop;
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    loop.exec();
}

// The grace is 5 seconds for both roles, and the role picks the signal that follows: SIGTERM for
// an agent, SIGKILL for a shell. Whether the session is held or direct makes no difference.
TEST_F(Launching, HangUpEscalatesAfterTheGraceByRole) {
    struct Case {
        const char* name;
        bool held;
        ExecutionRole role;
        ExitStatus expected;
    };
    const QList<Case> cases{
        {"direct agent", false, ExecutionRole::agent, ExitStatus::signalled(SIGTERM)},
        {"direct shell", false, ExecutionRole::shell, ExitStatus::signalled(SIGKILL)},
        {"held agent", true, ExecutionRole::agent, ExitStatus::signalled(SIGTERM)},
        {"held shell", true, ExecutionRole::shell, ExitStatus::signalled(SIGKILL)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shell command is the test script too, since a shell launch takes no steps of its
        // own; this is how the shell cases come to ignore the hang-up.
        makeManager(c.held, QStringList{agentScript(), QStringLiteral("ignore-hup"), QStringLiteral("wait")});
        const ExecutionID id;
        if (c.role == ExecutionRole::shell)
            runTask(manager->launchShell(work.path(), std::nullopt, ProviderID::codex, id));
        else
            runTask(manager->launch(agent({QStringLiteral("ignore-hup"), QStringLiteral("wait")}),
                                    ProviderID::codex, id, std::nullopt));
        ASSERT_TRUE(hangUpIgnored(*manager, id));
        runTask(manager->stop(id, StopMode::hangUp));
        settle();
        clock->advance(std::chrono::milliseconds(4900));
        // Real time for an escalation that fired too early to show itself before the check below.
        settle();
        EXPECT_TRUE(manager->execution(id)->isLive()) << "it ignored the hang-up; the grace is not over";
        // 4900 + 100 = 5000 milliseconds, just the length of the grace.
        clock->advance(std::chrono::milliseconds(100));
        EXPECT_EQ(waitForEnd(id), c.expected);
        manager.reset();
    }
}

// Whether `pid` is blocked opening a file (its line editor's start file, here a FIFO no one writes yet) with
// its hang-up handler in place.
bool waitsInOpenWithItsHandler(qint32 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
    // A process that has gone has no such files; the answer is then false and the caller asks
    // again.
    if (!status.open(QIODevice::ReadOnly) || !syscall.open(QIODevice::ReadOnly)) return false;
    bool catches = false;
    // SigCgt is a hexadecimal mask of the caught signals in which signal n has bit n - 1. SIGHUP
    // is 1, so its bit is the lowest, and a mask ending in 1 has it while one ending in 2 does
    // not. The 7 skips the label itself.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:")) catches = (line.mid(7).trimmed().toULongLong(nullptr, 16) & 1) != 0;
    // For a blocked process the syscall file starts with the number of the call. The space after
    // it keeps a longer number with the same first digits from matching.
    return catches && syscall.readAll().startsWith(QByteArray::number(SYS_openat) + ' ');
}

// bash only notes a hang-up that comes while it sets up its line editor, and would sit at its prompt
// until the escalation; hung up again there, it ends. No escalation runs: the clock stays.
TEST_F(Launching, AShellHungUpWhileItStartsEndsAtItsPrompt) {
    const QString editorStart = scratch.filePath(QStringLiteral("inputrc"));
    // Opening a FIFO for reading blocks until a writer opens it, which holds bash at a known point
    // of its start for as long as the test needs.
    ASSERT_EQ(::mkfifo(QFile::encodeName(editorStart).constData(), 0600), 0);
    // env passes the two variables in because the shell launch has no parameter for them. The
    // options keep the user's and the system's start files from changing how the shell behaves.
    const QStringList bash{QStringLiteral("/usr/bin/env"), QStringLiteral("INPUTRC=") + editorStart,
                           QStringLiteral("HOME=") + scratch.path(), QStringLiteral("/bin/bash"),
                           QStringLiteral("--noprofile"), QStringLiteral("--norc"), QStringLiteral("-i")};
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held" : "direct");
        makeManager(held, bash);
        const ExecutionID id;
        runTask(manager->launchShell(work.path(), std::nullopt, ProviderID::codex, id));
        const qint32 pid = manager->execution(id)->pid->number();
        // The handler must be in place as well: without it the hang-up would end bash at once and
        // the case of a hang-up that is merely noted would not arise.
        ASSERT_TRUE(runUntil([&] { return waitsInOpenWithItsHandler(pid); }, std::chrono::seconds(20)));
        runTask(manager->stop(id, StopMode::hangUp));
        // The start file opens empty and the shell goes on to its prompt.
        const int writer = ::open(QFile::encodeName(editorStart).constData(), O_WRONLY | O_NONBLOCK);
        // With O_NONBLOCK the open fails instead of blocking when no reader is there, so the test
        // cannot hang here. Closing without writing gives the shell an end of file, which reads as
        // an empty start file.
        if (writer >= 0) ::close(writer);
        EXPECT_EQ(waitForEnd(id), ExitStatus::signalled(SIGHUP));
        manager.reset();
    }
}

// The grace counts from the latest hang-up. They come at 0 and 3 seconds, so at 6 the first grace
// would be over but the agent still lives, and at 3 + 5 = 8 the SIGTERM comes.
TEST_F(Launching, ASecondHangUpRestartsTheGraceAndAKillCancelsIt) {
    makeManager(false);
    const ExecutionID id;
    runTask(manager->launch(agent({QStringLiteral("ignore-hup"), QStringLiteral("wait")}), ProviderID::codex,
                            id, std::nullopt));
    ASSERT_TRUE(hangUpIgnored(*manager, id));
    runTask(manager->stop(id, StopMode::hangUp));
    clock->advance(std::chrono::seconds(3));
    runTask(manager->stop(id, StopMode::hangUp));
    // The second hang-up replaced the sleeping escalation; if it had added one, the first would
    // fire at 5 seconds.
    EXPECT_EQ(clock->sleeperCount(), 1) << "one pending escalation";
    clock->advance(std::chrono::seconds(3));
    settle();
    EXPECT_TRUE(manager->execution(id)->isLive());
    clock->advance(std::chrono::seconds(2));
    EXPECT_EQ(waitForEnd(id), ExitStatus::signalled(SIGTERM));

    const ExecutionID killed;
    runTask(manager->launch(agent({QStringLiteral("ignore-hup"), QStringLiteral("wait")}), ProviderID::codex,
                            killed, std::nullopt));
    ASSERT_TRUE(hangUpIgnored(*manager, killed));
    runTask(manager->stop(killed, StopMode::hangUp));
    runTask(manager->stop(killed, StopMode::kill));
    // Checked before the end is awaited, so it is the kill itself that removed the sleeper and not
    // the end of the program.
    EXPECT_EQ(clock->sleeperCount(), 0) << "the kill cancelled the escalation";
    EXPECT_EQ(waitForEnd(killed), ExitStatus::signalled(SIGKILL));

    // A program that ends on the hang-up is not escalated; stopping it again does nothing.
    const ExecutionID obeys;
    runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, obeys, std::nullopt));
    runTask(manager->stop(obeys, StopMode::hangUp));
    EXPECT_EQ(waitForEnd(obeys), ExitStatus::signalled(SIGHUP));
    EXPECT_EQ(clock->sleeperCount(), 0);
    runTask(manager->stop(obeys, StopMode::kill));
    // An id the manager has never seen is accepted too and nothing happens.
    runTask(manager->stop(ExecutionID(), StopMode::kill));
}

// A pid that no longer names the launched process gets no signal: the exit watch's pidfd proves it where there is
// one (a pidfd of a process that has ended and been collected), the start ticks where there is none.
TEST_F(Launching, AHeldPidThatIsNoLongerTheLaunchedProcessIsNotSignalled) {
    makeManager();
    const ExecutionID id;
    const Execution execution =
        runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, id, std::nullopt));
    auto& hosted = *manager->entries().at(id).hosted;
    ASSERT_TRUE(hosted.processStartTicks) << "noted at launch";
    // Kept so that the true value can be put back for the final kill.
    const quint64 ticks = *hosted.processStartTicks;
    for (const bool throughPidfd : {true, false}) {
        SCOPED_TRACE(throughPidfd ? "through the pidfd" : "by the start ticks");
        // The watch now follows a process that has ended: the launched one as far as the manager can tell.
        const pid_t gone = ::fork();
        // The forked child does nothing but wait for its SIGKILL. _exit would leave without
        // running the exit handlers it shares with the test process.
        if (gone == 0) {
            ::pause();
            ::_exit(0);
        }
        // The watch has to be made while the child lives: a pidfd is opened by pid and then stays
        // bound to that process, even after it has been collected below.
        auto* watch = new ProcessExitWatch(gone, [] {}, nullptr,
                                           throughPidfd ? ProcessExitWatch::Method::pidfd
                                                        : ProcessExitWatch::Method::polling);
        ::kill(gone, SIGKILL);
        ::waitpid(gone, nullptr, 0);
        // The entry owns the watch from here on, and the one it held before is deleted.
        hosted.exitWatch.reset(watch);
        // One proof is tested at a time. In the pidfd round the ticks are right, so the watch
        // alone can tell that the process is gone; in the other round the ticks are one too high
        // and give it away.
        hosted.processStartTicks = throughPidfd ? ticks : ticks + 1;
        LogCapture log;
        for (const StopMode mode : {StopMode::hangUp, StopMode::kill}) {
            runTask(manager->stop(id, mode));
            settle();
            EXPECT_TRUE(isRunning(execution.pid->number()));
            EXPECT_FALSE(manager->entries().at(id).escalation) << "nothing to escalate";
        }
        const QStringList said = log.take(QtInfoMsg);
        // Two messages, one for the hang-up and one for the kill.
        EXPECT_EQ(said.filter(QStringLiteral("had already ended")).size(), 2) << said.join(u'\n').toStdString();
        EXPECT_TRUE(said.filter(QStringLiteral("hung up")).isEmpty()) << "no signal was sent";
    }
    manager->entries().at(id).hosted->exitWatch.reset();
    // With the watch gone and the true ticks back, the pid is again proved to be the launched
    // agent, so this kill does reach it.
    manager->entries().at(id).hosted->processStartTicks = ticks;
    runTask(manager->stop(id, StopMode::kill));
    EXPECT_TRUE(runUntil([&] { return processHasEnded(execution.pid->number()); }));
}

// The system's process table, except for the start time of one process, which is moved by `skew` seconds.
class SkewedInspector final : public ProcessInspecting {
public:
    // A positive skew makes processes look as if they had started later than they did, which
    // stands for a recorded start that is off by that much.
    explicit SkewedInspector(double skew)
        : m_skew(skew) {}
    QList<RunningProcess> processes(const QSet<QString>& named) const override {
        return m_real.processes(named);
    }
    QStringList openFiles(qint32 pid, bool all) const override { return m_real.openFiles(pid, all); }
    QList<qint32> descendantsOfAny(const QSet<qint32>& pids) const override {
        return m_real.descendantsOfAny(pids);
    }
    std::optional<Date> startTime(qint32 pid) const override {
        const auto start = m_real.startTime(pid);
        // A missing start time stays missing whatever the skew, so a process that has ended still
        // looks ended.
        return start ? std::optional(start->addingSeconds(m_skew)) : std::nullopt;
    }
    std::optional<QStringList> arguments(qint32 pid) const override { return m_real.arguments(pid); }

private:
    SystemProcessInspector m_real;
    double m_skew;
};

// stopExternal signals a local process whose start lies within the tolerance, here 2 seconds, of
// the one recorded, and answers true if it ends within the wait. A start too far off, Codex's
// shared service and a pid on another machine all give false.
TEST_F(Launching, StoppingAnOutsideProcessAfterProvingIt) {
    makeManager(false);
    SystemProcessInspector system;
    struct Running {
        QProcess process;
        qint32 pid = 0;
        Date start;
    };
    const auto startOutside = [&](QStringList steps, const QString& program = agentScript()) {
        auto running = std::make_unique<Running>();
        running->process.start(program, steps);
        running->process.waitForStarted();
        running->pid = qint32(running->process.processId());
        running->start = *system.startTime(running->pid);
        return running;
    };
    // The recorded start is the true one, and the inspector shows it moved by the skew, so the
    // skew is the difference that the tolerance is held against.
    const auto stopping = [&](const Running& running, double skew) {
        return manager->stopExternal(ProcessRef::local(running.pid), running.start,
                                     std::make_shared<SkewedInspector>(skew), 2.0);
    };
    const auto waitFor = [&](QCoro::Task<bool> task) {
        // The 5-second wait runs on the virtual clock, in its 100-millisecond polls.
        auto outcome = std::make_shared<std::optional<bool>>();
        // The lambda captures nothing and takes both values as parameters: parameters are kept in
        // the coroutine's frame, while captures would go with the temporary lambda at the end of
        // this statement.
        auto driver = [](QCoro::Task<bool> task,
                         std::shared_ptr<std::optional<bool>> into) -> QCoro::Task<void> {
            *into = co_await std::move(task);
        }(std::move(task), outcome);
        // 60 steps of 100 milliseconds are 6 virtual seconds, enough to pass the 5-second wait.
        // The 20 real milliseconds in a step let the signal act and the task reach its next sleep.
        for (int step = 0; step < 60 && !outcome->has_value(); ++step) {
            settle(std::chrono::milliseconds(20));
            clock->advance(std::chrono::milliseconds(100));
        }
        runUntil([&] { return outcome->has_value(); });
        return outcome->value_or(false);
    };

    auto obeys = startOutside({QStringLiteral("wait")});
    EXPECT_TRUE(waitFor(stopping(*obeys, 1.5))) << "1.5 seconds off is within the tolerance";

    auto other = startOutside({QStringLiteral("wait")});
    // 2.5 seconds are beyond the tolerance of 2, so the pid is taken for another process.
    EXPECT_FALSE(waitFor(stopping(*other, 2.5)));
    settle();
    EXPECT_TRUE(isRunning(other->pid)) << "declined without a signal";

    auto stubborn = startOutside({QStringLiteral("ignore-hup"), QStringLiteral("wait")});
    ASSERT_TRUE(runUntil([&] { return ignoresSignal(stubborn->pid, SIGHUP); }));
    EXPECT_FALSE(waitFor(stopping(*stubborn, 0))) << "still there after 5 seconds";

    // A program named codex whose first argument is app-server: Codex's shared service.
    const QString codex = scratch.filePath(QStringLiteral("codex"));
    // The link gives the script the name codex without a copy, as the service is told by its
    // program name and first argument.
    ASSERT_TRUE(QFile::link(agentScript(), codex));
    auto service = startOutside({QStringLiteral("app-server"), QStringLiteral("wait")}, codex);
    ASSERT_TRUE(runUntil([&] { return CodexService::isService(service->pid, system); }));
    // The skew is 0, so the start matches exactly and the refusal comes from what the program is.
    EXPECT_FALSE(waitFor(stopping(*service, 0)));
    EXPECT_TRUE(isRunning(service->pid));

    // The pid and start are those of a process running here, but the reference places it on
    // another machine, and that alone decides.
    EXPECT_FALSE(
        waitFor(manager->stopExternal(ProcessRef::remote(*MachineID::fromRaw("123456789012"), other->pid),
                                      other->start, std::make_shared<SkewedInspector>(0), 2.0)));
    // The first process is missing here because its stop has already ended it; the loop after this
    // one collects all four.
    for (auto* running : {other.get(), stubborn.get(), service.get()})
        running->process.kill();
    for (auto* running : {obeys.get(), other.get(), stubborn.get(), service.get()})
        running->process.waitForFinished();
}

// A discard of a live execution changes nothing, so waitForEnd has to come before the discards
// that are meant to work. For a held execution the tmux session goes along with the entry; a
// direct one has just the entry.
TEST_F(Launching, DiscardForgetsOnlyEndedExecutions) {
    makeManager();
    const ExecutionID running;
    runTask(manager->launch(agent({QStringLiteral("wait")}), ProviderID::codex, running, std::nullopt));
    runTask(manager->discard(running));
    EXPECT_TRUE(manager->execution(running));

    const ExecutionID ended;
    runTask(manager->launch(agent({QStringLiteral("exit"), QStringLiteral("0")}), ProviderID::codex, ended,
                            std::nullopt));
    waitForEnd(ended);
    runTask(manager->discard(ended));
    EXPECT_FALSE(manager->execution(ended));
    EXPECT_EQ(runTask(manager->tmux()->presence(TmuxServer::sessionName(ended))),
              TmuxServer::Presence::absent);

    makeManager(false);
    const ExecutionID direct;
    runTask(manager->launch(agent({QStringLiteral("exit"), QStringLiteral("0")}), ProviderID::codex, direct,
                            std::nullopt));
    waitForEnd(direct);
    runTask(manager->discard(direct));
    EXPECT_FALSE(manager->execution(direct));
    EXPECT_TRUE(manager->entries().empty());
}

} // namespace
} // namespace corvane::test::launching

namespace corvane::test::launching {
namespace {

// Both waits poll on the manager's clock: destroyed while one sleeps, the manager is never read again
// and nothing is signalled for it.
TEST_F(Launching, AManagerDestroyedWhileAStopWaitsIsNotTouched) {
    // An outside process that ignores the hang-up keeps the wait going.
    makeManager(false);
    QProcess outside;
    outside.start(agentScript(), {QStringLiteral("ignore-hup"), QStringLiteral("wait")});
    ASSERT_TRUE(outside.waitForStarted());
    const auto pid = qint32(outside.processId());
    ASSERT_TRUE(runUntil([&] { return ignoresSignal(pid, SIGHUP); }));
    auto inspector = std::make_shared<SystemProcessInspector>();
    // The count before the call is the baseline: one sleeper more shows that the task has reached
    // its wait, so the manager is destroyed in the middle of it and not before.
    const int sleeping = clock->sleeperCount();
    auto stoppingOutside = manager->stopExternal(ProcessRef::local(pid), *inspector->startTime(pid), inspector, 2.0);
    ASSERT_TRUE(runUntil([&] { return clock->sleeperCount() == sleeping + 1; })) << "the wait has begun";
    manager.reset();
    // The suspended task does not hang or return a result once its manager has gone; it ends with
    // a CancellationError.
    EXPECT_THROW(runTask(std::move(stoppingOutside)), CancellationError);
    EXPECT_TRUE(isRunning(pid));
    outside.kill();
    outside.waitForFinished();

    // A held agent that ignores the hang-up keeps the quit's wait going until its deadline.
    makeManager(true);
    // Held in tmux, the agent does not depend on the manager to live, so it can be checked after
    // the reset; the test then kills it by its pid.
    const Execution held = runTask(manager->launch(agent({QStringLiteral("ignore-hup"), QStringLiteral("wait")}),
                                                   ProviderID::codex, ExecutionID(), std::nullopt));
    ASSERT_TRUE(hangUpIgnored(*manager, held.id));
    const int before = clock->sleeperCount();
    auto stoppingAll = manager->stopAll(true, true);
    // The escalation's grace and the quit's poll.
    ASSERT_TRUE(runUntil([&] { return clock->sleeperCount() == before + 2; })) << "the wait has begun";
    manager.reset();
    EXPECT_THROW(runTask(std::move(stoppingAll)), CancellationError);
    // Gives a signal sent by mistake the time to act, as otherwise the check could pass too early.
    settle();
    EXPECT_TRUE(isRunning(held.pid->number())) << "nothing was killed for a manager that has gone";
    ::kill(held.pid->number(), SIGKILL);
}

} // namespace
} // namespace corvane::test::launching
