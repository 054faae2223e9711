#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QString>

#include <optional>

namespace corvane {

// Whether a session can still be opened. The raw texts are written into the index and carried in
// summaries.
enum class SessionAvailability {
    ok,                // it can be opened and resumed
    transcriptDeleted, // the agent's transcript file is gone
    folderMissing,     // the project folder no longer exists
};

QString toRaw(SessionAvailability availability);
template <>
std::optional<SessionAvailability> fromRaw<SessionAvailability>(const QString& raw);
inline size_t qHash(SessionAvailability availability, size_t seed = 0) noexcept {
    return qHashEnum(availability, seed);
}

QJsonValue toJson(SessionAvailability availability);
template <>
SessionAvailability fromJson<SessionAvailability>(const QJsonValue& value);

} // namespace corvane
