#include "CorvaneModel/Files/FileTime.h"

#include <cmath>
#include <limits>

namespace corvane {

Date FileTime::date() const {
    return Date(double(seconds - qint64(Date::referenceOffset)) + nanoseconds / 1e9);
}

namespace coding {

QJsonValue fromUInt64(quint64 value) {
    if (value <= quint64(std::numeric_limits<qint64>::max())) return QJsonValue(qint64(value));
    // Beyond qint64 a JSON number is only a double; such inode numbers do not occur in practice.
    return QJsonValue(double(value));
}

quint64 toUInt64(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        constexpr double twoTo63 = 9223372036854775808.0;
        if (d >= twoTo63 && d < 2 * twoTo63 && std::trunc(d) == d) return quint64(d);
    }
    const qint64 integer = toInteger(value);
    if (integer < 0)
        throw DecodingError::corrupted(QStringLiteral("expected an unsigned number, got %1").arg(integer));
    return quint64(integer);
}

qint64 integerInRange(const QJsonObject& object, QLatin1StringView key, qint64 min, qint64 max) {
    const qint64 value = integer(object, key);
    if (value < min || value > max)
        throw DecodingError::corrupted(QStringLiteral("%1 is out of range: %2").arg(key).arg(value));
    return value;
}

} // namespace coding

QJsonValue toJson(const FileTime& time) {
    return QJsonObject{{QLatin1StringView("seconds"), time.seconds},
                       {QLatin1StringView("nanoseconds"), time.nanoseconds}};
}

template <>
FileTime fromJson<FileTime>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "a file time object");
    return {coding::integer(object, QLatin1StringView("seconds")),
            qint32(coding::integerInRange(object, QLatin1StringView("nanoseconds"),
                                          std::numeric_limits<qint32>::min(),
                                          std::numeric_limits<qint32>::max()))};
}

QJsonValue toJson(const FileStamp& stamp) {
    return QJsonObject{{QLatin1StringView("inode"), coding::fromUInt64(stamp.inode)},
                       {QLatin1StringView("size"), stamp.size},
                       {QLatin1StringView("modified"), toJson(stamp.modified)}};
}

template <>
FileStamp fromJson<FileStamp>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "a file stamp object");
    return {coding::toUInt64(coding::require(object, QLatin1StringView("inode"))),
            coding::integer(object, QLatin1StringView("size")),
            coding::required<FileTime>(object, QLatin1StringView("modified"))};
}

} // namespace corvane
