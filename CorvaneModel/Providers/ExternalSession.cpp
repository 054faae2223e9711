/*
 * Rates how urgent an outside session is and picks the one that speaks for a survey. Urgency
 * follows the recorded status, and the quiet time matters only for an idle session. The choice
 * ranks by match first and by urgency second, with the time given by the caller.
 */
#include "CorvaneModel/Providers/ExternalSession.h"

#include "CorvaneModel/Foundation/Hashing.h"

namespace corvane {

std::optional<double> ExternalSession::quietFor(Date now) const {
    if (!session.updatedAt) return std::nullopt;
    return now.secondsSince(*session.updatedAt);
}

ExternalSession::Urgency ExternalSession::urgency(Date now) const {
    if (!session.status) return Urgency::unknown;
    switch (*session.status) {
    case LiveSessionRecord::Status::busy:
    case LiveSessionRecord::Status::shell:
        return Urgency::active;
    case LiveSessionRecord::Status::waiting:
        return Urgency::waiting;
    case LiveSessionRecord::Status::idle:
        break;
    }
    const auto quiet = quietFor(now);
    // No update time counts as dormant, and so does a quiet time of exactly 900 seconds; at 899
    // the session is still idle.
    return !quiet || *quiet >= dormantAfter ? Urgency::dormant : Urgency::idle;
}

std::optional<ExternalSession> ExternalSessionSurvey::principal(Date now) const {
    if (matches.isEmpty()) return std::nullopt;
    const ExternalSession* best = &matches.first();
    for (qsizetype i = 1; i < matches.size(); ++i) {
        const ExternalSession& candidate = matches[i];
        // A dormant sameConversation replaces a waiting sameThread, and an active sameThread after
        // it cannot win the place back. Urgency must be strictly greater, so the earlier entry
        // keeps a tie.
        const bool closerMatch = candidate.match == ExternalSession::Match::sameConversation &&
                                 best->match == ExternalSession::Match::sameThread;
        const bool moreUrgent = candidate.match == best->match && candidate.urgency(now) > best->urgency(now);
        if (closerMatch || moreUrgent) best = &candidate;
    }
    return *best;
}

size_t qHash(const ExternalSession& session, size_t seed) noexcept {
    return qHashMulti(seed, session.instance, session.match, session.session, session.holder);
}

size_t qHash(const ExternalSessionSurvey& survey, size_t seed) noexcept {
    seed = qHashMulti(seed, survey.matches, survey.coverage, survey.takenAt);
    return qHashOptional(survey.machineDidNotAnswer, seed);
}

} // namespace corvane
