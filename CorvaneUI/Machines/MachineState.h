#pragma once

#include <QString>

#include <optional>

namespace corvane {

// Where the connection to another computer stands.
struct MachineState {
    enum class Kind { needsYou, unreachable, off, connecting, connected };

    Kind kind = Kind::off;
    // For `needsYou`: what is needed is in the remote-computer settings, not a sign-in.
    bool needsSettings = false;

    static MachineState needsYou(bool needsSettings) { return {Kind::needsYou, needsSettings}; }
    static MachineState unreachable() { return {Kind::unreachable}; }
    static MachineState off() { return {Kind::off}; }
    static MachineState connecting() { return {Kind::connecting}; }
    static MachineState connected() { return {Kind::connected}; }

    bool isConnected() const { return kind == Kind::connected; }
    bool operator==(const MachineState&) const = default;
};

namespace MachineWording {

// The computer's name followed by what keeps it from being used now: " needs you in Settings ›
// Remote Computers", " needs you to sign in", " is unreachable", " is still connecting", else (also
// without a state) " is not connected".
QString notConnectedClause(const QString& name, const std::optional<MachineState>& state);

} // namespace MachineWording

} // namespace corvane
