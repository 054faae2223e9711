/*
 * Hashes an availability through its public accessors, in step with its equality.
 */
#include "CorvaneModel/Providers/ProviderAvailability.h"

#include "CorvaneModel/Foundation/RawValue.h"

namespace corvane {

size_t qHash(const ProviderAvailability& availability, size_t seed) noexcept {
    // Path and reason share one stored string but fill separate places here; the missing one
    // counts as empty. The has_value flag keeps an absent version apart from an empty one.
    return qHashMulti(seed, qHashEnum(availability.kind()), availability.executable().value_or(QString()),
                      availability.reason().value_or(QString()), availability.version().has_value(),
                      availability.version().value_or(QString()), availability.capabilities());
}

} // namespace corvane
