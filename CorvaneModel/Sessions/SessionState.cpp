/*
 * Hashes a session state from its kind and, where there is one, its exit status.
 */
#include "CorvaneModel/Sessions/SessionState.h"

#include "CorvaneModel/Foundation/RawValue.h"

namespace corvane {

size_t qHash(const SessionState& state, size_t seed) noexcept {
    seed = qHashMulti(seed, qHashEnum(state.kind()), state.exitStatus().has_value());
    return state.exitStatus() ? qHash(*state.exitStatus(), seed) : seed;
}

} // namespace corvane
