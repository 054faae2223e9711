/*
 * Hashes a kept reading over the same three fields its equality compares.
 */
#include "CorvaneModel/Projects/GitKeptReading.h"

namespace corvane {

size_t qHash(const GitKeptReading& reading, size_t seed) noexcept {
    return qHashMulti(seed, reading.status, reading.lastReadAt, reading.reason);
}

} // namespace corvane
