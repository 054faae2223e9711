/*
 * Hashes signals from the inside out: a notice feeds the hash of its kind, which feeds that of the
 * signal. Each result seeds the next step.
 */
#include "CorvaneModel/Sessions/StateSignal.h"

#include "CorvaneModel/Foundation/Hashing.h"
#include "CorvaneModel/Foundation/RawValue.h"

namespace corvane {

size_t qHash(const StateSignal::Notice& notice, size_t seed) noexcept {
    return qHashMulti(seed, qHashEnum(notice.kind()), notice.otherType());
}

size_t qHash(const StateSignal::Kind& kind, size_t seed) noexcept {
    seed = qHashEnum(kind.kind(), seed);
    // At most one of source, reason and notice holds a value, depending on the case.
    seed = qHashOptional(kind.source(), seed);
    seed = qHashOptional(kind.reason(), seed);
    return qHashOptional(kind.notice(), seed);
}

size_t qHash(const StateSignal& signal, size_t seed) noexcept {
    seed = qHash(signal.kind, seed);
    seed = qHashOptional(signal.session, seed);
    seed = qHashOptional(signal.execution, seed);
    return qHash(signal.at, seed);
}

} // namespace corvane
