#pragma once

#include "CorvaneModel/Foundation/Coding.h"

#include <QHashFunctions>

#include <compare>

namespace corvane {

// A modification time as the file system reports it.
struct FileTime {
    // Whole seconds since 1970-01-01 UTC, and the fraction in nanoseconds.
    qint64 seconds = 0;
    qint32 nanoseconds = 0;

    auto operator<=>(const FileTime&) const = default;
    bool operator==(const FileTime&) const = default;
};

inline size_t qHash(const FileTime& t, size_t seed = 0) noexcept {
    return qHashMulti(seed, t.seconds, t.nanoseconds);
}

// What tells whether a file changed between two looks: the same stamp means unchanged.
struct FileStamp {
    quint64 inode = 0;
    qint64 size = 0;
    FileTime modified;

    bool operator==(const FileStamp&) const = default;
};

inline size_t qHash(const FileStamp& s, size_t seed = 0) noexcept {
    return qHashMulti(seed, s.inode, s.size, s.modified);
}

QJsonValue toJson(const FileTime& time);
template <>
FileTime fromJson<FileTime>(const QJsonValue& value);
QJsonValue toJson(const FileStamp& stamp);
template <>
FileStamp fromJson<FileStamp>(const QJsonValue& value);

} // namespace corvane
