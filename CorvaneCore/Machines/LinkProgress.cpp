/*
 * Runs a command whose time limit stretches while its computer's link still carries bytes. `run`
 * wraps the command's sink so that output stamps the link through `arrived`, and starts a detached
 * `watch` that keeps asking `givesUpAt` when to stop. The two share a `Watch`: `run` cancels
 * `ended` when the runner is done, and `watch` cancels `giveUp` when time is up. The link itself
 * holds one atomic stamp that only moves forward.
 */
#include "CorvaneCore/Machines/LinkProgress.h"

#include "CorvaneCore/Concurrency/Detached.h"
#include "CorvaneCore/Concurrency/SystemWallClock.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneModel/Processes/CommandRunning.h"

#include <algorithm>

namespace corvane {

namespace {

class NotingSink final : public CommandOutputSink {
public:
    NotingSink(std::shared_ptr<LinkProgress> link, std::shared_ptr<CommandOutputSink> sink)
        : m_link(std::move(link))
        , m_sink(std::move(sink)) {}
    void take(QByteArrayView bytes) override {
        // Noted before it is handed on, and also when there is no inner sink, so the link's
        // progress does not depend on what the sink does.
        m_link->arrived(bytes.size());
        if (m_sink) m_sink->take(bytes);
    }

private:
    const std::shared_ptr<LinkProgress> m_link;
    const std::shared_ptr<CommandOutputSink> m_sink;
};

// One run's watch: gives the run up once `givesUpAt` has passed, unless it ended first.
struct Watch {
    CancellationSource giveUp;
    CancellationSource ended;
    std::atomic<bool> givenUp{false};
};

// Runs detached and may outlast `run`, so it holds the link and the `Watch` by shared pointers of
// its own.
QCoro::Task<void> watch(std::shared_ptr<LinkProgress> link, LinkProgress::Clock::time_point start,
                        std::chrono::nanoseconds limit, std::shared_ptr<Watch> run) {
    for (;;) {
        // Asked anew after each sleep, as bytes may have moved the moment. With a 10 s limit and
        // the first bytes at 9 s, it wakes at 10 s, finds 14 s and sleeps again.
        const auto at = link->givesUpAt(start, limit);
        const auto now = LinkProgress::Clock::now();
        if (now >= at) break;
        auto sleeping = SystemWallClock::shared().sleep(at - now, run->ended.token());
        if (!co_await std::move(sleeping) || run->ended.isCancelled()) co_return;
    }
    // Set before the cancel, which may wake `run`: that reads the flag to tell a timeout from the
    // runner's own failure.
    run->givenUp = true;
    run->giveUp.cancel();
}

} // namespace

void LinkProgress::arrived(qint64 bytes, Clock::time_point at) {
    if (bytes <= 0) return;
    // At least 1, because 0 means that nothing arrived yet.
    const Clock::rep stamp = std::max<Clock::rep>(at.time_since_epoch().count(), 1);
    Clock::rep seen = m_last.load(std::memory_order_relaxed);
    // A failed exchange reloads `seen`, and the loop stops once a stamp as new is stored, so a
    // late thread can't turn the link's time back.
    while (seen < stamp && !m_last.compare_exchange_weak(seen, stamp, std::memory_order_relaxed)) {
    }
}

std::optional<LinkProgress::Clock::time_point> LinkProgress::lastArrival() const {
    const Clock::rep stamp = m_last.load(std::memory_order_relaxed);
    if (stamp == 0) return std::nullopt;
    return Clock::time_point(Clock::duration(stamp));
}

bool LinkProgress::movedWithin(std::chrono::nanoseconds span, Clock::time_point at) const {
    const auto last = lastArrival();
    return last && *last + span > at;
}

LinkProgress::Clock::time_point LinkProgress::givesUpAt(Clock::time_point start, std::chrono::nanoseconds limit) const {
    const auto atLimit = start + std::chrono::duration_cast<Clock::duration>(limit);
    const auto last = lastArrival();
    if (!last) return atLimit;
    const auto stillSince = *last + std::chrono::duration_cast<Clock::duration>(stillness(limit));
    // With a 10 s limit from 0 s, a last arrival at 3 s gives 8 s, raised to 10 s; one at 12 s
    // gives 17 s; one at 80 s gives 85 s, cut to 70 s.
    return std::clamp(stillSince, atLimit, atLimit + std::chrono::duration_cast<Clock::duration>(longestWait));
}

std::shared_ptr<CommandOutputSink> LinkProgress::noting(std::shared_ptr<LinkProgress> link,
                                                        std::shared_ptr<CommandOutputSink> sink) {
    if (!link) return sink;
    return std::make_shared<NotingSink>(std::move(link), std::move(sink));
}

QCoro::Task<CommandResult> LinkProgress::run(std::shared_ptr<LinkProgress> link, std::shared_ptr<CommandRunning> runner,
                                             Command command) {
    // Read before the timeout is overwritten: for 10 s the runner gets 71 s, one second past the
    // latest moment the watch can give up.
    const std::chrono::nanoseconds limit = command.timeout;
    const auto start = Clock::now();
    // The runner's own limit only backs the watch up.
    command.timeout = limit + longestWait + std::chrono::seconds(1);
    command.outputSink = noting(link, std::move(command.outputSink));
    const QString executable = command.executable;
    const auto watched = std::make_shared<Watch>();
    startDetached(watch(link, start, limit, watched));
    std::optional<CommandResult> result;
    std::exception_ptr failure;
    try {
        auto running = runner->run(std::move(command), watched->giveUp.token());
        result = co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, since the exception was caught; otherwise the watch
    // would sleep on after the run.
    watched->ended.cancel();
    // A result counts even if the watch gave up at the same moment.
    if (result) co_return *result;
    if (watched->givenUp) throw SystemError(QStringLiteral("run"), executable, 0, QStringLiteral("timed out"));
    std::rethrow_exception(failure);
}

} // namespace corvane
