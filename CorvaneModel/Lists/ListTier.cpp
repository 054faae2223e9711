#include "CorvaneModel/Lists/ListTier.h"

#include "CorvaneModel/Lists/SessionSummary.h"

namespace corvane {

ListTier ListTierRule::tier(const SessionSummary& summary, const std::optional<ThreadActivity>& activity,
                            const WorkingDays& days, bool isLive, const Calendar& calendar) {
    if (isLive || summary.isPinned()) return ListTier::current;
    const qsizetype n = days.starts().size();
    if (n < recentWorkingDays) return ListTier::current;
    const Date recentBoundary = *days.startOfNewest(recentWorkingDays);

    if (!activity)
        return calendar.startOfDay(summary.lastActivityAt()) >= recentBoundary ? ListTier::current
                                                                               : ListTier::earlier;

    // The thread's last prompt decides; the agent writing later does not keep it current.
    const Date day = calendar.startOfDay(activity->lastPromptAt);
    if (day >= recentBoundary) return ListTier::current;
    if (!activity->wasReturnedTo) return ListTier::earlier;
    if (n < returnedWorkingDays) return ListTier::current;
    return day >= *days.startOfNewest(returnedWorkingDays) ? ListTier::current : ListTier::earlier;
}

} // namespace corvane
