#pragma once

#include "CorvaneUI/Terminal/OptionAsMeta.h"
#include "CorvaneUI/Terminal/KeyStroke.h"

#include <QByteArray>
#include <Qt>

#include <optional>

class QKeyEvent;

// How the person's keys become bytes for a program: pure functions of the key, its modifiers and the
// Alt keys held, so that tables of keys can check them.
namespace corvane::keys {

// The Alt keys held down, told apart by their native key symbols (left Alt, right Alt, AltGr).
struct HeldAltKeys {
    bool left = false;
    bool right = false;
    bool altGr = false;

    // Follows a press or release of a modifier key; other keys change nothing.
    void note(const QKeyEvent& event);
};

// Whether Alt sends Meta for this key. An Alt modifier that no tracked key explains counts as left
// Alt; AltGr composes and is never Meta.
bool optionIsMeta(OptionAsMeta setting, const HeldAltKeys& held, Qt::KeyboardModifiers modifiers);

// Return or keypad Enter with Shift, Alt as Meta or Ctrl as ESC [ 1 3 ; m u; none for any other key,
// without a qualifying modifier, or with the Super key held.
std::optional<QByteArray> returnBytes(int key, Qt::KeyboardModifiers modifiers, bool optionIsMeta);

// What a key press sends; none for a key that sends nothing (a modifier alone).
std::optional<KeyStroke> translate(const QKeyEvent& event, bool optionIsMeta);

// A key that only modifies others (Shift, Ctrl, Alt, the locks …): it types nothing of its own.
bool isModifierKey(int key);

// Keys the terminal takes before the window's shortcuts. It leaves the window only Ctrl+Shift keys (with or
// without Alt) that type no control character, Ctrl+= / Ctrl+- / Ctrl+0 (text size), Alt+1 to Alt+9 (the
// open sessions) and F10 (the menu bar); it keeps its own copy and paste (Ctrl+Shift+C, Ctrl+Shift+V). A key
// left to the window that no enabled command holds still reaches the terminal as a key press.
bool terminalTakesShortcut(int key, Qt::KeyboardModifiers modifiers);
bool isCopy(int key, Qt::KeyboardModifiers modifiers);
bool isPaste(int key, Qt::KeyboardModifiers modifiers);

} // namespace corvane::keys
