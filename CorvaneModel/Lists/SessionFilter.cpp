#include "CorvaneModel/Lists/SessionFilter.h"

namespace corvane {

size_t qHash(const SessionFilter& f, size_t seed) noexcept {
    seed = qHashMulti(seed, f.providers); // QSet hashes without regard to order
    seed = f.project ? qHashMulti(seed, true, *f.project) : qHashMulti(seed, false);
    seed = f.machine ? qHashMulti(seed, true, *f.machine) : qHashMulti(seed, false);
    seed = qHashMulti(seed, f.includeUnlisted, f.userProjectMembers, f.showArchived, f.archivedOnly,
                      f.pinnedOnly, f.sort, f.pinnedFirst);
    return f.limit ? qHashMulti(seed, true, *f.limit) : qHashMulti(seed, false);
}

QString toRaw(SessionFilter::Sort sort) {
    switch (sort) {
    case SessionFilter::Sort::lastActivity:
        return QStringLiteral("lastActivity");
    case SessionFilter::Sort::lastOpened:
        return QStringLiteral("lastOpened");
    case SessionFilter::Sort::created:
        return QStringLiteral("created");
    case SessionFilter::Sort::name:
        return QStringLiteral("name");
    }
    return {};
}

template <>
std::optional<SessionFilter::Sort> fromRaw<SessionFilter::Sort>(const QString& raw) {
    for (SessionFilter::Sort sort : SessionFilter::allSorts)
        if (toRaw(sort) == raw) return sort;
    return std::nullopt;
}

QJsonValue toJson(SessionFilter::Sort sort) {
    return toRaw(sort);
}

template <>
SessionFilter::Sort fromJson<SessionFilter::Sort>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (auto sort = fromRaw<SessionFilter::Sort>(raw)) return *sort;
    throw DecodingError::corrupted(QStringLiteral("unknown session sort \"%1\"").arg(raw));
}

} // namespace corvane
