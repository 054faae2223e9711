#pragma once

#include "CorvaneCore/Processes/HostedSurvey.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Processes/Execution.h"

#include <QList>

#include <variant>

namespace corvane {

// What the hosting of sessions on other computers announces.
struct RemoteHostingEvent {
    // Adopting the system's tmux sessions on that computer found these.
    struct Adopted {
        MachineID machine;
        HostedSurvey survey;
        bool operator==(const Adopted&) const = default;
    };
    // The computer's hosting channel answered; `listedCompletely`: its sessions were all listed.
    struct Answered {
        MachineID machine;
        bool listedCompletely = false;
        bool operator==(const Answered&) const = default;
    };
    // The system's tmux there was found gone while it held live sessions: crashed or ended there. Each of these
    // ended with it.
    struct ServerEnded {
        MachineID machine;
        QList<Execution> ended;
        bool operator==(const ServerEnded&) const = default;
    };
    std::variant<Adopted, Answered, ServerEnded> value;

    bool operator==(const RemoteHostingEvent&) const = default;
};

} // namespace corvane
