/*
 * Converts availability between its enum, its raw text and JSON. The switch in toRaw is the one
 * place that spells the texts: parsing compares against its results, and the JSON functions go
 * through the same pair.
 */
#include "CorvaneModel/Sessions/SessionAvailability.h"

namespace corvane {

QString toRaw(SessionAvailability origin) {
    switch (origin) {
    case SessionAvailability::ok:
        return QStringLiteral("ok");
    case SessionAvailability::transcriptDeleted:
        return QStringLiteral("transcript_deleted");
    case SessionAvailability::folderMissing:
        return QStringLiteral("folder_missing");
    }
    Q_UNREACHABLE();
    return {};
}

template <>
std::optional<SessionAvailability> fromRaw<SessionAvailability>(const QString& raw) {
    // A new case must join this list as well as the switch, or its text would be written but never
    // read back.
    for (SessionAvailability origin : {SessionAvailability::ok, SessionAvailability::transcriptDeleted,
                                       SessionAvailability::folderMissing})
        if (raw == toRaw(origin)) return origin;
    return std::nullopt;
}

QJsonValue toJson(SessionAvailability origin) {
    return toRaw(origin);
}

template <>
SessionAvailability fromJson<SessionAvailability>(const QJsonValue& value) {
    const QString raw = coding::toString(value);
    if (const std::optional<SessionAvailability> origin = fromRaw<SessionAvailability>(raw)) return *origin;
    throw DecodingError::corrupted(QStringLiteral("unknown session availability \"%1\"").arg(raw));
}

} // namespace corvane
