#pragma once

#include "CorvaneModel/Lists/ActivityThread.h"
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

// The order of conversation threads: by machine text (empty for this computer), then conversation
// identifier, both compared as plain text.
bool threadPrecedes(const ActivityThread::Conversation& a, const ActivityThread::Conversation& b);

} // namespace corvane
