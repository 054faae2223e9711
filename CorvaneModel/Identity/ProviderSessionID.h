#pragma once

#include "CorvaneModel/Foundation/Coding.h"

#include <QString>

namespace corvane {

// An agent's own identifier of one of its conversations; any text is taken unchanged.
struct ProviderSessionID {
    QString rawValue;

    ProviderSessionID() = default;
    explicit ProviderSessionID(QString rawValue)
        : rawValue(std::move(rawValue)) {}

    const QString& description() const { return rawValue; }

    bool operator==(const ProviderSessionID&) const = default;
};

inline size_t qHash(const ProviderSessionID& id, size_t seed = 0) noexcept {
    return qHash(id.rawValue, seed);
}

inline QJsonValue toJson(const ProviderSessionID& id) {
    return id.rawValue;
}
template <>
inline ProviderSessionID fromJson<ProviderSessionID>(const QJsonValue& value) {
    return ProviderSessionID(coding::toString(value));
}

} // namespace corvane
