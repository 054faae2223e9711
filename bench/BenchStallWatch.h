#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace corvane::bench {

// The main thread's longest stall while it runs: the longest gap between the ticks of a precise 1 ms
// timer, less the interval.
class StallWatch : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    StallWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const auto now = Clock::now();
            if (m_last) m_longest = std::max(m_longest, now - *m_last - std::chrono::milliseconds(1));
            m_last = now;
        });
    }
    // Watches anew, forgetting the longest stall so far.
    void start() {
        m_longest = Clock::duration::zero();
        resume();
    }
    // Watches on, keeping the longest stall so far.
    void resume() {
        m_last.reset();
        m_timer.start();
    }
    void pause() {
        m_timer.stop();
        m_last.reset();
    }
    Clock::duration stop() {
        pause();
        return m_longest;
    }
    Clock::duration longest() const { return m_longest; }

private:
    QTimer m_timer;
    std::optional<Clock::time_point> m_last;
    Clock::duration m_longest{};
};

} // namespace corvane::bench
