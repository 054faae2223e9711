#pragma once

#include "CorvaneCore/Machines/HostKeys.h"
#include "CorvaneModel/Foundation/Date.h"

#include <QString>

#include <optional>

namespace corvane {

// Why a computer needs a person.
struct MachineAttention {
    enum class Kind {
        // ssh needs an interactive sign-in.
        signIn,
        // The destination now reaches another computer or account than the one added.
        differentMachine,
        // This computer's folder for the ssh control sockets could not be made or is not private.
        unsafeControlFolder,
        // The computer's system or tools cannot be used.
        unsupported,
        // The computer showed another host key than the one ssh keeps for it, which may be an attack;
        // signing in cannot mend it.
        hostKeyChanged,
    };
    Kind kind = Kind::unsupported;
    // The sentence to show.
    QString reason;
    // For `hostKeyChanged`: what ssh said of the key shown and of the old one.
    std::optional<HostKeyChange> hostKey;

    bool operator==(const MachineAttention&) const = default;
};

size_t qHash(const MachineAttention& attention, size_t seed = 0) noexcept;

// How a computer's connection stands. Only the payload of its own kind is set: the factories keep the others
// at their defaults, and equality and hashing look at that payload alone.
struct MachineState {
    // In declaration order; the hash mixes the position.
    enum class Kind {
        // Not connected and not trying to.
        off,
        // The control connection is being set up.
        connecting,
        // The control connection is up and the computer is set up on it.
        connected,
        // The connection stopped because a person must act.
        needsYou,
        // The computer could not be reached.
        unreachable,
    };

    Kind kind = Kind::off;
    // For `needsYou`.
    MachineAttention attention;
    // For `unreachable`: the first failure of the current run of failures, kept while retries keep failing.
    Date since;
    // For `unreachable`: a short sentence.
    QString reason;

    static MachineState off() { return {}; }
    static MachineState connecting() { return {.kind = Kind::connecting}; }
    static MachineState connected() { return {.kind = Kind::connected}; }
    static MachineState needsYou(MachineAttention attention) {
        return {.kind = Kind::needsYou, .attention = std::move(attention)};
    }
    static MachineState unreachable(Date since, QString reason) {
        return {.kind = Kind::unreachable, .since = since, .reason = std::move(reason)};
    }

    bool isConnected() const { return kind == Kind::connected; }
    // What is needed is in the remote-computer settings, not a sign-in.
    bool needsSettings() const {
        return kind == Kind::needsYou && attention.kind != MachineAttention::Kind::signIn;
    }

    bool operator==(const MachineState& other) const;
};

size_t qHash(const MachineState& state, size_t seed = 0) noexcept;

} // namespace corvane
