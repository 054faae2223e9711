#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Identity/ExecutionID.h"
#include "CorvaneModel/Processes/Execution.h"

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
    using Value = std::variant<Started, Activity, Exited, ShellEnded, ConsoleEnded>;

    Value value;

    bool isActivity() const { return std::holds_alternative<Activity>(value); }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    bool operator==(const ProcessEvent&) const = default;
};

} // namespace corvane
