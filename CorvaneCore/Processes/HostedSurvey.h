#pragma once

#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/SessionKey.h"
#include "CorvaneModel/Processes/Execution.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// What adopting the sessions left in the program's tmux server found.
struct HostedSurvey {
    // One session held again, with the session key it belongs to (a shell: the one it stands beside).
    struct Adoption {
        Execution execution;
        std::optional<SessionKey> session;
        bool operator==(const Adoption&) const = default;
    };

    QList<Adoption> adopted;
    QList<Adoption> shells;
    // Only when consoles are taken.
    QList<Adoption> consoles;
    // Agents whose pane had ended, each with its exit status.
    QList<Execution> endedWhileAway;
    // Live sessions of the program whose metadata could not be read into an execution.
    QList<ExecutionID> unread;
    // Why the server could not be surveyed.
    std::optional<QString> shortfall;

    static HostedSurvey notHosting() { return {}; }

    bool operator==(const HostedSurvey&) const = default;
};

} // namespace corvane
