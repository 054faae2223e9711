#pragma once

#include "CorvaneUI/Terminal/TerminalAppearance.h"

#include <QColor>
#include <QFont>

#include <optional>

namespace corvane {

// The terminal theme's font and colours for the turns of a conversation; all absent without a terminal.
struct TurnStyle {
    std::optional<QFont> font;
    std::optional<QColor> foreground;
    std::optional<QColor> emphasisedForeground;

    static TurnStyle of(const std::optional<TerminalAppearance>& appearance);

    bool operator==(const TurnStyle&) const = default;
};

} // namespace corvane
