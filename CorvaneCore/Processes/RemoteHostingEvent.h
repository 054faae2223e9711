#pragma once

#include "CorvaneCore/Processes/HostedSurvey.h"
#include "CorvaneModel/Identity/MachineID.h"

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
    std::variant<Adopted, Answered> value;

    bool operator==(const RemoteHostingEvent&) const = default;
};

} // namespace corvane
