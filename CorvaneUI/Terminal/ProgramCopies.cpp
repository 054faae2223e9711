/*
 * Holds the latest copy notice and takes it down after a delay: each note publishes a new value,
 * then starts a coroutine that sleeps on the clock and clears it.
 */
#include "CorvaneUI/Terminal/ProgramCopies.h"

#include "CorvaneModel/Foundation/WallClock.h"

#include <QPointer>

namespace corvane {

namespace {

QCoro::Task<void> hideAfter(QPointer<ProgramCopies> copies, WallClock& clock, CancellationToken token,
                            std::function<void()> hide) {
    auto sleeping = clock.sleep(ProgramCopies::duration, token);
    co_await std::move(sleeping);
    // `hide` captures a bare `this`, so the guard is checked after the sleep and before the call.
    if (token.isCancelled() || !copies) co_return;
    hide();
}

} // namespace

ProgramCopies::ProgramCopies(WallClock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock) {}

ProgramCopies::~ProgramCopies() = default;

void ProgramCopies::note(const ExecutionID& execution, int characters) {
    ++m_serial;
    setLatest(ProgramCopy{.execution = execution, .characters = characters, .serial = m_serial});
    // Replaced before its token is taken: with notes at 0 s and 3 s, the notice goes at 7 s, not 4
    // s.
    m_hide = CancellationSource();
    hideAfter(QPointer<ProgramCopies>(this), m_clock, m_hide.token(),
              [this] { setLatest(std::nullopt); });
}

void ProgramCopies::setLatest(std::optional<ProgramCopy> latest) {
    if (m_latest == latest) return;
    m_latest = std::move(latest);
    Q_EMIT latestChanged();
}

} // namespace corvane
