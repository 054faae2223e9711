/*
 * Hashes a membership row and turns it to and from JSON under the same four keys.
 */
#include "CorvaneModel/Projects/UserProjectMember.h"

namespace corvane {

size_t qHash(const UserProjectMember& m, size_t seed) noexcept {
    // Without the flag, a row set by hand would hash like one whose rule date equals a default
    // Date.
    return qHashMulti(seed, m.session, m.isMember, m.since, m.ruleIncludedAt.has_value(),
                      m.ruleIncludedAt.value_or(Date()));
}

QJsonValue toJson(const UserProjectMember& member) {
    QJsonObject o{
        {QLatin1StringView("session"), toJson(member.session)},
        {QLatin1StringView("isMember"), member.isMember},
        {QLatin1StringView("since"), toJson(member.since)},
    };
    coding::putOptional(o, QLatin1StringView("ruleIncludedAt"), member.ruleIncludedAt,
                        [](Date d) { return toJson(d); });
    return o;
}

template <>
UserProjectMember fromJson<UserProjectMember>(const QJsonValue& value) {
    const QJsonObject o = coding::object(value, "a user project member object");
    // The values fill the struct by position, so their order must stay session, isMember, since,
    // ruleIncludedAt.
    return {coding::required<SessionKey>(o, QLatin1StringView("session")),
            coding::boolean(o, QLatin1StringView("isMember")), coding::date(o, QLatin1StringView("since")),
            coding::optionalDate(o, QLatin1StringView("ruleIncludedAt"))};
}

} // namespace corvane
