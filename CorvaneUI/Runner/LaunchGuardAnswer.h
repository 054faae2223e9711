#pragma once

#include "CorvaneUI/Runner/ExternalSessionPrompt.h"
#include "CorvaneUI/Runner/UnansweredMachinePrompt.h"

#include <type_traits>
#include <variant>

namespace corvane {

// The verdict on a session about to be resumed: ask the person, say its computer could not be checked,
// or resume.
class LaunchGuardAnswer {
public:
    struct Ask {
        ExternalSessionPrompt prompt;
        bool operator==(const Ask&) const = default;
    };
    struct MachineDidNotAnswer {
        UnansweredMachinePrompt prompt;
        bool operator==(const MachineDidNotAnswer&) const = default;
    };
    struct Clear {
        bool operator==(const Clear&) const = default;
    };
    using Value = std::variant<Ask, MachineDidNotAnswer, Clear>;

    template <class Case>
    requires std::is_constructible_v<Value, Case&&> LaunchGuardAnswer(Case&& value)
        : m_value(std::forward<Case>(value)) {}

    const Value& value() const { return m_value; }
    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(m_value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&m_value);
    }

    bool operator==(const LaunchGuardAnswer&) const = default;

private:
    Value m_value;
};

} // namespace corvane
