#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneModel/Identity/MachineID.h"

#include <QString>

#include <optional>

namespace corvane {

struct MachineStatus;

// How one other computer is shown wherever something belongs to it. The machines model makes the badges
// of the computers it knows, with their connection state.
struct MachineBadge {
    // How the icon is drawn.
    enum class Look { plain, dimmedWithBadge, dimmed };

    MachineID machine;
    QString name;
    // A symbol name.
    QString icon;
    Look look = Look::plain;
    QString tooltip;
    // None only for a computer the machines model does not know.
    std::optional<MachineState> state;

    // The badge of a computer as its status stands: the look and tooltip follow its connection state.
    static MachineBadge of(const MachineStatus& status);
    // The badge of a computer the machines model does not know (a removed one, say).
    static MachineBadge unknown(const MachineID& machine);

    bool operator==(const MachineBadge&) const = default;
};

size_t qHash(const MachineBadge& badge, size_t seed = 0) noexcept;

} // namespace corvane
