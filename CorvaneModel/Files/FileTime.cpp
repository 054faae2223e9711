/*
 * Writes times and stamps as JSON objects and reads them back, a stamp nesting the time's own
 * object under "modified". The readers fill the structs by position, so their order must follow
 * the order of the fields in the header.
 */
#include "CorvaneModel/Files/FileTime.h"

#include <limits>

namespace corvane {

QJsonValue toJson(const FileTime& time) {
    return QJsonObject{{QLatin1StringView("seconds"), time.seconds},
                       {QLatin1StringView("nanoseconds"), time.nanoseconds}};
}

template <>
FileTime fromJson<FileTime>(const QJsonValue& value) {
    const QJsonObject object = coding::object(value, "a file time object");
    // The bounds are those of qint32 itself, so the cast leaves a number within them unchanged.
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
    return {coding::unsignedInteger(object, QLatin1StringView("inode")),
            coding::integer(object, QLatin1StringView("size")),
            coding::required<FileTime>(object, QLatin1StringView("modified"))};
}

} // namespace corvane
