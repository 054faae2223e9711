#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The agent programs the system runs.
enum class ProviderID { claudeCode, codex };

inline constexpr std::array<ProviderID, 2> allProviderIDs{ProviderID::claudeCode, ProviderID::codex};

QString toRaw(ProviderID provider);
template <>
std::optional<ProviderID> fromRaw<ProviderID>(const QString& raw);
// The same for text read in place, without a string of its own.
std::optional<ProviderID> providerFromRaw(QStringView raw);
QString displayName(ProviderID provider);

inline size_t qHash(ProviderID provider, size_t seed = 0) noexcept {
    return qHashEnum(provider, seed);
}

QJsonValue toJson(ProviderID provider);
template <>
ProviderID fromJson<ProviderID>(const QJsonValue& value);

} // namespace corvane
