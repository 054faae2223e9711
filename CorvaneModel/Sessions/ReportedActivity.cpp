/*
 * Picks the louder of two reports and hashes a report by the fields equality compares.
 */
#include "CorvaneModel/Sessions/ReportedActivity.h"

namespace corvane {

ReportedActivity ReportedActivity::louder(const ReportedActivity& first, const ReportedActivity& second) {
    if (first.attention) return first;
    // Work in the second counts only while the first is not running, so two running reports
    // without attention keep the first.
    const bool secondWorks = second.state.kind() == SessionState::Kind::running &&
                             first.state.kind() != SessionState::Kind::running;
    return second.attention || secondWorks ? second : first;
}

size_t qHash(const ReportedActivity& activity, size_t seed) noexcept {
    seed = qHash(activity.state, seed);
    return activity.attention ? qHash(*activity.attention, seed) : qHashMulti(seed, false);
}

} // namespace corvane
