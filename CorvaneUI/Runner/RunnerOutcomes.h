#pragma once

#include "CorvaneUI/Runner/ExternalSessionPrompt.h"
#include "CorvaneUI/Runner/UnansweredMachinePrompt.h"

#include "CorvaneModel/Identity/CorvaneError.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <variant>

namespace corvane {

// What resuming a conversation that ran elsewhere came to, once its copies were stopped.
struct TakeoverOutcome {
    struct Resumed {
        SessionKey session;
        bool operator==(const Resumed&) const = default;
    };
    struct MachineDidNotAnswer {
        UnansweredMachinePrompt prompt;
        bool operator==(const MachineDidNotAnswer&) const = default;
    };
    // The conversation is now held by something else: ask again.
    struct Ask {
        ExternalSessionPrompt prompt;
        bool operator==(const Ask&) const = default;
    };
    struct NotResumed {
        bool operator==(const NotResumed&) const = default;
    };
    std::variant<Resumed, MachineDidNotAnswer, Ask, NotResumed> value;
    bool operator==(const TakeoverOutcome&) const = default;
};

// What the phone console's resume of a listed session came to.
struct ConsoleResumeOutcome {
    struct AlreadyRunning {
        SessionKey session;
        bool operator==(const AlreadyRunning&) const = default;
    };
    struct Blocked {
        QString reason;
        bool operator==(const Blocked&) const = default;
    };
    struct RunningElsewhere {
        ExternalSessionPrompt prompt;
        bool operator==(const RunningElsewhere&) const = default;
    };
    struct MachineDidNotAnswer {
        UnansweredMachinePrompt prompt;
        bool operator==(const MachineDidNotAnswer&) const = default;
    };
    struct Launched {
        SessionKey session;
        bool operator==(const Launched&) const = default;
    };
    struct Failed {
        CorvaneError error;
        bool operator==(const Failed&) const = default;
    };
    std::variant<AlreadyRunning, Blocked, RunningElsewhere, MachineDidNotAnswer, Launched, Failed> value;
    bool operator==(const ConsoleResumeOutcome&) const = default;
};

// What the phone console's start of a new session came to.
struct ConsoleStartOutcome {
    struct Launched {
        SessionKey session;
        bool operator==(const Launched&) const = default;
    };
    struct Failed {
        CorvaneError error;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Launched, Failed> value;
    bool operator==(const ConsoleStartOutcome&) const = default;
};

} // namespace corvane
