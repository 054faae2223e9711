#pragma once

#include "CorvaneModel/Foundation/Date.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace corvane {

// One turn of a conversation's tail.
struct ConversationTurn {
    enum class Role { user, assistant };

    // Counted back from the end of the conversation, 0 for the last turn; also its identity.
    qint64 offsetFromEnd = 0;
    Role role = Role::user;
    QString text;
    std::optional<Date> timestamp;
    // Which transcript of the conversation the turn was read from.
    qint64 segment = 0;

    qint64 id() const { return offsetFromEnd; }

    bool operator==(const ConversationTurn&) const = default;
};

QString toRaw(ConversationTurn::Role role);
template <>
std::optional<ConversationTurn::Role> fromRaw<ConversationTurn::Role>(const QString& raw);
inline size_t qHash(ConversationTurn::Role role, size_t seed = 0) noexcept {
    return qHashEnum(role, seed);
}

// The last turns of a conversation.
struct ConversationTurns {
    QList<ConversationTurn> turns;
    // The list holds every turn there is; none was left out for a limit.
    bool isComplete = true;

    // No turns, complete.
    static ConversationTurns none() { return {}; }

    bool operator==(const ConversationTurns&) const = default;
};

size_t qHash(const ConversationTurn& turn, size_t seed = 0) noexcept;
size_t qHash(const ConversationTurns& turns, size_t seed = 0) noexcept;

} // namespace corvane
