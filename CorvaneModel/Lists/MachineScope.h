#pragma once

#include "CorvaneModel/Identity/MachineID.h"

#include <optional>

namespace corvane {

// The computer a session list looks at: one other computer, or this one.
class MachineScope {
public:
    static MachineScope forMachine(MachineID machine) { return MachineScope(std::move(machine)); }
    static MachineScope thisMac() { return MachineScope(std::nullopt); }

    bool isThisMac() const { return !m_machine.has_value(); }
    // The computer of the `machine` case; none for this computer.
    const std::optional<MachineID>& machine() const { return m_machine; }

    bool operator==(const MachineScope&) const = default;

private:
    explicit MachineScope(std::optional<MachineID> machine)
        : m_machine(std::move(machine)) {}
    std::optional<MachineID> m_machine;
};

inline size_t qHash(const MachineScope& scope, size_t seed = 0) noexcept {
    return scope.machine() ? qHashMulti(seed, 0, *scope.machine()) : qHashMulti(seed, 1);
}

} // namespace corvane
