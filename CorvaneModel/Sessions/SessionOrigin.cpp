/*
 * Converts a session's origin between its enum, its raw text and JSON, with toRaw as the one place
 * that spells the texts.
 */
#include "CorvaneModel/Sessions/SessionOrigin.h"

namespace corvane {

QString toRaw(SessionOrigin origin) {
    switch (origin) {
    case SessionOrigin::interactive:
        return QStringLiteral("interactive");
    case SessionOrigin::automated:
        return QStringLiteral("automated");
    case SessionOrigin::unknown:
        return QStringLiteral("unknown");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<SessionOrigin> fromRaw<SessionOrigin>(const QString& raw) {
    // Matching is exact and case-sensitive: "automated" is found, "Automated" is not.
    for (SessionOrigin origin :
         {SessionOrigin::interactive, SessionOrigin::automated, SessionOrigin::unknown})
        if (raw == toRaw(origin)) return origin;
    return std::nullopt;
}

QJsonValue toJson(SessionOrigin origin) {
    return toRaw(origin);
}

template <>
SessionOrigin fromJson<SessionOrigin>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    // The text "unknown" is an ordinary case and decodes normally; a text outside the list throws
    // instead of turning into it.
    if (const std::optional<SessionOrigin> origin = fromRaw<SessionOrigin>(raw)) return *origin;
    throw DecodingError::corrupted(QStringLiteral("unknown session origin \"%1\"").arg(raw));
}

} // namespace corvane
