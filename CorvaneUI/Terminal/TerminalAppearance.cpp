/*
 * Derives colours from the terminal's own background and foreground, with isDark deciding which
 * way the emphasis goes.
 */
#include "CorvaneUI/Terminal/TerminalAppearance.h"

namespace corvane {

bool TerminalAppearance::isDark() const {
    if (!background.isValid()) return true;
    const QColor rgb = background.toRgb();
    // Pure green gives 0.7152 and counts as light, pure red 0.2126 and counts as dark.
    return 0.2126 * rgb.redF() + 0.7152 * rgb.greenF() + 0.0722 * rgb.blueF() < 0.5;
}

QColor TerminalAppearance::emphasisedForeground() const {
    if (!foreground.isValid()) return foreground;
    const QColor from = foreground.toRgb();
    const QColor to = isDark() ? QColor(Qt::white) : QColor(Qt::black);
    constexpr double amount = 0.45;
    // A channel at 0.5 becomes 0.725 on a dark background and 0.275 on a light one.
    auto mix = [&](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())),
                            static_cast<float>(mix(from.greenF(), to.greenF())),
                            static_cast<float>(mix(from.blueF(), to.blueF())));
}

} // namespace corvane
