/*
 * Hashes the launch option structs over the same fields their defaulted equality compares, so
 * equal options hash equally. Optional fields are folded in one after another, with each result
 * seeding the next call.
 */
#include "CorvaneModel/Providers/LaunchOptions.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

size_t qHash(const HookDelivery& hooks, size_t seed) noexcept {
    return qHashMulti(seed, hooks.helper, hooks.socket);
}

size_t qHash(const StatusLineRelay& relay, size_t seed) noexcept {
    return qHashMulti(seed, relay.helper, relay.report);
}

size_t qHash(const LaunchOptions& o, size_t seed) noexcept {
    seed = qHashMulti(seed, o.execution, o.remoteControl, o.extraArguments, o.embeddedSession);
    seed = qHashOptional(o.hooks, seed);
    seed = qHashOptional(o.requestedSessionID, seed);
    return qHashOptional(o.statusLine, seed);
}

} // namespace corvane
