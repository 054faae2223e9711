/*
 * Hashes a session's status over every field that equality compares.
 */
#include "CorvaneModel/Sessions/SessionStatus.h"

namespace corvane {

size_t qHash(const SessionStatus& status, size_t seed) noexcept {
    seed = qHashMulti(seed, status.session, status.state, status.confidence, status.updatedAt);
    // Missing attention still mixes in a marker value.
    return status.attention ? qHash(*status.attention, seed) : qHashMulti(seed, false);
}

} // namespace corvane
