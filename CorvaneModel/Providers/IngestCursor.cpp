#include "CorvaneModel/Providers/IngestCursor.h"

namespace corvane {

namespace {

QByteArray bytesFromBase64(const QJsonValue& value, QLatin1StringView key) {
    const auto decoded = QByteArray::fromBase64Encoding(coding::toString(value).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) throw DecodingError::corrupted(QStringLiteral("%1 is not base64").arg(key));
    return *decoded;
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

// Unsigned values keep their 64 bits through JSON's signed integers: a value above the signed range
// (an inode with its top bit set) is written as the negative number of the same bits.
QJsonValue unsignedToJson(quint64 value) {
    return static_cast<qint64>(value);
}

quint64 unsignedFrom(const QJsonObject& object, QLatin1StringView key) {
    return static_cast<quint64>(coding::integer(object, key));
}

} // namespace

bool IngestCursor::requiresFullReparse(const FileMetadata& file) const {
    return file.inode != inode || file.size < byteOffset;
}

IngestCursor IngestCursor::withProviderState(std::optional<QByteArray> state) const {
    IngestCursor copy = *this;
    copy.providerState = std::move(state);
    return copy;
}

size_t qHash(const IngestCursor& c, size_t seed) noexcept {
    return qHashMulti(seed, c.inode, c.size, c.modifiedAt, c.byteOffset, c.partialLine,
                      c.providerState.has_value(), c.providerState.value_or(QByteArray()));
}

QJsonValue toJson(const IngestCursor& cursor) {
    QJsonObject object{
        {QLatin1StringView("inode"), unsignedToJson(cursor.inode)},
        {QLatin1StringView("size"), unsignedToJson(cursor.size)},
        {QLatin1StringView("modifiedAt"), toJson(cursor.modifiedAt)},
        {QLatin1StringView("byteOffset"), unsignedToJson(cursor.byteOffset)},
        {QLatin1StringView("partialLine"), base64(cursor.partialLine)},
    };
    if (cursor.providerState)
        object.insert(QLatin1StringView("providerState"), base64(*cursor.providerState));
    return object;
}

template <>
IngestCursor fromJson<IngestCursor>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "an ingest cursor");
    IngestCursor cursor;
    cursor.inode = unsignedFrom(object, QLatin1StringView("inode"));
    cursor.size = unsignedFrom(object, QLatin1StringView("size"));
    cursor.modifiedAt = coding::date(object, QLatin1StringView("modifiedAt"));
    cursor.byteOffset = unsignedFrom(object, QLatin1StringView("byteOffset"));
    cursor.partialLine = bytesFromBase64(coding::require(object, QLatin1StringView("partialLine")),
                                         QLatin1StringView("partialLine"));
    const QJsonValue state = object.value(QLatin1StringView("providerState"));
    if (!state.isUndefined() && !state.isNull())
        cursor.providerState = bytesFromBase64(state, QLatin1StringView("providerState"));
    return cursor;
}

} // namespace corvane
