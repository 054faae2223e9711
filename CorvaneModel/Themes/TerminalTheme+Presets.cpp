/*
 * Builds the built-in themes from hex texts and gathers them into one ordered list. Each accessor
 * keeps its theme in a function-local static, which C++ initialises once, on the first call, even
 * when threads race for it. The list is filled by calling those accessors, so it never depends on
 * the order in which statics are set up.
 */
#include "CorvaneModel/Themes/TerminalTheme.h"

namespace corvane {

namespace {

// Colour texts are parsed as any stored theme's are, so a typo here would show at once in tests.
ThemeColor colour(const char* text) {
    const auto parsed = ThemeColor::fromHex(QString::fromLatin1(text));
    // Debug builds stop here on a text that does not parse; with assertions compiled out, the
    // colour becomes black.
    Q_ASSERT(parsed);
    return parsed.value_or(ThemeColor::black);
}

// The palette is positional: 0 to 7 are the normal colours, 8 to 15 the bright ones. Slot 4 can
// become the accent and slot 8 colours hints, so reordering entries also changes the interface
// around the terminal.
TerminalTheme make(const char* id, const char* name, const char* background, const char* foreground,
                   const char* cursor, const char* selection, std::initializer_list<const char*> ansi) {
    QList<ThemeColor> palette;
    for (const char* text : ansi)
        palette.append(colour(text));
    return TerminalTheme(ThemeID{QLatin1StringView(id)}, QLatin1StringView(name), colour(background),
                         colour(foreground), colour(cursor), colour(selection), palette);
}

} // namespace

const TerminalTheme& TerminalTheme::corvaneDark() {
    static const TerminalTheme theme =
        make("builtin.corvane-dark", "Corvane Dark", "#14161B", "#E6E9EF", "#79C0FF", "#2C3B52",
             {"#1B1E24", "#FF7B72", "#7EE787", "#F2CC60", "#79C0FF", "#D2A8FF", "#76E3EA", "#C9D1D9",
              "#9BA5B4", "#FFA198", "#98F0A0", "#F8D775", "#A5D6FF", "#E2C5FF", "#B3F0FF", "#FFFFFF"});
    return theme;
}

// The white slots hold greys here, #6E7781 at 7 and #24292F at 15, so text printed in ANSI white
// still shows on the white background.
const TerminalTheme& TerminalTheme::corvaneLight() {
    static const TerminalTheme theme =
        make("builtin.corvane-light", "Corvane Light", "#FFFFFF", "#1F2328", "#0969DA", "#CCE5FF",
             {"#24292F", "#CF222E", "#116329", "#4D2D00", "#0969DA", "#8250DF", "#1B7C83", "#6E7781",
              "#57606A", "#A40E26", "#1A7F37", "#633C01", "#0550AE", "#6639BA", "#3192AA", "#24292F"});
    return theme;
}

// The cursor is pure white and has no chroma, so the accent comes from slot 4, #6B9EFF.
const TerminalTheme& TerminalTheme::highContrastDark() {
    static const TerminalTheme theme =
        make("builtin.high-contrast-dark", "High Contrast", "#000000", "#FFFFFF", "#FFFFFF", "#3A3A3A",
             {"#000000", "#FF6D67", "#5FFA68", "#FFFC67", "#6B9EFF", "#FF77FF", "#60FDFF", "#E5E5E5",
              "#B0B0B0", "#FF8A85", "#7CFF84", "#FFFF8A", "#92B8FF", "#FF96FF", "#8AFDFF", "#FFFFFF"});
    return theme;
}

// Slots 10 and 14 repeat the foreground #93A1A1, so bright green and bright cyan look like body
// text.
const TerminalTheme& TerminalTheme::solarizedDark() {
    static const TerminalTheme theme =
        make("builtin.solarized-dark", "Solarized Dark", "#002B36", "#93A1A1", "#93A1A1", "#073642",
             {"#073642", "#DC322F", "#859900", "#B58900", "#268BD2", "#D33682", "#2AA198", "#EEE8D5",
              "#586E75", "#CB4B16", "#93A1A1", "#657B83", "#839496", "#6C71C4", "#93A1A1", "#FDF6E3"});
    return theme;
}

// Shares its eight normal colours with the dark variant; among the bright ones only slots 8, 11
// and 12 differ.
const TerminalTheme& TerminalTheme::solarizedLight() {
    static const TerminalTheme theme =
        make("builtin.solarized-light", "Solarized Light", "#FDF6E3", "#586E75", "#586E75", "#EEE8D5",
             {"#073642", "#DC322F", "#859900", "#B58900", "#268BD2", "#D33682", "#2AA198", "#EEE8D5",
              "#657B83", "#CB4B16", "#93A1A1", "#839496", "#657B83", "#6C71C4", "#93A1A1", "#FDF6E3"});
    return theme;
}

const TerminalTheme& TerminalTheme::dracula() {
    static const TerminalTheme theme =
        make("builtin.dracula", "Dracula", "#282A36", "#F8F8F2", "#F8F8F2", "#44475A",
             {"#21222C", "#FF5555", "#50FA7B", "#F1FA8C", "#BD93F9", "#FF79C6", "#8BE9FD", "#F8F8F2",
              "#6272A4", "#FF6E6E", "#69FF94", "#FFFFA5", "#D6ACFF", "#FF92DF", "#A4FFFF", "#FFFFFF"});
    return theme;
}

// Slots 9 to 13 repeat slots 1 to 5, so bright red to bright magenta look the same as their normal
// forms.
const TerminalTheme& TerminalTheme::nord() {
    static const TerminalTheme theme =
        make("builtin.nord", "Nord", "#2E3440", "#D8DEE9", "#D8DEE9", "#434C5E",
             {"#3B4252", "#BF616A", "#A3BE8C", "#EBCB8B", "#81A1C1", "#B48EAD", "#88C0D0", "#E5E9F0",
              "#4C566A", "#BF616A", "#A3BE8C", "#EBCB8B", "#81A1C1", "#B48EAD", "#8FBCBB", "#ECEFF4"});
    return theme;
}

// Slot 0 equals the background and slot 15 equals the foreground.
const TerminalTheme& TerminalTheme::gruvboxDark() {
    static const TerminalTheme theme =
        make("builtin.gruvbox-dark", "Gruvbox Dark", "#282828", "#EBDBB2", "#EBDBB2", "#504945",
             {"#282828", "#CC241D", "#98971A", "#D79921", "#458588", "#B16286", "#689D6A", "#A89984",
              "#928374", "#FB4934", "#B8BB26", "#FABD2F", "#83A598", "#D3869B", "#8EC07C", "#EBDBB2"});
    return theme;
}

// A new built-in theme must be added here too, since lookup by id searches only this list. The
// list holds copies, so its elements are not the objects the accessors return.
const QList<TerminalTheme>& TerminalTheme::presets() {
    static const QList<TerminalTheme> all{corvaneDark(),   corvaneLight(),   highContrastDark(),
                                          solarizedDark(), solarizedLight(), dracula(),
                                          nord(),          gruvboxDark()};
    return all;
}

} // namespace corvane
