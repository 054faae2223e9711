#pragma once

// The values of the live survey: which conversations run where, and which of them the system's own
// executions are writing.

#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/ProviderInstance.h"
#include "CorvaneModel/Identity/ProviderSessionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneModel/Providers/LiveSessionSurvey.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// One conversation seen live on one agent instance.
struct LiveConversation {
    ProviderInstance instance;
    // The running segment's own session id, when the register states it.
    std::optional<ProviderSessionID> sessionID;
    // The id across segments: the register's own, else the one the index holds for the session.
    std::optional<QString> conversationID;

    // The key of `sessionID` for the instance's provider and machine; none without a session id.
    std::optional<SessionKey> sessionKey() const;
    // Same instance, and the guard's match rule finds a match.
    bool matches(const SessionSummary& summary) const;
    // This is that very session segment (never for a provisional launch key).
    bool isWriting(const SessionSummary& summary) const;

    bool operator==(const LiveConversation&) const = default;
};

size_t qHash(const LiveConversation& conversation, size_t seed = 0) noexcept;

// The conversations live outside the system's own executions.
struct RunningElsewhere {
    // Seen outside the system by the survey that produced this value.
    QSet<LiveConversation> identities;
    // Seen outside by an earlier survey on an instance that did not answer since; a fresh survey
    // leaves it empty and `carrying` fills it.
    QSet<LiveConversation> unknown;

    // The last survey saw the session's conversation live outside the system.
    bool contains(const SessionSummary& summary) const;
    // Not seen now, but an instance that stopped answering had it live outside the system.
    bool isUnknown(const SessionSummary& summary) const;
    // This value's identities, with what `previous` knew of the `unanswered` instances as unknown.
    RunningElsewhere carrying(const RunningElsewhere& previous, const QSet<ProviderInstance>& unanswered) const;

    bool operator==(const RunningElsewhere&) const = default;
};

// What one instance's register answered about the system's own executions.
struct RegisterReading {
    LiveSessionSurvey::Coverage coverage = LiveSessionSurvey::Coverage::complete();
    // Status words of own rows that the provider did not recognise.
    QHash<ExecutionID, QString> unrecognizedStatuses;
    QHash<ExecutionID, QString> versions;
    // Own executions with a row that states no session id.
    QSet<ExecutionID> unidentified;
    // Own executions with a row that states no status at all.
    QSet<ExecutionID> unstated;

    bool operator==(const RegisterReading&) const = default;
};

// One remote-control entry seen live.
struct RemoteControlEntry {
    std::optional<MachineID> machine;
    // The register row's conversation id (for Claude Code the normalised remote-control session id).
    QString bridge;

    bool operator==(const RemoteControlEntry&) const = default;
};

size_t qHash(const RemoteControlEntry& entry, size_t seed = 0) noexcept;

struct LiveSurvey {
    RunningElsewhere elsewhere;
    // For each own execution, the conversations its processes are writing.
    QHash<ExecutionID, QSet<LiveConversation>> own;
    // The most pressing activity reported for each own execution.
    QHash<ExecutionID, ReportedActivity> activity;
    QHash<ProviderInstance, RegisterReading> registers;
    // Instances on other computers that were not asked or did not answer.
    QSet<ProviderInstance> unanswered;
    // For each own execution, the remote-control ids of its rows.
    QHash<ExecutionID, QSet<QString>> registerBridges;
    QSet<RemoteControlEntry> entries;
    // Names the person chose, or a hook set.
    QHash<RemoteControlEntry, QString> chosenNames;

    bool operator==(const LiveSurvey&) const = default;
};

} // namespace corvane
