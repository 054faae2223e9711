/*
 * Hashes both structs over the same fields that their defaulted equality compares, so equal values
 * hash equally.
 */
#include "CorvaneModel/Files/FileReading.h"

namespace corvane {

size_t qHash(const FileReading& r, size_t seed) noexcept {
    return qHashMulti(seed, r.stat, r.data, r.isWhole);
}

size_t qHash(const FilePeek& p, size_t seed) noexcept {
    return qHashMulti(seed, p.stat, p.head);
}

} // namespace corvane
