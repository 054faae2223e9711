/*
 * Turns a key into its tmux name and back; the way back tries the keys of allTerminalKeys through
 * toRaw, so a new key needs both a case here and a place there.
 */
#include "CorvaneCore/Platform/TerminalKey.h"

namespace corvane {

QString toRaw(TerminalKey key) {
    switch (key) {
    case TerminalKey::down:
        return QStringLiteral("Down");
    case TerminalKey::up:
        return QStringLiteral("Up");
    case TerminalKey::enter:
        return QStringLiteral("Enter");
    case TerminalKey::space:
        return QStringLiteral("Space");
    case TerminalKey::escape:
        return QStringLiteral("Escape");
    }
    return {};
}

std::optional<TerminalKey> terminalKeyFromRaw(QStringView raw) {
    for (const TerminalKey key : allTerminalKeys)
        if (toRaw(key) == raw) return key;
    return std::nullopt;
}

} // namespace corvane
