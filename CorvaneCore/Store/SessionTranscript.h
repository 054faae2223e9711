#pragma once

#include "CorvaneModel/Identity/SessionKey.h"

#include <QString>

namespace corvane {

// One transcript file of one segment of a conversation.
struct SessionTranscript {
    SessionKey key;
    // The transcript file's path.
    QString url;

    bool operator==(const SessionTranscript&) const = default;
};

inline size_t qHash(const SessionTranscript& transcript, size_t seed = 0) noexcept {
    return qHashMulti(seed, transcript.key, transcript.url);
}

} // namespace corvane
