#include "CorvaneUI/Workspace/TurnStyle.h"

namespace corvane {

TurnStyle TurnStyle::of(const std::optional<TerminalAppearance>& appearance) {
    if (!appearance) return {};
    return {
        .font = appearance->font,
        .foreground = appearance->foreground,
        .emphasisedForeground = appearance->emphasisedForeground(),
    };
}

} // namespace corvane
