#pragma once

#include "CorvaneModel/Processes/Command.h"
#include "CorvaneModel/Processes/CommandResult.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace corvane {

class CommandRunning;

// What the link to another computer carried lately: the bytes that arrived here over the channels of its master.
// Every channel shares the master's one connection, so on a narrow link a short answer waits behind the bytes
// of a copy already on their way; a run whose limit passes while the link still carries bytes is waiting its
// turn, not meeting a computer that went silent. Its limit is counted by the link's progress: it gives up once
// the limit has passed and the link carried nothing for a while, or much later at the latest.
//
// Shared by every runner of one computer; any thread.
class LinkProgress {
public:
    using Clock = std::chrono::steady_clock;

    // The link stands still once nothing arrived for this long (a run's own limit, where shorter).
    static constexpr std::chrono::seconds stillAfter{5};
    // The longest a run waits past its limit while the link keeps moving.
    static constexpr std::chrono::seconds longestWait{60};
    // How long the link stands still before a run of that limit gives up.
    static std::chrono::nanoseconds stillness(std::chrono::nanoseconds limit) {
        return std::min<std::chrono::nanoseconds>(limit, stillAfter);
    }

    void arrived(qint64 bytes, Clock::time_point at = Clock::now());
    std::optional<Clock::time_point> lastArrival() const;
    // Whether something arrived within `span` of `at`.
    bool movedWithin(std::chrono::nanoseconds span, Clock::time_point at = Clock::now()) const;

    // When a run begun at `start` with `limit` gives up, as things stand: at its limit, later while the link
    // moved less than the stillness before it, and never past `longestWait` after it.
    Clock::time_point givesUpAt(Clock::time_point start, std::chrono::nanoseconds limit) const;

    // A sink that tells the link what arrived and hands it on to `sink`, if any.
    static std::shared_ptr<CommandOutputSink> noting(std::shared_ptr<LinkProgress> link,
                                                     std::shared_ptr<CommandOutputSink> sink);

    // Runs `command` through `runner` with its timeout counted by the link's progress (`givesUpAt`), its output
    // noted on the link. A run given up throws as a run past its timeout does.
    static QCoro::Task<CommandResult> run(std::shared_ptr<LinkProgress> link, std::shared_ptr<CommandRunning> runner,
                                          Command command);

private:
    // Nanoseconds of the steady clock; zero: nothing arrived yet.
    std::atomic<Clock::rep> m_last{0};
};

} // namespace corvane
