/*
 * Translates a register entry into the app's own terms: status text to and from the enum, the
 * status to a reported activity, and a conversation identifier to a URL. A status, when there is
 * one, decides the activity alone; the transcript's activity is only the fallback. The record's
 * hash covers the fields that its equality compares.
 */
#include "CorvaneModel/Providers/LiveSessionRecord.h"

#include "CorvaneModel/Foundation/Hashing.h"
#include "CorvaneModel/Sessions/RemoteControlLink.h"

namespace corvane {

namespace {
// Indexed by the enum's numeric value, so the order must match the declaration of Status: busy is
// 0, shell is 3.
constexpr QLatin1StringView statusNames[] = {QLatin1StringView("busy"), QLatin1StringView("idle"),
                                             QLatin1StringView("waiting"), QLatin1StringView("shell")};
} // namespace

QString toRaw(LiveSessionRecord::Status status) {
    return statusNames[static_cast<int>(status)];
}

template <>
std::optional<LiveSessionRecord::Status> fromRaw<LiveSessionRecord::Status>(const QString& raw) {
    // The match is exact, case included. The bound must grow with the table, or an added status
    // would never be recognised.
    for (int i = 0; i < 4; ++i)
        if (raw == statusNames[i]) return static_cast<LiveSessionRecord::Status>(i);
    return std::nullopt;
}

std::optional<ReportedActivity> LiveSessionRecord::reportedActivity() const {
    if (!status) return transcriptActivity;
    switch (*status) {
    case Status::busy:
        return ReportedActivity{SessionState::running(), std::nullopt};
    case Status::idle:
        // Idle and waiting can share this state; only waiting adds an attention reason.
        return ReportedActivity{SessionState::waitingForInput(), std::nullopt};
    case Status::waiting:
        // The word may stand anywhere and in any case, so "Permission to edit" counts as a
        // permission request, while a missing text falls through to plain input.
        if (waitingFor && waitingFor->contains(QLatin1StringView("permission"), Qt::CaseInsensitive))
            return ReportedActivity{SessionState::waitingForPermission(),
                                    AttentionReason::permissionRequested()};
        return ReportedActivity{SessionState::waitingForInput(), AttentionReason::waitingForInput()};
    case Status::shell:
        // A shell yields none even when the record carries a transcript activity.
        break;
    }
    return std::nullopt;
}

std::optional<QUrl> LiveSessionRecord::remoteControlURL() const {
    if (!conversationID) return std::nullopt;
    return RemoteControlLink::url(*conversationID);
}

size_t qHash(const LiveSessionRecord& r, size_t seed) noexcept {
    seed = qHashMulti(seed, r.pid, r.isNameUserChosen, r.isNameSetByHook);
    seed = qHashOptional(r.processStartedAt, seed);
    seed = qHashOptional(r.sessionStartedAt, seed);
    seed = qHashOptional(r.sessionID, seed);
    seed = qHashOptional(r.workingDirectory, seed);
    seed = qHashOptional(r.name, seed);
    seed = qHashOptional(r.conversationID, seed);
    seed = qHashOptional(r.status, seed);
    seed = qHashOptional(r.unrecognizedStatus, seed);
    seed = qHashOptional(r.waitingFor, seed);
    seed = qHashOptional(r.updatedAt, seed);
    seed = qHashOptional(r.tmuxTarget, seed);
    seed = qHashOptional(r.cliVersion, seed);
    seed = qHashOptional(r.transcriptActivity, seed);
    seed = qHashOptional(r.processStartTicks, seed);
    return qHashOptional(r.pidDomain, seed);
}

} // namespace corvane
