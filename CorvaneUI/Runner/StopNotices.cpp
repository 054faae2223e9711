/*
 * Keeps at most one notice and clears it after a cancellable sleep on the clock. `show` and `hold`
 * both go through `scheduleHide`, which cancels the earlier wait before starting `hideAfter`, so
 * an old timer can't clear a newer notice.
 */
#include "CorvaneUI/Runner/StopNotices.h"

#include <algorithm>

namespace corvane {

QString StoppedConversation::placeInList() const {
    if (project) return QStringLiteral("under ") + *project + QStringLiteral(" in ") + list;
    return QStringLiteral("in ") + list;
}

StopNotices::StopNotices(WallClock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

void StopNotices::show(const QString& text, const std::optional<SessionSummary>& resumable) {
    ++m_serial;
    m_latest = Notice{.text = text, .resumable = resumable, .serial = m_serial};
    scheduleHide(m_duration);
}

void StopNotices::hold(bool pointerOver) {
    if (!m_latest.value()) return;
    if (pointerOver) {
        // The deadline stays: leaving later measures what is left of the first duration.
        cancelHide();
        return;
    }
    // With the default times, a pointer leaving 2 s after the notice appeared keeps the remaining
    // 6 s; leaving after 7 s, it gets 3 s instead of 1. That sets a new deadline, from which a
    // second hover is measured.
    const std::chrono::nanoseconds remaining =
        m_deadline ? std::chrono::nanoseconds(*m_deadline - m_clock.monotonicNow()) : std::chrono::nanoseconds(0);
    scheduleHide(std::max<std::chrono::nanoseconds>(m_afterHover, remaining));
}

void StopNotices::dismiss() {
    cancelHide();
    m_deadline = std::nullopt;
    m_latest = std::nullopt;
}

void StopNotices::cancelHide() {
    if (m_hide) m_hide->cancel();
    m_hide.reset();
}

void StopNotices::scheduleHide(std::chrono::nanoseconds after) {
    cancelHide();
    m_deadline = m_clock.monotonicNow() + std::chrono::duration_cast<MonotonicInstant::duration>(after);
    m_hide = std::make_unique<CancellationSource>(m_lifetime.token());
    hideAfter(after, m_hide->token());
}

QCoro::Task<> StopNotices::hideAfter(std::chrono::nanoseconds after, CancellationToken cancelled) {
    // The watch is taken before the first suspension because the object may be destroyed during
    // the sleep; it must be asked before `m_latest` is touched.
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    WallClock& clock = m_clock;
    auto sleeping = clock.sleep(after, cancelled);
    const bool slept = co_await std::move(sleeping);
    if (!slept || cancelled.isCancelled() || alive.isGone()) co_return;
    m_latest = std::nullopt;
}

} // namespace corvane
