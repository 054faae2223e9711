#include "CorvaneUI/Visibility/WakeableSleep.h"

namespace corvane {

WakeableSleep::WakeableSleep(std::shared_ptr<WallClock> clock)
    : m_clock(std::move(clock)) {}

WakeableSleep::~WakeableSleep() = default;

QCoro::Task<void> WakeableSleep::sleep(std::chrono::nanoseconds duration, CancellationToken token) {
    if (m_woken) {
        m_woken = false;
        co_return;
    }
    // Cancelled by a wake, by the waiter's token, or by this pause going away: the clock then lets go
    // of its timer at once.
    auto sleeper = std::make_shared<CancellationSource>(token);
    const auto ownerGone = m_lifetime.token().onCancel([weak = std::weak_ptr(sleeper)] {
        if (const auto source = weak.lock()) source->cancel();
    });
    m_sleeper = sleeper;
    const auto alive = m_lifetime.watch();
    const auto clock = m_clock; // the clock outlives this sleep even if the pause does not
    auto sleeping = clock->sleep(duration, sleeper->token());
    co_await std::move(sleeping);
    alive.throwIfGone();
    if (m_sleeper == sleeper) m_sleeper.reset();
    m_woken = false;
}

void WakeableSleep::wake() {
    if (m_sleeper)
        m_sleeper->cancel();
    else
        m_woken = true;
}

} // namespace corvane
