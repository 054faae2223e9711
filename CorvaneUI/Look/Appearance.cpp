/*
 * Holds one program-wide appearance value in a function-local static, built on first use with both
 * settings off; setting it only overwrites the value and repaints nothing.
 */
#include "CorvaneUI/Look/Appearance.h"

namespace corvane {

namespace {
Appearance& programAppearance() {
    static Appearance appearance;
    return appearance;
}
} // namespace

const Appearance& Appearance::current() {
    return programAppearance();
}

void Appearance::setCurrent(const Appearance& appearance) {
    programAppearance() = appearance;
}

bool Appearance::isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

} // namespace corvane
