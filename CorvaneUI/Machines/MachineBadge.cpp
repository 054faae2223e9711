#include "CorvaneUI/Machines/MachineBadge.h"

#include "CorvaneCore/Machines/MachineStatus.h"
#include "CorvaneUI/Machines/MachineWording.h"

#include <QHashFunctions>
#include <QLocale>

namespace corvane {

MachineBadge MachineBadge::of(const MachineStatus& status) {
    const QString& name = status.machine.name;
    const MachineState& state = status.state;
    MachineBadge badge{.machine = status.machine.id(),
                       .name = name,
                       .icon = status.machine.icon,
                       .look = Look::plain,
                       .tooltip = name,
                       .state = state};
    switch (state.kind) {
    case MachineState::Kind::needsYou:
        badge.look = Look::dimmedWithBadge;
        badge.tooltip = MachineWording::needsYouTooltip(name, state.attention);
        break;
    case MachineState::Kind::unreachable:
        badge.look = Look::dimmedWithBadge;
        badge.tooltip = name + QStringLiteral(" \u00B7 unreachable since ") +
                        QLocale().toString(state.since.toQDateTime().toLocalTime().time(), QLocale::ShortFormat);
        if (!state.reason.isEmpty()) badge.tooltip += QStringLiteral(": ") + state.reason;
        break;
    case MachineState::Kind::off:
        badge.look = Look::dimmed;
        badge.tooltip = name + QStringLiteral(" \u00B7 not connected");
        break;
    case MachineState::Kind::connecting:
        badge.tooltip = name + QStringLiteral(" \u00B7 connecting");
        break;
    case MachineState::Kind::connected:
        break;
    }
    return badge;
}

MachineBadge MachineBadge::unknown(const MachineID& machine) {
    return MachineBadge{.machine = machine,
                        .name = QStringLiteral("another computer"),
                        .icon = QStringLiteral("questionmark.square.dashed"),
                        .look = Look::dimmed,
                        .tooltip =
                            QStringLiteral("On a computer that is not in Settings \u203A Remote Computers"),
                        .state = std::nullopt};
}

size_t qHash(const MachineBadge& badge, size_t seed) noexcept {
    return qHashMulti(seed, badge.machine.rawValue(), badge.name, badge.icon, int(badge.look), badge.tooltip,
                      badge.state ? qHash(*badge.state) : size_t(0), badge.state.has_value());
}

} // namespace corvane
