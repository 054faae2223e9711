#pragma once

#include "CorvaneModel/Identity/MachineID.h"
#include "CorvaneModel/Identity/SessionKey.h"

#include <QString>

#include <optional>
#include <variant>

namespace corvane {

// One line of work in the session list: every stored segment of one agent conversation on one
// computer, or one session that has no conversation identifier and stands alone.
struct ActivityThread {
    struct Conversation {
        // Absent: this computer.
        std::optional<MachineID> machine;
        QString id;
        bool operator==(const Conversation&) const = default;
    };
    struct Session {
        SessionKey key;
        bool operator==(const Session&) const = default;
    };

    std::variant<Conversation, Session> value;

    static ActivityThread conversation(std::optional<MachineID> machine, QString id) {
        return {Conversation{std::move(machine), std::move(id)}};
    }
    static ActivityThread session(SessionKey key) { return {Session{std::move(key)}}; }

    bool operator==(const ActivityThread&) const = default;
};

size_t qHash(const ActivityThread& thread, size_t seed = 0) noexcept;

} // namespace corvane
