/*
 * Holds the latest note and clears it through a cancellable sleep, one per note.
 */
#include "CorvaneUI/Machines/RemoteNotes.h"

namespace corvane {

RemoteNotes::RemoteNotes(WallClock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

void RemoteNotes::note(const QString& text) {
    ++m_serial;
    m_latest = Note{text, m_serial};
    // Without this the older sleep would clear the newer note: posted at 0 s and 3 s, the second
    // would go at 4 s instead of 7 s.
    if (m_hide) m_hide->cancel();
    m_hide = std::make_unique<CancellationSource>(m_lifetime.token());
    hideAfterDuration(m_hide->token());
}

QCoro::Task<> RemoteNotes::hideAfterDuration(CancellationToken cancelled) {
    const LifetimeGuard::Watch alive = m_lifetime.watch();
    WallClock& clock = m_clock;
    auto sleeping = clock.sleep(duration, cancelled);
    const bool slept = co_await std::move(sleeping);
    // The notes may be gone after the wait, so this check comes before any member is touched.
    if (!slept || cancelled.isCancelled() || alive.isGone()) co_return;
    m_latest = std::nullopt;
}

} // namespace corvane
