/*
 * Hashes an index cursor and converts it to and from JSON, keeping absent state apart from present
 * state.
 */
#include "CorvaneModel/Providers/IndexCursor.h"

namespace corvane {

size_t qHash(const IndexCursor& cursor, size_t seed) noexcept {
    // The 1 or 0 after the date records whether state is present, so absent and empty state, which
    // compare unequal, feed the hash different input.
    return cursor.providerState ? qHashMulti(seed, cursor.lastSeenAt, 1, *cursor.providerState)
                                : qHashMulti(seed, cursor.lastSeenAt, 0);
}

QJsonValue toJson(const IndexCursor& cursor) {
    QJsonObject object{{QLatin1StringView("lastSeenAt"), toJson(cursor.lastSeenAt)}};
    coding::putOptional(object, QLatin1StringView("providerState"), cursor.providerState, coding::fromBytes);
    return object;
}

template <>
IndexCursor fromJson<IndexCursor>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "an index cursor");
    return IndexCursor{coding::date(object, QLatin1StringView("lastSeenAt")),
                       coding::optionalBytes(object, QLatin1StringView("providerState"))};
}

} // namespace corvane
