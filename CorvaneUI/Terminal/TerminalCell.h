#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

namespace corvane {

// A colour as the program chose it: the theme's default foreground or background, an entry of the
// 256-colour palette, or an exact RGB value. The painter resolves it against the installed palette, so
// that a new theme recolours what is already on screen.
struct TerminalColor {
    enum class Kind : quint8 { defaultForeground, defaultBackground, indexed, rgb };
    Kind kind = Kind::defaultForeground;
    quint8 index = 0;
    quint8 red = 0;
    quint8 green = 0;
    quint8 blue = 0;

    static constexpr TerminalColor foreground() { return {}; }
    static constexpr TerminalColor background() { return {Kind::defaultBackground}; }
    static constexpr TerminalColor indexedColor(quint8 index) { return {Kind::indexed, index}; }
    static constexpr TerminalColor rgbColor(quint8 r, quint8 g, quint8 b) { return {Kind::rgb, 0, r, g, b}; }

    bool operator==(const TerminalColor&) const = default;
};

// One character cell of the screen or the scrollback.
struct TerminalCell {
    static constexpr int maxCharacters = 6;
    // The code points drawn in the cell (a base character and its combining marks); none for a blank
    // cell and for the cell that a wide character on its left covers.
    std::array<char32_t, maxCharacters> characters{};
    quint8 count = 0;
    // 2 for a wide character, 0 for the cell it covers, 1 otherwise.
    quint8 width = 1;
    TerminalColor foreground = TerminalColor::foreground();
    TerminalColor background = TerminalColor::background();
    bool bold = false;
    bool faint = false;
    bool italic = false;
    bool reverse = false;
    bool strike = false;
    // 0 none, then the styles below.
    quint8 underline = 0;

    static constexpr quint8 singleUnderline = 1;
    static constexpr quint8 doubleUnderline = 2;
    static constexpr quint8 curlyUnderline = 3;

    QString text() const {
        return count == 0 ? QString() : QString::fromUcs4(characters.data(), count);
    }
    bool isBlank() const { return count == 0 || (count == 1 && characters[0] == U' '); }

    bool operator==(const TerminalCell&) const = default;
};

} // namespace corvane
