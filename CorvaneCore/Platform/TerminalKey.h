#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace corvane {

// The keys the program presses in a terminal pane. Their raw values are the key names tmux's send-keys
// takes, and the one translation of a key for tmux.
enum class TerminalKey { down, up, enter, space, escape };

inline constexpr std::array<TerminalKey, 5> allTerminalKeys{
    TerminalKey::down, TerminalKey::up, TerminalKey::enter, TerminalKey::space, TerminalKey::escape};

QString toRaw(TerminalKey key);
// Exact match; any other text gives none.
std::optional<TerminalKey> terminalKeyFromRaw(QStringView raw);

} // namespace corvane
