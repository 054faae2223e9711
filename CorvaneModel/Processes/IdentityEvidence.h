#pragma once

#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/RawValue.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <optional>

namespace corvane {

// How sure an identification of an execution is; ordered by raw value, `unknown` the least.
enum class IdentityConfidence { unknown = 0, provisional = 1, likely = 2, confirmed = 3 };

inline int toRaw(IdentityConfidence confidence) {
    return static_cast<int>(confidence);
}
template <>
std::optional<IdentityConfidence> fromRaw<IdentityConfidence>(int raw);
inline size_t qHash(IdentityConfidence confidence, size_t seed = 0) noexcept {
    return qHashEnum(confidence, seed);
}
QJsonValue toJson(IdentityConfidence confidence);
template <>
IdentityConfidence fromJson<IdentityConfidence>(const QJsonValue& value);

// One observation about which agent session an execution is.
struct IdentityEvidence {
    enum class Source {
        launchArgument,          // the session identifier the agent was launched with
        hook,                    // an agent hook event
        openTranscript,          // the transcript file the process has open
        workingDirectoryAndTime, // a match of working folder and time
    };

    std::optional<SessionKey> session;
    IdentityConfidence confidence = IdentityConfidence::unknown;
    Source source = Source::launchArgument;
    Date observedAt;

    // No session, confidence `unknown`.
    static IdentityEvidence none(Date at, Source source) {
        return {std::nullopt, IdentityConfidence::unknown, source, at};
    }

    bool operator==(const IdentityEvidence&) const = default;
};

inline size_t qHash(IdentityEvidence::Source source, size_t seed = 0) noexcept {
    return qHashEnum(source, seed);
}
size_t qHash(const IdentityEvidence& evidence, size_t seed = 0) noexcept;

} // namespace corvane
