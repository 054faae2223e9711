#include "CorvaneUI/Machines/MachineBadge.h"

#include <QHashFunctions>

namespace corvane {

MachineBadge MachineBadge::unknown(const MachineID& machine) {
    return MachineBadge{.machine = machine,
                        .name = QStringLiteral("another computer"),
                        .icon = QStringLiteral("questionmark.square.dashed"),
                        .look = Look::dimmed,
                        .tooltip = QStringLiteral("On a computer that is not in Settings \u203A Remote Computers")};
}

size_t qHash(const MachineBadge& badge, size_t seed) noexcept {
    return qHashMulti(seed, badge.machine.rawValue(), badge.name, badge.icon, int(badge.look), badge.tooltip);
}

} // namespace corvane
