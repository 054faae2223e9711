/*
 * Turns Qt key events into bytes or into a `SpecialKey` for the engine to encode, and tells which
 * key combinations belong to the terminal. `HeldAltKeys::note` follows key presses and releases to
 * know which Alt is down, and `optionIsMeta` combines that with the setting. Its result is what
 * `returnBytes` and `translate` take as their flag, so the held keys must be noted before a key is
 * translated. Apart from `HeldAltKeys`, the functions keep no state between calls.
 */
#include "CorvaneUI/Terminal/KeyTranslation.h"

#include <QKeyEvent>

namespace corvane::keys {

namespace {

// X11 key symbols of the modifier keys.
constexpr quint32 altLeftSymbol = 0xffe9;
constexpr quint32 altRightSymbol = 0xffea;
constexpr quint32 metaLeftSymbol = 0xffe7;
constexpr quint32 metaRightSymbol = 0xffe8;
constexpr quint32 levelThreeShiftSymbol = 0xfe03;
constexpr quint32 modeSwitchSymbol = 0xff7e;

std::optional<SpecialKey::Name> specialName(int key) {
    using Name = SpecialKey::Name;
    switch (key) {
    case Qt::Key_Return: return Name::enter;
    case Qt::Key_Enter: return Name::keypadEnter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return Name::tab;
    case Qt::Key_Backspace: return Name::backspace;
    case Qt::Key_Escape: return Name::escape;
    case Qt::Key_Up: return Name::up;
    case Qt::Key_Down: return Name::down;
    case Qt::Key_Left: return Name::left;
    case Qt::Key_Right: return Name::right;
    case Qt::Key_Insert: return Name::insert;
    case Qt::Key_Delete: return Name::deleteKey;
    case Qt::Key_Home: return Name::home;
    case Qt::Key_End: return Name::end;
    case Qt::Key_PageUp: return Name::pageUp;
    case Qt::Key_PageDown: return Name::pageDown;
    default: break;
    }
    // Relies on Qt numbering the function keys consecutively; F13 and above have no name here, so
    // `translate` treats them as ordinary keys.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return Name::function;
    return std::nullopt;
}

// The control character that Ctrl with this key types, as terminals have always sent it.
std::optional<char> controlCharacter(int key) {
    // Ctrl+A gives 1 and Ctrl+Z gives 26. Qt reports the same key code for a letter with or
    // without Shift.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>(key - Qt::Key_A + 1);
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_At:
    // NUL is a real result here, which is why "no control character" is an empty optional and not
    // a zero.
    case Qt::Key_2: return '\0';
    case Qt::Key_BracketLeft:
    case Qt::Key_3: return '\x1b';
    case Qt::Key_Backslash:
    case Qt::Key_4: return '\x1c';
    case Qt::Key_BracketRight:
    case Qt::Key_5: return '\x1d';
    case Qt::Key_AsciiCircum:
    case Qt::Key_6: return '\x1e';
    // Ctrl+- is the window's smaller text, never undo typed by a key that found its command disabled.
    case Qt::Key_Underscore:
    case Qt::Key_Slash:
    case Qt::Key_7: return '\x1f';
    case Qt::Key_Question:
    case Qt::Key_8: return '\x7f';
    default: return std::nullopt;
    }
}

} // namespace

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R: return true;
    default: return false;
    }
}

void HeldAltKeys::note(const QKeyEvent& event) {
    const bool pressed = event.type() == QEvent::KeyPress;
    if (event.type() != QEvent::KeyPress && event.type() != QEvent::KeyRelease) return;
    const quint32 symbol = event.nativeVirtualKey();
    // AltGr is tested first, by key or by symbol, because layouts report it differently and it
    // must not count as a plain Alt.
    if (event.key() == Qt::Key_AltGr || symbol == levelThreeShiftSymbol || symbol == modeSwitchSymbol) {
        altGr = pressed;
    } else if (symbol == altRightSymbol || symbol == metaRightSymbol) {
        // Tested before the general `Key_Alt` case below, which would otherwise record a right Alt
        // as the left one.
        right = pressed;
    } else if (symbol == altLeftSymbol || symbol == metaLeftSymbol || event.key() == Qt::Key_Alt) {
        left = pressed;
    } else if (!event.modifiers().testFlag(Qt::AltModifier)) {
        // A release the application never saw (focus was elsewhere) must not leave a key held.
        left = false;
        right = false;
    }
}

bool optionIsMeta(OptionAsMeta setting, const HeldAltKeys& held, Qt::KeyboardModifiers modifiers) {
    if (!modifiers.testFlag(Qt::AltModifier) || held.altGr) return false;
    // With Alt in the modifiers but neither side noted, the left one is assumed, so the setting
    // still has a side to apply to.
    const bool left = held.left || !held.right;
    if (left) {
        if (includesLeft(setting)) return true;
        // With both held, either side's setting is enough: if only the right one is Meta, left and
        // right together still send Meta.
        return held.right && includesRight(setting);
    }
    return includesRight(setting);
}

std::optional<QByteArray> returnBytes(int key, Qt::KeyboardModifiers modifiers, bool optionIsMeta) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return std::nullopt;
    if (modifiers.testFlag(Qt::MetaModifier)) return std::nullopt;
    // The parameter is 1 plus a bit for each modifier: Ctrl+Shift+Return gives 1 + 1 + 4 = 6, sent
    // as ESC [13;6u.
    int m = 1;
    if (modifiers.testFlag(Qt::ShiftModifier)) m += 1;
    if (modifiers.testFlag(Qt::AltModifier) && optionIsMeta) m += 2;
    if (modifiers.testFlag(Qt::ControlModifier)) m += 4;
    // A Return with nothing to report has no bytes here, and neither has Alt+Return while Alt is
    // not Meta; `translate` names the key for the engine instead.
    if (m == 1) return std::nullopt;
    return QByteArray("\x1b[13;") + QByteArray::number(m) + 'u';
}

std::optional<KeyStroke> translate(const QKeyEvent& event, bool optionIsMeta) {
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool meta = optionIsMeta && modifiers.testFlag(Qt::AltModifier);
    if (isModifierKey(key)) return std::nullopt;
    if (const auto name = specialName(key)) {
        // F5 gets number 5, other keys 0. Qt reports Shift+Tab as Backtab, so Shift is set for it
        // whatever the modifiers say.
        SpecialKey special{.name = *name,
                           .number = *name == SpecialKey::Name::function ? key - Qt::Key_F1 + 1 : 0,
                           .shift = shift || key == Qt::Key_Backtab,
                           .control = control,
                           .meta = meta};
        return special;
    }
    QByteArray bytes;
    if (control) {
        // Shift plays no part in this lookup: Ctrl+Shift+C yields 0x03 just as Ctrl+C does, so a
        // caller that wants copying must ask `isCopy` first.
        const auto character = controlCharacter(key);
        if (!character) return std::nullopt;
        // Built by count, so that a NUL stays one byte instead of ending an empty string.
        bytes = QByteArray(1, *character);
    } else {
        bytes = event.text().toUtf8();
        // A key that types no text, such as a dead key awaiting its letter, sends nothing.
        if (bytes.isEmpty()) return std::nullopt;
    }
    // Meta is an ESC before the key's own bytes: Meta+x sends ESC x, and Ctrl+Meta+C sends ESC
    // 0x03.
    if (meta) bytes.prepend('\x1b');
    return bytes;
}

bool terminalTakesShortcut(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad flag is dropped so that the exact comparisons below also match keys on the
    // keypad.
    const Qt::KeyboardModifiers held = modifiers & ~Qt::KeypadModifier;
    const bool control = held.testFlag(Qt::ControlModifier);
    const bool shift = held.testFlag(Qt::ShiftModifier);
    if (control && shift) {
        if (isCopy(key, modifiers) || isPaste(key, modifiers)) return true;
        // The control characters typed on a shifted symbol: Ctrl+@, Ctrl+^, Ctrl+_ and Ctrl+? (DEL).
        switch (key) {
        case Qt::Key_At:
        case Qt::Key_AsciiCircum:
        case Qt::Key_Underscore:
        case Qt::Key_Question:
        case Qt::Key_Space: return true;
        default: return false;
        }
    }
    // These comparisons are exact, so Ctrl+0 is left to the application while Ctrl+Alt+0 falls
    // through to the last line and is the terminal's.
    if (held == Qt::ControlModifier) return key != Qt::Key_Equal && key != Qt::Key_Minus && key != Qt::Key_0;
    // Alt+1 to Alt+9 stay with the application; Alt+0 and the other Alt keys are the terminal's.
    if (held == Qt::AltModifier) return key < Qt::Key_1 || key > Qt::Key_9;
    if (held == Qt::NoModifier) return key != Qt::Key_F10;
    return true;
}

bool isCopy(int key, Qt::KeyboardModifiers modifiers) {
    // Exactly Ctrl+Shift, keypad flag aside: adding Alt makes it a different key combination.
    return key == Qt::Key_C && (modifiers & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier);
}

bool isPaste(int key, Qt::KeyboardModifiers modifiers) {
    return key == Qt::Key_V && (modifiers & ~Qt::KeypadModifier) == (Qt::ControlModifier | Qt::ShiftModifier);
}

} // namespace corvane::keys
