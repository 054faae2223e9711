#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Processes/ProcessRef.h"
#include "CorvaneModel/Providers/LiveSessionRecord.h"
#include "CorvaneModel/Providers/LiveSessionSurvey.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// An agent session that runs outside the system and belongs to a stored session.
struct ExternalSession {
    enum class Match {
        sameConversation, // its session identifier is the stored session's own: both would write one
                          // transcript
        sameThread,       // another session of the same conversation
    };
    enum class Holder {
        agent,        // an agent program runs it
        codexService, // Codex's background service holds the conversation
    };
    // Ordered by case: the later, the more urgent.
    enum class Urgency { unknown, dormant, idle, waiting, active };

    // An idle session quiet for this long is dormant.
    static constexpr double dormantAfter = 900;

    ProviderInstance instance;
    Match match = Match::sameConversation;
    LiveSessionRecord session;
    Holder holder = Holder::agent;

    ProviderID provider() const { return instance.provider; }
    // The outside process, on the instance's computer.
    ProcessRef process() const { return ProcessRef(instance.machine, session.pid); }
    bool wouldShareOneTranscript() const { return match == Match::sameConversation; }
    // Seconds since the register entry last changed; none when it does not say.
    std::optional<double> quietFor(Date now) const;
    Urgency urgency(Date now) const;

    bool operator==(const ExternalSession&) const = default;
};

inline size_t qHash(ExternalSession::Match match, size_t seed = 0) noexcept {
    return qHashEnum(match, seed);
}
inline size_t qHash(ExternalSession::Holder holder, size_t seed = 0) noexcept {
    return qHashEnum(holder, seed);
}
inline size_t qHash(ExternalSession::Urgency urgency, size_t seed = 0) noexcept {
    return qHashEnum(urgency, seed);
}
size_t qHash(const ExternalSession& session, size_t seed = 0) noexcept;

// The outside sessions found for one stored session on one computer.
struct ExternalSessionSurvey {
    // In the order the launcher found them.
    QList<ExternalSession> matches;
    LiveSessionSurvey::Coverage coverage = LiveSessionSurvey::Coverage::complete();
    Date takenAt;
    // When the other computer gave no answer, the words saying why.
    std::optional<QString> machineDidNotAnswer;

    bool isClear() const { return matches.isEmpty() && coverage.isConclusive() && !machineDidNotAnswer; }
    bool isInconclusive() const { return matches.isEmpty() && !coverage.isConclusive(); }
    // The outside session that speaks for the survey: the very conversation before the thread,
    // then the most urgent, then the earliest listed.
    std::optional<ExternalSession> principal(Date now) const;

    bool operator==(const ExternalSessionSurvey&) const = default;
};

size_t qHash(const ExternalSessionSurvey& survey, size_t seed = 0) noexcept;

} // namespace corvane
