#pragma once

// What the launch guard's check, survey and stop share.

#include "CorvaneCore/Launching/LaunchGuard.h"

namespace corvane {

inline QString launchGuardStaleWords() {
    return QStringLiteral("it has not answered completely for more than three ticks");
}
inline QString launchGuardStoppedWords() {
    return QStringLiteral("it stopped answering while it was being read");
}

// A key of an agent's own session, not a provisional launch key.
inline bool launchGuardIsAgentKey(const SessionKey& key) {
    const auto prefix = key.prefix();
    return prefix == u"claude" || prefix == u"codex";
}

// The provider's register; a provider that fails answers that it could not read it.
QCoro::Task<LiveSessionSurvey> launchGuardReadRegister(std::shared_ptr<const SessionProvider> provider);
// The index's conversation id for the session; a failing lookup knows none.
QCoro::Task<std::optional<QString>> launchGuardAskThread(LaunchGuard::ThreadOf threadOf, SessionKey key);

} // namespace corvane
