#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QString>

#include <optional>

namespace corvane {

// How a session came about. The raw texts are written into the index and carried in summaries.
enum class SessionOrigin {
    interactive, // a person drove it in the agent's interactive interface
    automated,   // a program started it
    unknown,     // the agent's files do not say
};

QString toRaw(SessionOrigin origin);
template <>
std::optional<SessionOrigin> fromRaw<SessionOrigin>(const QString& raw);
inline size_t qHash(SessionOrigin origin, size_t seed = 0) noexcept {
    return qHashEnum(origin, seed);
}

QJsonValue toJson(SessionOrigin origin);
template <>
SessionOrigin fromJson<SessionOrigin>(const QJsonValue& value);

} // namespace corvane
