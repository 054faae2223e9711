#include "CorvaneModel/Providers/IndexCursor.h"

namespace corvane {

namespace {

QByteArray bytesFromBase64(const QJsonValue& value) {
    const auto decoded = QByteArray::fromBase64Encoding(coding::toString(value).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw DecodingError::corrupted(QStringLiteral("provider state is not base64"));
    return *decoded;
}

} // namespace

size_t qHash(const IndexCursor& cursor, size_t seed) noexcept {
    return cursor.providerState ? qHashMulti(seed, cursor.lastSeenAt, 1, *cursor.providerState)
                                : qHashMulti(seed, cursor.lastSeenAt, 0);
}

QJsonValue toJson(const IndexCursor& cursor) {
    QJsonObject object{{QLatin1StringView("lastSeenAt"), toJson(cursor.lastSeenAt)}};
    if (cursor.providerState)
        object.insert(QLatin1StringView("providerState"),
                      QString::fromLatin1(cursor.providerState->toBase64()));
    return object;
}

template <>
IndexCursor fromJson<IndexCursor>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "an index cursor");
    IndexCursor cursor{coding::date(object, QLatin1StringView("lastSeenAt")), std::nullopt};
    const QJsonValue state = object.value(QLatin1StringView("providerState"));
    if (!state.isUndefined() && !state.isNull()) cursor.providerState = bytesFromBase64(state);
    return cursor;
}

} // namespace corvane
