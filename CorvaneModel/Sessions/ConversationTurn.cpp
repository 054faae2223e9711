/*
 * Converts turn roles to and from their raw names and hashes turns and whole tails. fromRaw
 * compares with toRaw's output, so each name is spelled once.
 */
#include "CorvaneModel/Sessions/ConversationTurn.h"

namespace corvane {

QString toRaw(ConversationTurn::Role role) {
    switch (role) {
    case ConversationTurn::Role::user:
        return QStringLiteral("user");
    case ConversationTurn::Role::assistant:
        return QStringLiteral("assistant");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<ConversationTurn::Role> fromRaw<ConversationTurn::Role>(const QString& raw) {
    // A new role must be added to this list too, or its raw name is not recognised.
    for (ConversationTurn::Role role : {ConversationTurn::Role::user, ConversationTurn::Role::assistant})
        if (raw == toRaw(role)) return role;
    return std::nullopt;
}

size_t qHash(const ConversationTurn& turn, size_t seed) noexcept {
    // Presence is hashed separately, which tells a missing timestamp from a default Date.
    return qHashMulti(seed, turn.offsetFromEnd, turn.role, turn.text, turn.timestamp.has_value(),
                      turn.timestamp.value_or(Date()), turn.segment);
}

size_t qHash(const ConversationTurns& turns, size_t seed) noexcept {
    return qHashMulti(seed, qHashRange(turns.turns.begin(), turns.turns.end()), turns.isComplete);
}

} // namespace corvane
