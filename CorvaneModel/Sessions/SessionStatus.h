#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Processes/IdentityEvidence.h"
#include "CorvaneModel/Sessions/AttentionReason.h"
#include "CorvaneModel/Sessions/SessionState.h"

#include <optional>

namespace corvane {

// The status of one indexed session as the lists show it.
struct SessionStatus {
    SessionKey session;
    SessionState state;
    // How sure the system is that the process behind the state is this session.
    IdentityConfidence confidence = IdentityConfidence::unknown;
    std::optional<AttentionReason> attention;
    Date updatedAt;

    bool operator==(const SessionStatus&) const = default;
};

size_t qHash(const SessionStatus& status, size_t seed = 0) noexcept;

} // namespace corvane
