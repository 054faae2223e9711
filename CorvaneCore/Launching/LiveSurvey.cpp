/*
 * Answers whether a listed session's conversation is live outside the system, from the identities
 * a survey collected. Conversation matching goes through the guard's own rule, so a survey and a
 * direct check agree on what counts as the same conversation. `carrying` links one survey to the
 * next: it keeps the last known state of instances that fell silent, and `isUnknown` reports from
 * that state.
 */
#include "CorvaneCore/Launching/LiveSurvey.h"

#include "CorvaneCore/Launching/LaunchGuard.h"
#include "CorvaneCore/Launching/LaunchGuard_p.h"

namespace corvane {

std::optional<SessionKey> LiveConversation::sessionKey() const {
    if (!sessionID) return std::nullopt;
    return SessionKey::session(instance, *sessionID);
}

bool LiveConversation::matches(const SessionSummary& summary) const {
    return instance == summary.instance() && LaunchGuard::match(sessionID, conversationID, summary).has_value();
}

// Stricter than `matches`: a shared conversation id is not enough, so another segment of the same
// conversation gives false.
bool LiveConversation::isWriting(const SessionSummary& summary) const {
    const auto& key = summary.key();
    return instance == summary.instance() && sessionID && launchGuardIsAgentKey(key) &&
           key.identifier() == sessionID->rawValue;
}

// The presence flags are hashed as well because equality tells a missing id from an empty one.
size_t qHash(const LiveConversation& conversation, size_t seed) noexcept {
    return qHashMulti(seed, conversation.instance, conversation.sessionID.has_value(),
                      conversation.sessionID ? conversation.sessionID->rawValue : QString(),
                      conversation.conversationID.has_value(), conversation.conversationID.value_or(QString()));
}

bool RunningElsewhere::contains(const SessionSummary& summary) const {
    const auto instance = summary.instance();
    for (const auto& identity : identities) {
        if (identity.instance == instance && LaunchGuard::match(identity.sessionID, identity.conversationID, summary))
            return true;
    }
    return false;
}

// A current sighting outranks a remembered one, so a session is not both running elsewhere and
// unknown.
bool RunningElsewhere::isUnknown(const SessionSummary& summary) const {
    if (unknown.isEmpty() || contains(summary)) return false;
    const auto instance = summary.instance();
    const auto& key = summary.key();
    for (const auto& conversation : unknown) {
        if (conversation.instance != instance) continue;
        if (conversation.sessionID && launchGuardIsAgentKey(key) && key.identifier() == conversation.sessionID->rawValue)
            return true;
        if (conversation.conversationID && summary.conversationID() &&
            *conversation.conversationID == *summary.conversationID())
            return true;
    }
    return false;
}

// Example: c1 is seen on instance A, then A misses two surveys. The first takes c1 from
// `previous.identities`, the second from `previous.unknown`; once A answers, c1 is no longer
// carried.
RunningElsewhere RunningElsewhere::carrying(const RunningElsewhere& previous,
                                            const QSet<ProviderInstance>& unanswered) const {
    RunningElsewhere result{.identities = identities, .unknown = {}};
    if (unanswered.isEmpty()) return result;
    result.unknown = unknown;
    for (const auto* earlier : {&previous.identities, &previous.unknown}) {
        for (const auto& conversation : *earlier) {
            if (unanswered.contains(conversation.instance)) result.unknown.insert(conversation);
        }
    }
    return result;
}

size_t qHash(const RemoteControlEntry& entry, size_t seed) noexcept {
    return qHashMulti(seed, entry.machine.has_value(), entry.machine ? entry.machine->rawValue() : QString(),
                      entry.bridge);
}

} // namespace corvane
