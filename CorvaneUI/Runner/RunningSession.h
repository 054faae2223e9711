#pragma once

#include "CorvaneCore/Launching/LiveSurvey.h"
#include "CorvaneModel/Identity/ProjectKey.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Identity/UserProjectID.h"
#include "CorvaneModel/Processes/Execution.h"
#include "CorvaneModel/Sessions/ReportedActivity.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// One execution the session runner holds, live or ended and kept, under the key of the session it
// belongs to (a provisional "launch:" key until the agent's own identifier is known).
struct RunningSession {
    // A default entry (as containers make) stands under the nil launch key.
    SessionKey session = SessionKey::launch(ExecutionID(QUuid()));
    Execution execution;
    // The agent's conversation (thread) identifier, when known.
    std::optional<QString> conversationID;
    QString displayName;
    // The name the listing gives the session a launch under its provisional key became (its first
    // prompt's), which the person sees in the list, the tab and the title.
    std::optional<QString> listedName;
    std::optional<ProjectKey> project;
    // The main worktree's folder when the project folder is a linked worktree.
    std::optional<ProjectKey> parentProject;
    QList<UserProjectID> userProjects;
    // A listing has once given a non-empty list of user projects; until then an empty list does not
    // overwrite `userProjects`.
    bool userProjectsConfirmed = false;
    // What the live survey saw this execution write, the remote-control bridges it holds and what its
    // agent last reported.
    QSet<LiveConversation> writing;
    QSet<QString> bridges;
    std::optional<ReportedActivity> activity;

    const ExecutionID& id() const { return execution.id; }
    bool isLive() const { return !execution.exit.has_value(); }
    // The key's computer with the execution's agent.
    ProviderInstance instance() const { return {session.machine(), execution.provider}; }
    bool isProvisional() const { return session.isProvisional(); }

    bool operator==(const RunningSession&) const = default;
};

// One conversation on one computer, whatever the agent.
struct ThreadIdentity {
    std::optional<MachineID> machine;
    QString conversationID;
    bool operator==(const ThreadIdentity&) const = default;
};

size_t qHash(const ThreadIdentity& thread, size_t seed = 0) noexcept;

} // namespace corvane
