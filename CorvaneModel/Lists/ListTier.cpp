/*
 * Sorts a session into the current or the earlier tier by comparing a moment with the starts of
 * the 7th and 14th newest working days. One `tier` asks the calendar and the working days on each
 * call; the other reads the result of `boundaries`, which is worked out first and shared by all
 * rows. Both take the same steps in the same order, so a change to one must be made in the other.
 */
#include "CorvaneModel/Lists/ListTier.h"

#include "CorvaneModel/Lists/SessionSummary.h"

namespace corvane {

ListTier ListTierRule::tier(const SessionSummary& summary, const std::optional<ThreadActivity>& activity,
                            const WorkingDays& days, bool isLive, const Calendar& calendar) {
    if (isLive || summary.isPinned()) return ListTier::current;
    const qsizetype n = days.starts().size();
    // With fewer than 7 working days there is no boundary to compare with, so nothing is folded
    // away. This test also guards the dereference below.
    if (n < recentWorkingDays) return ListTier::current;
    const Date recentBoundary = *days.startOfNewest(recentWorkingDays);

    if (!activity)
        return calendar.startOfDay(summary.lastActivityAt()) >= recentBoundary ? ListTier::current
                                                                               : ListTier::earlier;

    // The thread's last prompt decides; the agent writing later does not keep it current.
    const Date day = calendar.startOfDay(activity->lastPromptAt);
    if (day >= recentBoundary) return ListTier::current;
    // With 20 working days, a last prompt on the 9th newest is earlier, unless the thread was
    // returned to: then it is current back to the 14th.
    if (!activity->wasReturnedTo) return ListTier::earlier;
    if (n < returnedWorkingDays) return ListTier::current;
    return day >= *days.startOfNewest(returnedWorkingDays) ? ListTier::current : ListTier::earlier;
}

ListTierRule::Boundaries ListTierRule::boundaries(const WorkingDays& days) {
    // A boundary may be absent when there are too few working days, so `tier` tests both the count
    // and the value.
    return {.workingDays = days.starts().size(),
            .recent = days.startOfNewest(recentWorkingDays),
            .returned = days.startOfNewest(returnedWorkingDays)};
}

ListTier ListTierRule::tier(const SessionSummary& summary, const std::optional<ThreadActivity>& activity,
                            const Boundaries& boundaries, bool isLive) {
    if (isLive || summary.isPinned()) return ListTier::current;
    if (boundaries.workingDays < recentWorkingDays || !boundaries.recent) return ListTier::current;
    const Date recent = *boundaries.recent;
    if (!activity) return summary.lastActivityAt() >= recent ? ListTier::current : ListTier::earlier;
    const Date last = activity->lastPromptAt;
    if (last >= recent) return ListTier::current;
    if (!activity->wasReturnedTo) return ListTier::earlier;
    if (boundaries.workingDays < returnedWorkingDays || !boundaries.returned) return ListTier::current;
    return last >= *boundaries.returned ? ListTier::current : ListTier::earlier;
}

} // namespace corvane
