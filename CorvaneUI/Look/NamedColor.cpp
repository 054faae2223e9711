#include "CorvaneUI/Look/NamedColor.h"

#include <algorithm>

#include "CorvaneUI/Look/Appearance.h"

namespace corvane {

QColor NamedColor::resolved(const QPalette& palette) const {
    const bool dark = Appearance::isDark(palette);
    QColor color;
    switch (name) {
    case Name::secondary:
        color = palette.color(QPalette::WindowText);
        color.setAlphaF(0.55f);
        break;
    case Name::red:
        color = dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
        break;
    case Name::green:
        color = dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
        break;
    case Name::orange:
        color = dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
        break;
    case Name::teal:
        color = dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
        break;
    }
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

} // namespace corvane
