/*
 * Tells whether a queued prompt still waits and hashes the same fields that equality compares.
 */
#include "CorvaneModel/Sessions/QueuedPrompt.h"

namespace corvane {

bool QueuedPrompt::isWaiting(Date now) const {
    // Exactly 14400 seconds after queueing, the prompt no longer waits.
    return !queuedAt || now.secondsSince(*queuedAt) < abandonedAfter;
}

size_t qHash(const QueuedPrompt& prompt, size_t seed) noexcept {
    return qHashMulti(seed, prompt.position, prompt.text, prompt.queuedAt.has_value(),
                      prompt.queuedAt.value_or(Date()));
}

} // namespace corvane
