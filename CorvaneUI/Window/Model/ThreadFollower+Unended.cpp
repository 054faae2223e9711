#include "CorvaneUI/Window/Model/ThreadFollower.h"

#include "CorvaneUI/Lists/OpenSessions.h"
#include "CorvaneUI/Window/Model/WindowTabs.h"

namespace corvane {

bool ThreadFollower::endedUnwatched(const SessionSummary& summary) const {
    if (!m_tabs.isProcessLost(summary)) return false;
    const std::optional<OpenSessions::LostProcess> mark = m_openSessions.lostMark(summary.key());
    return mark && mark->cause == OpenSessions::LostProcess::Cause::unwatched;
}

} // namespace corvane
