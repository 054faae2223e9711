/*
 * Gives an attention reason its display text and its hash.
 */
#include "CorvaneModel/Sessions/AttentionReason.h"

#include "CorvaneModel/Foundation/RawValue.h"

namespace corvane {

QString AttentionReason::summary() const {
    switch (m_kind) {
    case Kind::permissionRequested:
        return QStringLiteral("Needs permission");
    case Kind::waitingForInput:
        return QStringLiteral("Needs an answer");
    case Kind::exitedUnexpectedly:
        return QStringLiteral("Exited unexpectedly");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

size_t qHash(const AttentionReason& reason, size_t seed) noexcept {
    // The kind's hash seeds the status's hash; without a status the kind's hash is the result.
    seed = qHashEnum(reason.kind(), seed);
    return reason.exitStatus() ? qHash(*reason.exitStatus(), seed) : seed;
}

} // namespace corvane
