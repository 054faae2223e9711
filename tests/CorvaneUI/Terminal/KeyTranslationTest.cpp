/*
 * Checks, table by table, which bytes a key press sends, when Alt counts as Meta, which shortcuts
 * the terminal keeps from the window, and how text is stripped of control characters. bytesOf()
 * takes a key the whole way, through keys::translate and then a TerminalEngine, while the other
 * tests call one function directly. Held Alt keys are tracked by feeding press and release events
 * from altKey() to a HeldAltKeys, which optionIsMeta then consults.
 */
#include "CorvaneUI/Terminal/KeyTranslation.h"
#include "CorvaneUI/Terminal/SafeText.h"
#include "CorvaneUI/Terminal/TerminalEngine.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <vector>

using namespace corvane;

namespace {

constexpr auto shift = Qt::ShiftModifier;
constexpr auto alt = Qt::AltModifier;
constexpr auto control = Qt::ControlModifier;
constexpr auto keypad = Qt::KeypadModifier;
// Qt's MetaModifier is the Super key on Linux. The terminal's Meta is a different thing and is
// passed in the tables as the flag `meta`.
constexpr auto super = Qt::MetaModifier;

// The bytes a key sends through a fresh engine.
QByteArray bytesOf(int key, Qt::KeyboardModifiers modifiers, const QString& text, bool meta) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    const auto translated = keys::translate(event, meta);
    // A key without a translation looks the same to the caller as one for which the engine sends
    // nothing, so an empty expectation covers both.
    if (!translated) return {};
    // A new engine for each key keeps its modes at their defaults. Up would send other bytes if an
    // earlier case had switched the cursor keys to application mode.
    TerminalEngine engine(5, 20, 0);
    QByteArray out;
    engine.setCallbacks({.output = [&](QByteArrayView bytes) { out += bytes.toByteArray(); }});
    // The output callback has to run before sendKey returns, because `out` is handed back right
    // after it.
    engine.sendKey(*translated);
    return out;
}

// The symbol goes in as the native virtual key, between scan code and native modifiers. Both Alt
// keys carry Qt::Key_Alt, so this symbol is all that tells left from right.
QKeyEvent altKey(QEvent::Type type, quint32 symbol, int key = Qt::Key_Alt) {
    return QKeyEvent(type, key, Qt::AltModifier, 0, symbol, 0);
}

} // namespace

TEST(TerminalKeys, ModifiedReturnBytes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool meta;
        QByteArray bytes; // empty: none
    };
    // The number after the semicolon is 1 plus 1 for Shift, 2 for Alt and 4 for Control: all three
    // give 8. Alt counts only when it is Meta, so Alt+Shift without Meta gives 2, and Alt alone
    // then gives nothing. The keypad flag changes nothing, and Super rules the sequence out.
    const std::vector<Case> cases = {
        {Qt::Key_Return, {}, false, {}},
        {Qt::Key_Return, shift, false, "\x1b[13;2u"},
        {Qt::Key_Return, alt, true, "\x1b[13;3u"},
        {Qt::Key_Return, alt, false, {}},
        {Qt::Key_Return, alt | shift, false, "\x1b[13;2u"},
        {Qt::Key_Return, control, false, "\x1b[13;5u"},
        {Qt::Key_Return, control | alt | shift, true, "\x1b[13;8u"},
        {Qt::Key_Return, super | shift, false, {}},
        {Qt::Key_Enter, keypad | shift, false, "\x1b[13;2u"},
        {Qt::Key_Enter, keypad | control, false, "\x1b[13;5u"},
        {Qt::Key_Enter, keypad, false, {}},
        {Qt::Key_A, shift, false, {}},
        {Qt::Key_Tab, shift, false, {}},
    };
    for (const Case& c : cases) {
        const auto bytes = keys::returnBytes(c.key, c.modifiers, c.meta);
        EXPECT_EQ(bytes.value_or(QByteArray()), c.bytes) << c.key << " " << c.modifiers.toInt() << " " << c.meta;
        // value_or above makes a missing result and an empty one equal. This line tells them
        // apart: a plain Return must give no value at all.
        EXPECT_EQ(bytes.has_value(), !c.bytes.isEmpty());
    }
}

TEST(TerminalKeys, AltIsMetaByWhichAltIsHeld) {
    struct Case {
        OptionAsMeta setting;
        quint32 symbol; // the Alt key pressed
        bool meta;
    };
    // X11 keysyms of the two Alt keys, as the native symbol of a key event reports them.
    constexpr quint32 left = 0xffe9;
    constexpr quint32 right = 0xffea;
    const std::vector<Case> cases = {
        {OptionAsMeta::left, left, true},   {OptionAsMeta::left, right, false},  {OptionAsMeta::right, left, false},
        {OptionAsMeta::right, right, true}, {OptionAsMeta::both, left, true},    {OptionAsMeta::both, right, true},
        {OptionAsMeta::neither, left, false}, {OptionAsMeta::neither, right, false},
    };
    for (const Case& c : cases) {
        keys::HeldAltKeys held;
        held.note(altKey(QEvent::KeyPress, c.symbol));
        EXPECT_EQ(keys::optionIsMeta(c.setting, held, alt), c.meta) << toRaw(c.setting).toStdString() << c.symbol;
        held.note(altKey(QEvent::KeyRelease, c.symbol));
        // With the key released and no modifier down, even the setting `both` must say no.
        EXPECT_FALSE(keys::optionIsMeta(c.setting, held, {}));
    }
    // AltGr composes and is never Meta.
    keys::HeldAltKeys held;
    held.note(altKey(QEvent::KeyPress, 0xfe03, Qt::Key_AltGr));
    // The Alt modifier is set and the setting takes either Alt, yet the answer is no, because the
    // key noted was AltGr.
    EXPECT_FALSE(keys::optionIsMeta(OptionAsMeta::both, held, alt));
    // Both held: the left one's setting, else the right one's.
    keys::HeldAltKeys both;
    both.note(altKey(QEvent::KeyPress, left));
    both.note(altKey(QEvent::KeyPress, right));
    // The left key is not Meta under the setting `right`, so the right key decides and the answer
    // is yes. Under `neither` both fail.
    EXPECT_TRUE(keys::optionIsMeta(OptionAsMeta::right, both, alt));
    EXPECT_FALSE(keys::optionIsMeta(OptionAsMeta::neither, both, alt));
}

TEST(TerminalKeys, KeysBecomeTheBytesTerminalsSend) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        // What the layout made of the key. It may be empty for a Control combination, and the byte
        // must then come from the key code.
        QString text;
        bool meta;
        QByteArray bytes;
    };
    // Control keeps the low five bits of the key: W is 0x57 and gives 0x17, the underscore is 0x5f
    // and gives 0x1f, and @ is 0x40 and gives NUL. NUL is built with a length because a "\0"
    // literal would make an empty array. The literal for Meta+B is in two parts since "\x1bb"
    // would be read as one hex escape. Where text is present it wins over the key, as with Key_E
    // and its accented letter.
    const std::vector<Case> cases = {
        {Qt::Key_A, {}, "a", false, "a"},
        {Qt::Key_B, alt, "b", true, "\x1b" "b"},
        {Qt::Key_B, alt, "b", false, "b"},
        {Qt::Key_C, control, "\x03", false, "\x03"},
        {Qt::Key_W, control, {}, false, "\x17"},
        {Qt::Key_BracketLeft, control, {}, false, "\x1b"},
        {Qt::Key_Space, control, {}, false, QByteArray(1, '\0')},
        {Qt::Key_Underscore, control | shift, {}, false, "\x1f"},
        {Qt::Key_At, control | shift, {}, false, QByteArray(1, '\0')},
        {Qt::Key_Minus, control, {}, false, {}},
        {Qt::Key_D, control | alt, {}, true, "\x1b\x04"},
        {Qt::Key_Return, {}, "\r", false, "\r"},
        {Qt::Key_Backspace, {}, {}, false, "\x7f"},
        {Qt::Key_Escape, {}, {}, false, "\x1b"},
        {Qt::Key_Up, {}, {}, false, "\x1b[A"},
        {Qt::Key_Left, control, {}, false, "\x1b[1;5D"},
        {Qt::Key_Backtab, shift, {}, false, "\x1b[Z"},
        {Qt::Key_Delete, {}, {}, false, "\x1b[3~"},
        {Qt::Key_F5, {}, {}, false, "\x1b[15~"},
        {Qt::Key_E, {}, QStringLiteral("\u00e9"), false, "\xc3\xa9"},
        {Qt::Key_Shift, shift, {}, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(c.key, c.modifiers, c.text, c.meta), c.bytes) << c.key << " " << c.modifiers.toInt();
}

TEST(TerminalKeys, TheTerminalTakesEveryKeyButTheWindowsOwn) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool takes;
    };
    // Neighbouring combinations can differ, so a change to the rule should be checked in pairs:
    // Ctrl+W is the terminal's and Ctrl+Shift+W the window's, Alt+0 the terminal's and Alt+1 the
    // window's, Shift+F10 the terminal's and plain F10 the window's.
    const std::vector<Case> cases = {
        // Control characters, the shifted ones as the X server reports them (Ctrl+Shift+2 is Ctrl+@).
        {Qt::Key_W, control, true},         {Qt::Key_F, control, true},         {Qt::Key_S, control, true},
        {Qt::Key_L, control, true},         {Qt::Key_P, control, true},         {Qt::Key_K, control, true},
        {Qt::Key_V, control, true},         {Qt::Key_Slash, control, true},     {Qt::Key_Space, control, true},
        {Qt::Key_At, control | shift, true}, {Qt::Key_AsciiCircum, control | shift, true},
        {Qt::Key_Underscore, control | shift, true}, {Qt::Key_Question, control | shift, true},
        {Qt::Key_Underscore, control | shift | alt, true},
        // The terminal's own keys and its copy and paste.
        {Qt::Key_B, alt, true},             {Qt::Key_0, alt, true},             {Qt::Key_1, alt | shift, true},
        {Qt::Key_F4, {}, true},             {Qt::Key_F10, shift, true},         {Qt::Key_Return, control, true},
        {Qt::Key_C, control | shift, true}, {Qt::Key_V, control | shift, true}, {Qt::Key_Equal, control | alt, true},
        // The window's.
        {Qt::Key_W, control | shift, false}, {Qt::Key_K, control | shift | alt, false},
        {Qt::Key_T, control | shift, false}, {Qt::Key_Bar, control | shift, false},
        {Qt::Key_PageDown, control | shift, false}, {Qt::Key_Equal, control, false},
        {Qt::Key_Minus, control, false},     {Qt::Key_0, control, false},        {Qt::Key_1, alt, false},
        {Qt::Key_9, alt, false},             {Qt::Key_F10, {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys::terminalTakesShortcut(c.key, c.modifiers), c.takes) << c.key << " " << c.modifiers.toInt();
}

TEST(SafeTerminalText, RemovesControlsAndMakesLineEndsCarriageReturns) {
    struct Case {
        QString text;
        QString safe;
    };
    // CR LF becomes one carriage return, not two, and a tab survives. From ESC [201~ only the ESC
    // is dropped; the rest stays as ordinary text and can no longer end a bracketed paste. The
    // case with U+0000 needs QStringLiteral, which keeps its length, where a plain literal would
    // end at the NUL.
    const std::vector<Case> cases = {
        {"plain text", "plain text"},
        {"a\tb", "a\tb"},
        {"one\ntwo\r\nthree\rfour", "one\rtwo\rthree\rfour"},
        {"ab\x1b[201~rm -rf /\r", "ab[201~rm -rf /\r"},
        {QStringLiteral("x\u0007\u0000\u007f\u0085\u009by"), "xy"},
        {QStringLiteral("\u6f22\u5b57 \U0001F600"), QStringLiteral("\u6f22\u5b57 \U0001F600")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(safeTerminalText(c.text), c.safe) << c.text.toStdString();
}
