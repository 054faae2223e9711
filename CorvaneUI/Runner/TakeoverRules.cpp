/*
 * Decides what a person may do about a conversation that is already running outside the
 * application, and which processes may be stopped for it. `actions` collects a proof of identity
 * for each process it could stop, using the `canProveStart` callback it is given.
 * `isProvenProcess` later compares such a proof with a match, so that a process number reused by
 * another program isn't taken for the same process.
 */
#include "CorvaneUI/Runner/TakeoverRules.h"

#include <algorithm>
#include <cmath>

namespace corvane::takeover {

namespace {

constexpr double sameStartTolerance = 2.0;

} // namespace

bool canProveStart(const ExternalSession& session, const std::optional<QString>& system) {
    if (!session.instance.machine) return true;
    const bool hasTicks = session.session.processStartTicks.has_value();
    // The domain in the session's own record wins over the `system` passed in. If neither is
    // known, the start ticks are required, as for any system but "darwin".
    const std::optional<QString> domain = session.session.pidDomain ? session.session.pidDomain : system;
    if (domain == QStringLiteral("darwin")) return !hasTicks;
    return hasTicks;
}

QList<ExternalSessionPrompt::Action>
actions(const ExternalSession& principal, const QList<ExternalSession>& matches, Date now,
        const std::optional<QString>& paneAddress, bool resumesInCodex,
        const std::function<bool(const ExternalSession&)>& canProveStart) {
    using Action = ExternalSessionPrompt::Action;
    QList<Action> list;
    if (principal.holder == ExternalSession::Holder::agent && paneAddress)
        list.append(Action::OpenHere{.tmuxTarget = *paneAddress, .process = principal.process()});
    if (const auto link = principal.session.remoteControlURL()) list.append(Action::OpenOnWeb{.url = *link});

    QList<ExternalSession> same;
    for (const auto& match : matches)
        if (match.match == ExternalSession::Match::sameConversation) same.append(match);
    QList<Action::Stoppable> proofs;
    // A match that is skipped here leaves `proofs` shorter than `same`, and that withholds the
    // stop button below.
    for (const auto& match : same) {
        if (match.holder != ExternalSession::Holder::agent) continue;
        if (match.urgency(now) == ExternalSession::Urgency::active) continue;
        if (!canProveStart(match) || !match.session.processStartedAt) continue;
        proofs.append({.process = match.process(),
                       .startedAt = *match.session.processStartedAt,
                       .startTicks = match.session.processStartTicks});
    }

    if (principal.match == ExternalSession::Match::sameConversation) {
        // Stopping is offered only if every holder of this conversation can be stopped: with two
        // matches and one of them active, there is one proof for two, and no button. Otherwise
        // resuming would leave another agent in the conversation.
        if (!same.isEmpty() && proofs.size() == same.size())
            list.append(Action::StopAndResume{.processes = proofs});
        const bool codexHolds = std::any_of(same.begin(), same.end(), [](const ExternalSession& match) {
            return match.holder == ExternalSession::Holder::codexService;
        });
        if (codexHolds && resumesInCodex) list.append(Action::ResumeAfterCodex{});
    }
    if (principal.match == ExternalSession::Match::sameThread) list.append(Action::StartSecondAgent{});
    list.append(Action::Cancel{});
    return list;
}

bool isProvenProcess(const ExternalSession& match, const ExternalSessionPrompt::Action::Stoppable& proof) {
    if (match.process() != proof.process) return false;
    const LiveSessionRecord& record = match.session;
    // When both sides have ticks, they alone decide; a close start time doesn't make up for
    // unequal ticks.
    if (record.processStartTicks && proof.startTicks) return *record.processStartTicks == *proof.startTicks;
    if (!record.processStartedAt) return false;
    // Starts at 100.0 and 101.5 count as the same, 100.0 and 102.5 don't.
    return std::abs(record.processStartedAt->secondsSinceReference() -
                    proof.startedAt.secondsSinceReference()) <= sameStartTolerance;
}

} // namespace corvane::takeover
