/*
 * Exercises the concurrency kit against real threads, processes and descriptors, and against a
 * clock moved by hand. Coroutine tasks are driven from the test's thread by runTask, which hands
 * back the result or the exception, while runUntil waits for a condition that other threads or the
 * event loop bring about. Many tests hold work at a known point with a latch, a flag or a long
 * sleep, then check what happens on release, cancellation or destruction. State shared with a
 * running thread is atomic, locked, or read after that work has ended.
 */
#include "CorvaneCore/Concurrency/ForEachInParallel.h"
#include "CorvaneCore/Concurrency/ProcessExitWatch.h"
#include "CorvaneCore/Concurrency/RunOnQueue.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/Concurrency/SerialQueue.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Concurrency/UnfinishedWork.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"

#include "support/Coroutines.h"

#include <QDir>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <latch>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;
using corvane::test::runTask;
using corvane::test::runUntil;

namespace {

// Starts a real child process and returns its id without waiting for it. The child stays a zombie
// after it exits until the caller collects it with waitpid, and the exit watch tests depend on
// that.
pid_t spawnSleep(const char* seconds) {
    pid_t pid = 0;
    const char* argv[] = {"sleep", seconds, nullptr};
    EXPECT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    return pid;
}

// Suspends before it throws, so the exception comes out of a resumed coroutine and not out of the
// first call.
QCoro::Task<int> throwsAfterASuspension() {
    co_await sleepFor(1ms);
    throw std::runtime_error("broken");
}

// Sleeps on `clock` and notes `id` when woken; sleeper 1 then sleeps once more and notes 10.
QCoro::Task<void> sleepThenNote(VirtualClock& clock, QList<int>& woken, int id, std::chrono::seconds after,
                                CancellationToken token = {}) {
    auto first = clock.sleep(after, std::move(token));
    if (co_await std::move(first)) woken.append(id);
    // Sleepers other than 1 end here, whether they were woken or cancelled.
    if (id != 1) co_return;
    // Comes due within the advance that woke the first sleep.
    auto again = clock.sleep(1s);
    if (co_await std::move(again)) woken.append(10);
}

} // namespace

TEST(Coroutines, RunTaskRethrowsWhatTheTaskThrew) {
    EXPECT_THROW(runTask(throwsAfterASuspension()), std::runtime_error);
    // This task ends without suspending, so runTask must also cope with one that is finished
    // before it starts to wait.
    EXPECT_EQ(runTask([]() -> QCoro::Task<int> { co_return 7; }()), 7);
}

TEST(RunOnWorker, RunsOffTheCallingThreadAndKeepsExceptions) {
    QThread* caller = QThread::currentThread();
    const QThread* worker = runTask(runOnWorker([] { return QThread::currentThread(); }));
    EXPECT_NE(worker, caller);
    EXPECT_THROW(runTask(runOnWorker([]() -> int { throw std::invalid_argument("bad"); })),
                 std::invalid_argument);
    // A plain int is enough: runTask returns after the worker's function has ended, so the two
    // threads do not touch it at the same time.
    int touched = 0;
    runTask(runOnWorker([&] { touched = 1; }));
    EXPECT_EQ(touched, 1);
}

// A task with waits of its own: each of its steps resumes on the queue's thread, never the caller's, while the
// caller's thread is held; the caller resumes on its own thread, with the result or the exception.
TEST(RunOnQueue, TheTaskGoesOnOnTheQueueWhileTheCallerIsBusy) {
    QThread* caller = QThread::currentThread();
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.aside"));
    // Watches the queue without keeping it alive, so the test can tell when the last owner has let
    // go.
    const std::weak_ptr<SerialQueue> watched = queue;
    std::atomic<int> steps = 0;
    std::atomic<bool> strayed = false;
    auto running = runOnQueue(queue, [&]() -> QCoro::Task<int> {
        for (int i = 0; i < 3; ++i) {
            // Waiting for a worker makes a real suspension, so the kit has to bring the task back
            // to the queue's thread before the next step.
            auto waiting = runOnWorker([] {});
            co_await std::move(waiting);
            if (QThread::currentThread() == caller) strayed = true;
            ++steps;
        }
        co_return 7;
    });
    // From here the running task is what keeps the queue alive; if it did not, the remaining steps
    // would have no thread to run on.
    queue.reset();
    // The caller's thread runs no loop meanwhile: the steps cannot have waited for it.
    for (int wait = 0; wait < 500 && steps < 3; ++wait)
        QThread::msleep(2);
    // The loop above allows about a second, 500 waits of 2 ms, and stops early once the third step
    // is counted.
    EXPECT_EQ(steps.load(), 3);
    EXPECT_EQ(runTask(std::move(running)), 7);
    EXPECT_FALSE(strayed);
    EXPECT_TRUE(runUntil([&] { return watched.expired(); })) << "the queue goes with its last task";

    // The queue is handed over with no other owner, and the exception is thrown after a
    // suspension, so it has to cross from the queue's thread to the caller.
    auto failing = runOnQueue(std::make_shared<SerialQueue>(QStringLiteral("test.aside")),
                              []() -> QCoro::Task<void> {
                                  auto waiting = runOnWorker([] {});
                                  co_await std::move(waiting);
                                  throw std::invalid_argument("bad");
                              });
    EXPECT_THROW(runTask(std::move(failing)), std::invalid_argument);
}

// The caller's task goes while the queue's task waits (its owner went): the queue's task still runs to its end,
// nothing resumes the caller, and the queue goes once the task has ended.
TEST(RunOnQueue, ACallerThatGoesFirstLeavesTheTaskToItsEnd) {
    auto queue = std::make_shared<SerialQueue>(QStringLiteral("test.aside"));
    const std::weak_ptr<SerialQueue> watched = queue;
    // Shared and captured by value, because the worker and the queue's task go on using the flags
    // after the block that started them has ended.
    auto open = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        // Leaving the block destroys `running` while the worker still spins on `open`, so the
        // caller is certain to go before the task ends.
        auto running = runOnQueue(std::move(queue), [open, ended]() -> QCoro::Task<int> {
            auto waiting = runOnWorker([open] {
                while (!*open)
                    QThread::msleep(1);
            });
            co_await std::move(waiting);
            *ended = true;
            co_return 7;
        });
    }
    *open = true;
    EXPECT_TRUE(runUntil([&] { return ended->load() && watched.expired(); }));
}

TEST(ForEachInParallel, RunsEveryPieceOnceOnTheCallerAndFreeThreads) {
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    // One counter per index: a skipped piece would show as 0 and a repeated one as 2, which a
    // single total could hide.
    std::vector<std::atomic<int>> runs(1000);
    std::mutex lock;
    QSet<QThread*> threads;
    forEachInParallel(
        static_cast<qsizetype>(runs.size()),
        [&](qsizetype index) {
            ++runs[index];
            // The set is shared by the threads that run pieces, so inserting needs the lock; the
            // counters are atomic and do not.
            const std::lock_guard guard(lock);
            threads.insert(QThread::currentThread());
        },
        &pool);
    for (const std::atomic<int>& count : runs)
        EXPECT_EQ(count, 1);
    EXPECT_TRUE(threads.contains(QThread::currentThread())) << "the caller takes part";
    // With a count of zero the function must return without calling the piece at all.
    forEachInParallel(
        0, [](qsizetype) { FAIL() << "no piece to run"; }, &pool);
}

TEST(ForEachInParallel, APoolWithEveryThreadBusyLeavesTheWorkToTheCaller) {
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    // `release` parks the pool's one thread, and `busy` tells the test that the thread has really
    // been taken. Without the second latch the parallel call might still find it free.
    std::latch release(1);
    std::latch busy(1);
    pool.start([&] {
        busy.count_down();
        release.wait();
    });
    busy.wait();
    int ran = 0;
    // The call has to finish while the pool's thread is still parked. If it waited for a helper to
    // start, it would hang, as the latch is released further down. The plain counter relies on the
    // caller running all 10 pieces.
    forEachInParallel(
        10, [&](qsizetype) { ++ran; }, &pool);
    EXPECT_EQ(ran, 10);
    release.count_down();
    pool.waitForDone();
}

TEST(ForEachInParallel, RethrowsTheFirstFailureAfterEveryPieceHasEnded) {
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    std::atomic<int> running{0};
    std::atomic<int> overlapAfterReturn{0};
    EXPECT_THROW(forEachInParallel(
                     200,
                     [&](qsizetype index) {
                         ++running;
                         // The failing piece takes itself off the count before throwing, so a
                         // count above zero after the call can only mean a piece still running.
                         if (index == 3) {
                             --running;
                             throw std::runtime_error("unreadable");
                         }
                         // The pause keeps other pieces under way when index 3 throws, which gives
                         // an early return something to be caught by.
                         QThread::usleep(100);
                         --running;
                     },
                     &pool),
                 std::runtime_error);
    // Read straight after the call, with no waiting in between, since a late piece could otherwise
    // finish unseen.
    overlapAfterReturn = running.load();
    EXPECT_EQ(overlapAfterReturn, 0) << "no piece runs once the call has returned";
}

TEST(SerialQueue, RunsWorkInOrderOnItsThreadAndSettles) {
    SerialQueue queue(QStringLiteral("test.queue"));
    // Needs no lock: the pieces run one after another on the queue's thread, and the test reads
    // the list after settle() has completed.
    std::vector<int> order;
    std::atomic<bool> onQueue = true;
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] {
            order.push_back(i);
            if (!queue.isCurrent()) onQueue = false;
        });
    runTask(queue.settle());
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, MayBeDestroyedOnItsOwnThread) {
    auto* queue = new SerialQueue(QStringLiteral("test.self"));
    std::atomic<bool> done = false;
    queue->post([&] {
        // The piece goes on after deleting its queue, so the queue must neither wait for its own
        // thread nor destroy the piece that is still running.
        delete queue;
        done = true;
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }));
}

TEST(SerialQueue, CountsItsWorkAsUnfinishedUntilItRunsOrIsDropped) {
    // Work left over from elsewhere may be in the count, so the checks are made against this
    // starting value and not against zero.
    const int before = UnfinishedWork::count();
    std::latch gate(1);
    std::atomic<bool> holding = false;
    auto queue = std::make_unique<SerialQueue>(QStringLiteral("test.count"));
    queue->post([&] {
        holding = true;
        gate.wait();
    });
    queue->post([] {});
    ASSERT_TRUE(runUntil([&] { return holding.load(); }));
    // The two are the piece held at the gate and the one waiting behind it: a piece counts while
    // it runs as well as while it waits.
    EXPECT_GE(UnfinishedWork::count(), before + 2);

    // The queue goes while its second piece waits: run on the way out or dropped, it is no longer counted.
    gate.count_down();
    queue.reset();
    // At most `before`, not equal to it, because work counted at the start may have ended in the
    // meantime.
    EXPECT_TRUE(runUntil([&] { return UnfinishedWork::count() <= before; }));
}

TEST(ProcessExitWatch, TellsTheExitByPidfdAndByPolling) {
    for (const auto method : {ProcessExitWatch::Method::pidfd, ProcessExitWatch::Method::polling}) {
        // Long enough for the watch to be set up and `told` to be seen false before the process
        // ends.
        const pid_t pid = spawnSleep("0.2");
        bool told = false;
        ProcessExitWatch watch(
            pid, [&] { told = true; }, nullptr, method, 20ms);
        EXPECT_FALSE(told);
        EXPECT_TRUE(runUntil([&] { return told; }));
        // It does not reap: the status is still ours to collect.
        int status = -1;
        // With WNOHANG, waitpid gives the id back only if the child has exited and its status has
        // not been collected. Had the watch reaped it, the call would fail with -1.
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), pid);
        EXPECT_TRUE(WIFEXITED(status));
    }
}

TEST(ProcessExitWatch, AProcessAlreadyGoneIsToldAtOnce) {
    // Reaped before the watch is made, so the id no longer names a child and there is no later
    // exit to notice.
    const pid_t pid = spawnSleep("0");
    ::waitpid(pid, nullptr, 0);
    bool told = false;
    ProcessExitWatch watch(pid, [&] { told = true; });
    EXPECT_TRUE(runUntil([&] { return told; }, 2s));
}

TEST(SystemWallClock, SleepsAndWakesEarlyWhenCancelled) {
    SystemWallClock clock;
    const auto start = std::chrono::steady_clock::now();
    // A sleep gives true when its time has passed and false when it was cancelled.
    EXPECT_TRUE(runTask(clock.sleep(50ms)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);

    CancellationSource source;
    auto sleeping = clock.sleep(10s, source.token());
    QTimer::singleShot(20, [&] { source.cancel(); });
    // The limit of 2 s is far below the sleep's 10 s, so finishing in time shows that the
    // cancellation woke it.
    EXPECT_FALSE(runTask(std::move(sleeping), 2s));
    EXPECT_FALSE(runTask(clock.sleep(10s, source.token()), 100ms)) << "an already cancelled token";
    EXPECT_NEAR(clock.now().secondsSince(Date::now()), 0, 1);
}

// Counts this process's open descriptors through /proc. The System filter is needed because timer
// descriptors, sockets and pipes are not regular files; descriptors open on folders are left out.
static int openDescriptors() {
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Short sleeps wake on a timer descriptor of their own, long ones on Qt's timer: neither may wake before
// its deadline, a fraction of a millisecond included, and a deadline passed already resumes with true.
TEST(SystemWallClock, NeverResumesBeforeTheDeadline) {
    SystemWallClock clock;
    // Covers a deadline already passed, one due now, fractions of a millisecond, and short and
    // long waits. A 7500 us sleep cut down to a 7 ms timer would wake half a millisecond early and
    // fail the check below.
    const std::chrono::nanoseconds delays[] = {-5ms, 0ns, 300us, 1ms, 7500us, 40ms, 1100ms};
    for (const std::chrono::nanoseconds delay : delays) {
        // Deadline and check use the same monotonic clock, so a change of the system time cannot
        // upset the comparison.
        const MonotonicInstant deadline = clock.monotonicNow() + delay;
        EXPECT_TRUE(runTask(clock.sleepUntil(deadline), 5s)) << delay.count() << " ns";
        EXPECT_GE(clock.monotonicNow(), deadline) << delay.count() << " ns";
    }
}

TEST(SystemWallClock, ShortSleepsCancelAndLetTheirDescriptorsGo) {
    SystemWallClock clock;
    const int before = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(runTask(clock.sleep(200us), 5s));
        CancellationSource source;
        auto sleeping = clock.sleep(900ms, source.token());
        // Fires once runTask turns the event loop, when the sleep has already begun; the
        // cancellation therefore meets a sleep in progress.
        QTimer::singleShot(0, [&] { source.cancel(); });
        // Cancelled: otherwise it would have woken with true.
        EXPECT_FALSE(runTask(std::move(sleeping), 5s));
    }
    // Several sleeping at once, each woken once.
    QList<int> woken;
    // Keeps the tasks alive while they sleep.
    std::vector<QCoro::Task<>> sleepers;
    for (const int i : {3, 1, 2})
        sleepers.push_back([](SystemWallClock& clock, QList<int>& woken, int i) -> QCoro::Task<> {
            // The clock, list and number come in as parameters, not captures: the lambda itself is
            // gone at the end of the statement, while the coroutine's frame keeps its parameters.
            co_await clock.sleep(i * 5ms);
            woken.append(i);
        }(clock, woken, i));
    EXPECT_TRUE(runUntil([&] { return woken.size() == 3; }, 5s));
    // Sorted first, because the test is about each sleeper waking once and not about their order.
    std::sort(woken.begin(), woken.end());
    EXPECT_EQ(woken, (QList<int>{1, 2, 3}));
    // Waits instead of checking at once, as a descriptor may be closed some turns of the loop
    // after its sleeper woke.
    EXPECT_TRUE(runUntil([&] { return openDescriptors() <= before; }, 5s))
        << openDescriptors() << " open, " << before << " before";

    // A crowd sleeping at once holds a bounded number of descriptors; those beyond it wake on Qt's timer.
    int crowdWoken = 0;
    std::vector<QCoro::Task<>> crowd;
    for (int i = 0; i < 300; ++i)
        crowd.push_back([](SystemWallClock& clock, int& woken) -> QCoro::Task<> {
            co_await clock.sleep(300ms);
            ++woken;
        }(clock, crowdWoken));
    // Taken before the loop runs again, so the 300 sleepers are still waiting. One descriptor
    // apiece would give about 300 more; the limit allows 64.
    EXPECT_LE(openDescriptors(), before + 64);
    EXPECT_TRUE(runUntil([&] { return crowdWoken == 300; }, 10s)) << crowdWoken << " woken";
    EXPECT_TRUE(runUntil([&] { return openDescriptors() <= before; }, 5s))
        << openDescriptors() << " open, " << before << " before";
}

TEST(SystemWallClock, ACancelledSleepResumesOnTheThreadItSleptOn) {
    SerialQueue queue(QStringLiteral("test.sleeper"));
    SystemWallClock clock;
    // Made, cancelled and dropped on the queue's thread, as work living there does.
    std::optional<CancellationSource> source;
    // Optional, so that both can be made and destroyed inside pieces posted to the queue while the
    // variables themselves live in the test.
    std::optional<QCoro::Task<void>> sleeper;
    std::atomic<int> woke = 0; // 1 on the queue's thread, 2 elsewhere
    queue.post([&] {
        source.emplace();
        sleeper = [](SystemWallClock& clock, CancellationToken token, const SerialQueue& queue,
                     std::atomic<int>& woke) -> QCoro::Task<void> {
            co_await clock.sleep(10s, std::move(token));
            // Records where the coroutine resumed; zero stays reserved for not yet woken.
            woke = queue.isCurrent() ? 1 : 2;
        }(clock, source->token(), queue, woke);
        source->cancel();
    });
    EXPECT_TRUE(runUntil([&] { return woke != 0; }, 2s));
    EXPECT_EQ(woke, 1);
    queue.post([&] {
        // The coroutine goes before the source of its token, and on the thread where both were
        // made.
        sleeper.reset();
        source.reset();
    });
    // Makes sure the clean-up piece has run before the variables it refers to go out of scope.
    runTask(queue.settle());
}

TEST(VirtualClock, WakesSleepersInDeadlineOrderAsTimeIsAdvanced) {
    VirtualClock clock(Date(1000));
    QList<int> woken;
    // The last sleeper is cancelled at the end: a sleep left waiting would keep its coroutine forever.
    CancellationSource last;
    auto a = sleepThenNote(clock, woken, 2, 5s);
    auto b = sleepThenNote(clock, woken, 1, 2s);
    auto c = sleepThenNote(clock, woken, 3, 60s, last.token());
    // The sleeps are registered as soon as the tasks are made, without a turn of the event loop.
    EXPECT_EQ(clock.sleeperCount(), 3);
    clock.advance(4s);
    // From 1000, sleeper 1 wakes at 1002 and sleeps again until 1003. That is still within the
    // advance to 1004, so 10 is noted in the same call, while sleeper 2 waits for 1005.
    EXPECT_EQ(woken, (QList<int>{1, 10}));
    clock.advance(1s);
    EXPECT_EQ(woken, (QList<int>{1, 10, 2}));
    EXPECT_TRUE(a.isReady() && b.isReady());
    EXPECT_EQ(clock.now(), Date(1005));
    // What remains is sleeper 3, due at 1060.
    EXPECT_EQ(clock.sleeperCount(), 1);

    CancellationSource source;
    auto cancelled = clock.sleep(1s, source.token());
    source.cancel();
    EXPECT_FALSE(runTask(std::move(cancelled)));
    // The cancelled sleep is taken out of the count, and the unrelated sleeper 3 stays.
    EXPECT_EQ(clock.sleeperCount(), 1);

    last.cancel();
    EXPECT_EQ(clock.sleeperCount(), 0);
    // The sleeper leaves the count at once, but its coroutine may end a little later, so this
    // waits.
    EXPECT_TRUE(runUntil([&] { return c.isReady(); }));
    // Sleeper 3 got false from its cancelled sleep and so did not note its id.
    EXPECT_EQ(woken, (QList<int>{1, 10, 2}));
}
