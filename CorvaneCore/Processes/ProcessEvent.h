#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Processes/Execution.h"

#include <QList>

#include <optional>
#include <variant>

namespace corvane {

// What the process manager announces about its executions.
struct ProcessEvent {
    // An agent execution started (shells and consoles are never announced).
    struct Started {
        Execution execution;
        bool operator==(const Started&) const = default;
    };
    // An agent's terminal showed output at `moment`.
    struct Activity {
        ExecutionID execution;
        Date moment;
        bool operator==(const Activity&) const = default;
    };
    // The ended execution of an agent, a shell or a console.
    struct Exited {
        Execution execution;
        bool operator==(const Exited&) const = default;
    };
    struct ShellEnded {
        Execution execution;
        bool operator==(const ShellEnded&) const = default;
    };
    struct ConsoleEnded {
        Execution execution;
        bool operator==(const ConsoleEnded&) const = default;
    };
    // The tmux server that held sessions ended while they ran: `how` where it could be learnt (a crash's
    // signal), and every execution that ended with it, each also announced on its own.
    struct ServerEnded {
        // None for the program's own server here.
        std::optional<MachineID> machine;
        std::optional<ExitStatus> how;
        QList<Execution> ended;
        bool operator==(const ServerEnded&) const = default;
    };
    using Value = std::variant<Started, Activity, Exited, ShellEnded, ConsoleEnded, ServerEnded>;

    Value value;

    bool isActivity() const { return std::holds_alternative<Activity>(value); }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    bool operator==(const ProcessEvent&) const = default;
};

} // namespace corvane
