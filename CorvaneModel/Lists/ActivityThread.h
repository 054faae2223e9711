#pragma once

#include "CorvaneModel/Foundation/TextHash.h"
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

// Inline: the list looks a thread up in several maps for each of its rows. An absent machine hashes as an
// empty text, which no machine id is.
inline size_t qHash(const ActivityThread& thread, size_t seed = 0) noexcept {
    if (const auto* c = std::get_if<ActivityThread::Conversation>(&thread.value))
        return TextHasher(seed)
            .add(std::uint64_t{0})
            .add(c->machine ? QStringView(c->machine->rawValue()) : QStringView())
            .add(c->id)
            .result();
    return TextHasher(seed)
        .add(std::uint64_t{1})
        .add(std::get<ActivityThread::Session>(thread.value).key.rawValue())
        .result();
}

} // namespace corvane
