/*
 * Turns a cell's colour description into the colour to paint: resolve picks the default, palette
 * or direct colour, and indexed works out palette entries, looking up the first 16 and computing
 * the rest.
 */
#include "CorvaneUI/Terminal/TerminalPalette.h"

namespace corvane {

namespace {

constexpr int cubeLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

} // namespace

TerminalPalette::TerminalPalette() {
    static const QRgb standard[16] = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
                                      0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    // Starting values; a theme may overwrite them.
    for (int i = 0; i < 16; ++i)
        ansi[static_cast<size_t>(i)] = QColor::fromRgb(standard[i]);
}

QColor TerminalPalette::indexed(int index) const {
    if (index < 0) index = 0;
    if (index < 16) return ansi[static_cast<size_t>(index)];
    if (index < 232) {
        // Red changes slowest, blue fastest. Index 208 gives 192, so levels 5, 2 and 0: FF, 87,
        // 00.
        const int cube = index - 16;
        return QColor(cubeLevels[cube / 36], cubeLevels[(cube / 6) % 6], cubeLevels[cube % 6]);
    }
    // Runs from 8 at 232 to 238 at 255; larger indexes stay at 238.
    const int grey = 8 + 10 * (std::min(index, 255) - 232);
    return QColor(grey, grey, grey);
}

QColor TerminalPalette::resolve(const TerminalColor& color) const {
    switch (color.kind) {
    case TerminalColor::Kind::defaultForeground: return foreground;
    case TerminalColor::Kind::defaultBackground: return background;
    case TerminalColor::Kind::indexed: return indexed(color.index);
    case TerminalColor::Kind::rgb: return QColor(color.red, color.green, color.blue);
    }
    return foreground;
}

} // namespace corvane
