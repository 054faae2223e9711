/*
 * Tells whether a lost process has the cause unwatched, which takes both a session that counts as
 * lost and a mark with that cause.
 */
#include "CorvaneUI/Window/AppModel.h"

#include "CorvaneUI/Window/Model/WindowTabs.h"

#include <algorithm>
#include <cmath>

namespace corvane {

bool AppModel::endedUnwatched(const SessionSummary& summary) const {
    if (!m_tabs->isProcessLost(summary)) return false;
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    return mark && mark->cause == OpenSessions::LostProcess::Cause::unwatched;
}

} // namespace corvane
