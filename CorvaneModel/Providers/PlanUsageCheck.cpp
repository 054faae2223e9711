/*
 * Computes hashes for usage-check outcomes and runs from the same fields their equality compares,
 * so equal values hash alike.
 */
#include "CorvaneModel/Providers/PlanUsageCheck.h"

#include "CorvaneModel/Foundation/RawValue.h"

namespace corvane {

size_t qHash(const PlanUsageCheckOutcome& outcome, size_t seed) noexcept {
    return qHashMulti(seed, qHashEnum(outcome.kind()), outcome.text());
}

size_t qHash(const PlanUsageCheckRun& run, size_t seed) noexcept {
    // Presence is hashed apart from the text, so an absent version and an empty one feed different
    // input.
    return qHashMulti(seed, run.outcome, run.version.has_value(), run.version.value_or(QString()));
}

} // namespace corvane
