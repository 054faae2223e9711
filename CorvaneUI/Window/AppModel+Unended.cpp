#include "CorvaneUI/Window/AppModel.h"

#include <algorithm>
#include <cmath>

namespace corvane {

bool AppModel::endedUnwatched(const SessionSummary& summary) const {
    if (!isProcessLost(summary)) return false;
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    return mark && mark->cause == OpenSessions::LostProcess::Cause::unwatched;
}

void AppModel::setShellFraction(double fraction) {
    const double kept = std::clamp(fraction, minimumShellFraction, maximumShellFraction);
    // The split view calls this on every step of a drag.
    if (std::abs(kept - m_shellFraction.value()) <= 0.001) return;
    m_shellFraction = kept;
    saveWindowState();
}

} // namespace corvane
