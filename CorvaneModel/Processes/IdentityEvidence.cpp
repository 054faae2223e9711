#include "CorvaneModel/Processes/IdentityEvidence.h"

namespace corvane {

template <>
std::optional<IdentityConfidence> fromRaw<IdentityConfidence>(int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<IdentityConfidence>(raw);
}

QJsonValue toJson(IdentityConfidence confidence) {
    return toRaw(confidence);
}

template <>
IdentityConfidence fromJson<IdentityConfidence>(const QJsonValue& value) {
    const qint64 raw = coding::toInteger(value);
    if (raw >= 0 && raw <= 3) return static_cast<IdentityConfidence>(raw);
    throw DecodingError::corrupted(QStringLiteral("unknown identity confidence %1").arg(raw));
}

size_t qHash(const IdentityEvidence& evidence, size_t seed) noexcept {
    return qHashMulti(seed, evidence.session ? evidence.session->rawValue() : QString(),
                      evidence.session.has_value(), evidence.confidence, evidence.source,
                      evidence.observedAt);
}

} // namespace corvane
