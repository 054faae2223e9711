/*
 * Checks how RemoteChannelBudget grants, queues, refuses and takes back channels. The fixture runs
 * on a virtual clock, so waits and expiries pass only when a test advances it. Each request starts
 * a lease coroutine that writes its outcome into a shared Pending, and the event loop is then run
 * so that posted resumptions arrive. Tests change the limit or the terminal count, settle, and
 * look at who was granted. The stress test at the end uses the system clock and two real threads
 * instead.
 */
#include "CorvaneCore/Machines/RemoteChannelBudget.h"

#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Concurrency/VirtualClock.h"
#include "CorvaneCore/Machines/RemoteError.h"
#include "CorvaneModel/Files/ProjectFileError.h"
#include "support/Coroutines.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using Kind = RemoteChannelKind;

// One request's outcome, filled in when its lease call ends.
struct Pending {
    // Null while the call waits and also when it threw, so it is read only after granted() has
    // been checked.
    std::shared_ptr<RemoteChannelLease> lease;
    std::exception_ptr error;
    bool done = false;

    // A call that threw is done without a lease, so it counts as neither granted nor waiting.
    bool granted() const { return done && lease; }
    bool waiting() const { return !done; }
};

// Everything is taken by value: a lease that has to wait outlives the request() call that started
// it, and references into that call would dangle. The copy of `budget` also keeps the budget alive
// for as long as the wait lasts.
QCoro::Task<void> leaseInto(std::shared_ptr<RemoteChannelBudget> budget, Kind kind, std::chrono::nanoseconds wait,
                            std::shared_ptr<Pending> pending, CancellationToken token) {
    try {
        pending->lease = co_await budget->lease(kind, wait, token);
    } catch (...) {
        // Kept rather than thrown on, since nobody awaits this task; errorOf() looks at it later.
        pending->error = std::current_exception();
    }
    pending->done = true;
}

class RemoteChannelBudgetTests : public ::testing::Test {
protected:
    // On return the request is granted, failed or waiting, and the test can read which. Dropping
    // the task at the end does not cancel it: a waiting coroutine goes on by itself and fills in
    // `pending` later.
    std::shared_ptr<Pending> request(Kind kind, std::chrono::nanoseconds wait = 60s, CancellationToken token = {}) {
        auto pending = std::make_shared<Pending>();
        auto started = leaseInto(budget, kind, wait, pending, token);
        settle();
        return pending;
    }
    // Lets posted resumptions run.
    static void settle() {
        // More than one pass, because a resumed coroutine may post further work that needs another
        // pass.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    void setBudget(int limit) { budget = RemoteChannelBudget::make(clock, limit); }
    // Requests still waiting give up, so that no call outlives the test.
    void TearDown() override {
        // Longer than the waits the fixture's tests give, which are 5 s or 60 s.
        clock->advance(std::chrono::minutes(2));
        settle();
    }

    // Must stay declared before `budget`, whose initializer already uses it.
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::shared_ptr<RemoteChannelBudget> budget = RemoteChannelBudget::make(clock);
};

// A copy of the stored exception if it is an Error, and nothing if there was none or it has
// another type, so a wrong type shows up as a failed has_value() and not as a stray exception.
template <class Error>
std::optional<Error> errorOf(const Pending& pending) {
    if (!pending.error) return std::nullopt;
    try {
        std::rethrow_exception(pending.error);
    } catch (const Error& error) {
        return error;
    } catch (...) {
    }
    return std::nullopt;
}

TEST_F(RemoteChannelBudgetTests, limitsAndTerminalCountsAreClamped) {
    // Anything below 2 is raised to 2. No limit given means 10, but 10 is not a ceiling: 25 is
    // stored as it is.
    const std::pair<std::optional<int>, int> limits[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {std::nullopt, 10}, {25, 25}};
    for (const auto& [given, stored] : limits) {
        budget->setLimit(given);
        EXPECT_EQ(budget->limit(), stored) << given.value_or(-1);
    }
    EXPECT_EQ(RemoteChannelBudget::make(clock, 1)->limit(), 2);
    budget->setTerminals(-4);
    EXPECT_EQ(budget->terminals(), 0);
    budget->setTerminals(3);
    // Terminals are only reported as a number, without a lease, yet they take up channels like
    // leases do.
    EXPECT_EQ(budget->used(), 3);
}

TEST_F(RemoteChannelBudgetTests, scriptsKeepOneChannelFetchesTwo) {
    // One of the default 10 channels is left. That is enough for a script, but a fetch needs two
    // free and waits until the terminals drop to 8; its own channel then makes 9 used.
    budget->setTerminals(9);
    const auto script = request(Kind::script);
    EXPECT_TRUE(script->granted());
    script->lease->release(false);
    const auto fetch = request(Kind::fetch);
    EXPECT_TRUE(fetch->waiting());
    budget->setTerminals(8);
    settle();
    EXPECT_TRUE(fetch->granted());
    EXPECT_EQ(budget->used(), 9);
}

TEST_F(RemoteChannelBudgetTests, theKindsThatNeverWaitPassOverTheLimit) {
    setBudget(3);
    budget->setTerminals(2);
    const auto stopAtLimit = request(Kind::stop);
    ASSERT_TRUE(stopAtLimit->granted());
    // 2 terminals and this stop make 3, just the limit, so no refusal is expected yet.
    EXPECT_FALSE(stopAtLimit->lease->refusalExpected());
    for (Kind kind : {Kind::terminal, Kind::watch, Kind::probe}) EXPECT_TRUE(request(kind)->granted());
    const auto stopOver = request(Kind::stop);
    ASSERT_TRUE(stopOver->granted());
    EXPECT_TRUE(stopOver->lease->refusalExpected());
    // 2 terminals, 2 stops and the loop's terminal, watch and probe make 7 against a limit of 3.
    // The loop's leases were not released, so they still count.
    EXPECT_EQ(budget->used(), 7);
}

TEST_F(RemoteChannelBudgetTests, waitingOrder) {
    // One of 4 channels is free, too few for a fetch; the script below takes it.
    setBudget(4);
    budget->setTerminals(3);
    const auto firstFetch = request(Kind::fetch);
    EXPECT_TRUE(firstFetch->waiting());
    // A waiting fetch holds back fetches and file work, not scripts.
    const auto script = request(Kind::script);
    EXPECT_TRUE(script->granted());
    const auto secondFetch = request(Kind::fetch);
    EXPECT_TRUE(secondFetch->waiting());
    // 1 terminal and the script leave two free. The first fetch takes one, and the one that
    // remains is too few for the second.
    budget->setTerminals(1);
    settle();
    EXPECT_TRUE(firstFetch->granted());
    EXPECT_TRUE(secondFetch->waiting());

    // A script waits only behind another script.
    budget->setTerminals(2);
    const auto blockedScript = request(Kind::script);
    EXPECT_TRUE(blockedScript->waiting());
    const auto laterScript = request(Kind::script);
    EXPECT_TRUE(laterScript->waiting());
    // Exactly one channel comes back, so only the script that asked first gets it.
    script->lease->release(false);
    settle();
    EXPECT_TRUE(blockedScript->granted());
    EXPECT_TRUE(laterScript->waiting());
}

TEST_F(RemoteChannelBudgetTests, twoChannelsFreedAtOnceGoToTheScriptFirst) {
    setBudget(4);
    budget->setTerminals(4);
    const auto fetch = request(Kind::fetch);
    const auto script = request(Kind::script);
    EXPECT_TRUE(fetch->waiting());
    EXPECT_TRUE(script->waiting());
    // The fetch asked first and two free channels would do for it, but the script is served before
    // it and leaves only one.
    budget->setTerminals(2);
    settle();
    EXPECT_TRUE(script->granted());
    EXPECT_TRUE(fetch->waiting());
    EXPECT_EQ(budget->waiting(), 1);
}

TEST_F(RemoteChannelBudgetTests, fileWorkWithoutRoomIsRefusedAtOnce) {
    setBudget(3);
    budget->setTerminals(1);
    const auto watch = request(Kind::watch);
    ASSERT_TRUE(watch->granted());
    // One channel is still free (1 terminal and 1 watch of 3), but file work needs more room than
    // that. It fails without any time passing and never joins the queue.
    const auto file = request(Kind::file);
    ASSERT_TRUE(file->done);
    const auto refusal = errorOf<ProjectFileError>(*file);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind(), ProjectFileError::Kind::tooManyChannels);
    EXPECT_EQ(budget->waiting(), 0);
}

TEST_F(RemoteChannelBudgetTests, aTimedOutChannelLingersUntilItExpires) {
    setBudget(2);
    const auto first = request(Kind::script);
    const auto second = request(Kind::script);
    const auto third = request(Kind::script);
    ASSERT_TRUE(first->granted() && second->granted());
    EXPECT_TRUE(third->waiting());
    // Released as timed out, the channel moves from held to lingering and still takes up room, so
    // the third script gets nothing yet.
    first->lease->release(true);
    settle();
    EXPECT_TRUE(third->waiting());
    EXPECT_EQ(budget->lingering(), 1);
    // One second short of the 30 s a lingering channel is counted for.
    clock->advance(29s);
    settle();
    EXPECT_TRUE(third->waiting());
    clock->advance(1s);
    settle();
    EXPECT_TRUE(third->granted());
    EXPECT_EQ(budget->lingering(), 0);
}

TEST_F(RemoteChannelBudgetTests, releasingTwiceReturnsOneChannel) {
    const auto a = request(Kind::script);
    const auto b = request(Kind::script);
    a->lease->release(false);
    // Only the first release counts. A later one changes nothing, even when it says the channel
    // timed out, so nothing is left lingering.
    a->lease->release(false);
    a->lease->release(true);
    EXPECT_EQ(budget->held(Kind::script), 1);
    EXPECT_EQ(budget->lingering(), 0);
    b->lease->release(false);
    EXPECT_EQ(budget->used(), 0);
}

TEST_F(RemoteChannelBudgetTests, aNewMasterForgetsLingeringChannelsAndTerminals) {
    test::LogCapture log;
    for (int i = 0; i < 3; ++i) budget->noteRefused();
    EXPECT_EQ(log.count(QStringLiteral(
                  "a machine refused a channel the budget had free; one more is counted for a while")),
              3);
    budget->setTerminals(2);
    std::vector<std::shared_ptr<Pending>> held;
    for (int i = 0; i < 4; ++i) held.push_back(request(Kind::watch));
    // 3 channels from the refusals, 2 terminals and 4 watches.
    EXPECT_EQ(budget->used(), 9);
    budget->newMaster();
    // The four leases still held stay counted; only the refusals' channels and the terminals are
    // dropped.
    EXPECT_EQ(budget->used(), 4);
    EXPECT_EQ(budget->terminals(), 0);
}

TEST_F(RemoteChannelBudgetTests, cancelledAndGivenUpRequestsLeaveNoTrace) {
    setBudget(2);
    // The terminals fill the limit, so no script below can be granted at once.
    budget->setTerminals(2);

    CancellationSource cancelled;
    cancelled.cancel();
    const auto early = request(Kind::script, 60s, cancelled.token());
    EXPECT_TRUE(errorOf<CancellationError>(*early).has_value());

    CancellationSource source;
    const auto waiting = request(Kind::script, 60s, source.token());
    EXPECT_TRUE(waiting->waiting());
    source.cancel();
    settle();
    EXPECT_TRUE(errorOf<CancellationError>(*waiting).has_value());
    EXPECT_EQ(budget->waiting(), 0);

    const auto script = request(Kind::script, 5s);
    const auto file = request(Kind::file, 5s);
    clock->advance(5s);
    settle();
    // The same lack of room is told apart by kind: a script gets a RemoteError, file work a
    // ProjectFileError.
    const auto refusal = errorOf<RemoteError>(*script);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->kind(), RemoteError::Kind::refused);
    EXPECT_EQ(refusal->detail(), QStringLiteral("every channel the computer allows was in use"));
    const auto fileRefusal = errorOf<ProjectFileError>(*file);
    ASSERT_TRUE(fileRefusal.has_value());
    EXPECT_EQ(fileRefusal->kind(), ProjectFileError::Kind::tooManyChannels);
    EXPECT_EQ(budget->waiting(), 0);
    EXPECT_EQ(budget->used(), 2);
    // Only 5 s have passed, so the timer of the cancelled 60 s wait must have been ended by its
    // cancellation.
    EXPECT_EQ(clock->sleeperCount(), 0);
}

TEST_F(RemoteChannelBudgetTests, aGrantBeatsTheWaitLimitThatComesJustAfter) {
    setBudget(2);
    budget->setTerminals(2);
    const auto pending = request(Kind::script, 5s);
    // Not followed by settle() on purpose: the budget has granted the channel, but the coroutine
    // has not resumed when the clock moves on.
    budget->setTerminals(1);
    // The wait limit passes before the granted caller has run again.
    clock->advance(5s);
    settle();
    ASSERT_TRUE(pending->granted());
    EXPECT_EQ(budget->held(Kind::script), 1);
    pending->lease->release(false);
    EXPECT_EQ(budget->used(), 1);
}

TEST_F(RemoteChannelBudgetTests, aBudgetItsOwnerDroppedEndsItsWaitsAndLingers) {
    setBudget(2);
    budget->setTerminals(2);
    const auto pending = request(Kind::script, 5s);
    // Starts a lingering channel, whose 30 s outlast the 5 s wait.
    budget->noteRefused();
    std::weak_ptr<RemoteChannelBudget> weak = budget;
    budget.reset();
    EXPECT_FALSE(weak.expired()); // the waiting call holds it
    clock->advance(5s);
    settle();
    EXPECT_TRUE(errorOf<RemoteError>(*pending).has_value());
    // The lingering channel had 25 s to go, so its timer does not keep the budget alive.
    EXPECT_TRUE(weak.expired());
    clock->advance(30s);
    settle();
    EXPECT_EQ(clock->sleeperCount(), 0);
}

// Two threads take and give back channels against a limit of 3; nothing is left held or waiting.
TEST(RemoteChannelBudgetStressTests, twoThreadsLeaseAndReleaseTenThousandTimes) {
    auto budget = RemoteChannelBudget::make(std::make_shared<SystemWallClock>(), 3);
    std::atomic<int> finished = 0;
    std::atomic<int> failures = 0;
    auto work = [&] {
        // The coroutine reads its captures through this lambda object after each suspension, so it
        // is a named local that lives until runTask() returns.
        auto loop = [&]() -> QCoro::Task<void> {
            for (int i = 0; i < 10000; ++i) {
                try {
                    auto lease = co_await budget->lease(i % 7 == 0 ? Kind::fetch : Kind::script, 60s);
                    lease->release(false);
                } catch (...) {
                    ++failures;
                }
            }
        };
        test::runTask(loop(), std::chrono::minutes(4));
        ++finished;
    };
    std::unique_ptr<QThread> first(QThread::create(work));
    std::unique_ptr<QThread> second(QThread::create(work));
    first->start();
    second->start();
    // The wait limits' timers live on this thread.
    EXPECT_TRUE(test::runUntil([&] { return finished == 2; }, std::chrono::minutes(4)));
    // `finished` tells that the work is over, not that the thread has ended, and a QThread must
    // not be destroyed while it still runs.
    first->wait();
    second->wait();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(budget->used(), 0);
    EXPECT_EQ(budget->waiting(), 0);
}

} // namespace
} // namespace corvane
