/*
 * Represents a session's state as a kind with an optional exit status. States are made through the
 * named factories, and only the one for exited can fill in a status, so a status on any other kind
 * cannot arise. There are no setters; a change of state means assigning a whole new value.
 */
#pragma once

#include "CorvaneModel/Processes/ExitStatus.h"

#include <optional>

namespace corvane {

// What a session is doing right now.
class SessionState {
public:
    enum class Kind {
        running,
        waitingForInput,
        waitingForPermission,
        idle,
        exited, // carries the exit status when known
        runningExternally,
        historical,
        unknown,
    };

    static SessionState running() { return SessionState(Kind::running); }
    static SessionState waitingForInput() { return SessionState(Kind::waitingForInput); }
    static SessionState waitingForPermission() { return SessionState(Kind::waitingForPermission); }
    static SessionState idle() { return SessionState(Kind::idle); }
    // Without an argument the exit is known but its status is not; such a state is unequal to an
    // exited state that has one.
    static SessionState exited(std::optional<ExitStatus> status = std::nullopt) {
        SessionState state(Kind::exited);
        state.m_exitStatus = std::move(status);
        return state;
    }
    static SessionState runningExternally() { return SessionState(Kind::runningExternally); }
    static SessionState historical() { return SessionState(Kind::historical); }
    static SessionState unknown() { return SessionState(Kind::unknown); }

    Kind kind() const { return m_kind; }
    // The status of an `exited` state, when known.
    const std::optional<ExitStatus>& exitStatus() const { return m_exitStatus; }

    bool operator==(const SessionState&) const = default;

private:
    // Private, so that outside code cannot pick a kind without going through a factory.
    explicit SessionState(Kind kind)
        : m_kind(kind) {}
    Kind m_kind;
    std::optional<ExitStatus> m_exitStatus;
};

size_t qHash(const SessionState& state, size_t seed = 0) noexcept;

} // namespace corvane
