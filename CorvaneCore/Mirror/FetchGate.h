#pragma once

#include "CorvaneModel/Processes/Command.h"

#include <QByteArrayView>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvane {

// This computer's side of a gated fetch (`FetchScript`): what has arrived of the stream sets how far the
// other computer may send it, about a second of what the link carries beyond what is here. The one connection
// the fetch shares with the checks of the computer and its watch ticks then holds at most that much of the
// copy, so that their answers wait behind a second of it at most, however slow the link, while the copy still
// goes as fast as the link allows.
//
// As the command's input feed it writes the limits, one a line; `noting` hands it what arrives. Any thread.
class FetchGate final : public CommandInputFeed {
public:
    using Clock = std::chrono::steady_clock;

    // How far beyond what arrived the stream may go: what the link carried over the last `ahead`, within
    // these bounds.
    static constexpr std::chrono::milliseconds ahead{1000};
    static constexpr qint64 smallestWindow = 64 * 1024;
    static constexpr qint64 largestWindow = 64 * 1024 * 1024;

    // The first limit, for a link measured at `rate` bytes per second or not measured yet.
    static qint64 firstLimit(std::optional<double> rate);
    // A sink that hands the output to `sink` and tells the gate what arrived.
    static std::shared_ptr<CommandOutputSink> noting(std::shared_ptr<FetchGate> gate,
                                                     std::shared_ptr<CommandOutputSink> sink);

    FetchGate(qint64 first, std::chrono::milliseconds stall);

    qint64 first() const { return m_first; }
    // `bytes` more arrived at `at`.
    void received(qint64 bytes, Clock::time_point at);
    // The highest limit written or about to be.
    qint64 limit() const;

    bool feed(const std::function<bool(QByteArrayView)>& write) override;
    void stop() override;
    std::chrono::milliseconds stallLimit() const override { return m_stall; }

private:
    const qint64 m_first;
    const std::chrono::milliseconds m_stall;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    qint64 m_received = 0;
    qint64 m_limit;
    bool m_pending = false;
    bool m_stopped = false;
    // How much had arrived by when, over the last `ahead` and one sample before it.
    std::deque<std::pair<Clock::time_point, qint64>> m_arrivals;
};

} // namespace corvane
