#pragma once

#include "CorvaneModel/Foundation/Calendar.h"
#include "CorvaneModel/Lists/ListActivity.h"
#include "CorvaneModel/Lists/WorkingDays.h"

#include <QHashFunctions>

#include <optional>

namespace corvane {

class SessionSummary;

// The session list shows the current tier at once and folds the earlier one away.
enum class ListTier { current, earlier };

inline size_t qHash(ListTier tier, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(tier), seed);
}

// Which tier a session belongs to, by the person's own rhythm of working days.
class ListTierRule {
public:
    ListTierRule() = delete;

    // A session is current when its day is on or after the 7th newest working day…
    static constexpr int recentWorkingDays = 7;
    // …and a thread that was returned to stays current back to the 14th.
    static constexpr int returnedWorkingDays = 14;
    // Seconds between two prompts of a thread that make it returned to.
    static constexpr double returnGap = 14400;
    // Seconds to which prompt times are cut down.
    static constexpr double promptBucket = 900;

    // `activity` is the entry of `ListActivity::threads` for the summary's thread, if it has one;
    // when given, the thread's last prompt decides and the summary's own last activity plays no part.
    static ListTier tier(const SessionSummary& summary, const std::optional<ThreadActivity>& activity,
                         const WorkingDays& days, bool isLive, const Calendar& calendar);

    // The day starts the rule compares against, worked out once for a whole list.
    struct Boundaries {
        qsizetype workingDays = 0;
        std::optional<Date> recent;
        std::optional<Date> returned;
    };
    static Boundaries boundaries(const WorkingDays& days);
    // The same judgement as above against boundaries worked out once: a boundary is a day's start, so a
    // moment is on or after its day exactly when the moment itself is at or after it, and no row needs
    // the calendar.
    static ListTier tier(const SessionSummary& summary, const std::optional<ThreadActivity>& activity,
                         const Boundaries& boundaries, bool isLive);
};

} // namespace corvane
