#pragma once

#include <QByteArray>

#include <variant>

namespace corvane {

// A key whose bytes depend on the terminal's modes (cursor keys, keypad), encoded by the engine.
struct SpecialKey {
    enum class Name {
        enter,
        keypadEnter,
        tab,
        backspace,
        escape,
        up,
        down,
        left,
        right,
        insert,
        deleteKey,
        home,
        end,
        pageUp,
        pageDown,
        function, // F1 … F12, by `number`
    };
    Name name = Name::enter;
    int number = 0;
    bool shift = false;
    bool control = false;
    bool meta = false;

    bool operator==(const SpecialKey&) const = default;
};

// What one key press sends: bytes known without the engine, or a key the engine encodes.
using KeyStroke = std::variant<QByteArray, SpecialKey>;

} // namespace corvane
