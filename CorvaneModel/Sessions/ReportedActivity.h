#pragma once

#include "CorvaneModel/Sessions/AttentionReason.h"
#include "CorvaneModel/Sessions/SessionState.h"

#include <optional>

namespace corvane {

// The state and attention that an agent's own register reports for a running session.
struct ReportedActivity {
    SessionState state = SessionState::unknown();
    std::optional<AttentionReason> attention;

    bool isBlocked() const { return attention.has_value(); }
    bool isWaitingForPerson() const {
        return attention.has_value() || state.kind() == SessionState::Kind::waitingForInput;
    }
    bool isFinishedTurn() const { return !attention && state.kind() == SessionState::Kind::waitingForInput; }

    // Attention outranks work, work outranks every other state; between equals the first wins.
    static ReportedActivity louder(const ReportedActivity& first, const ReportedActivity& second);

    bool operator==(const ReportedActivity&) const = default;
};

size_t qHash(const ReportedActivity& activity, size_t seed = 0) noexcept;

} // namespace corvane
