#pragma once

#include "CorvaneModel/Files/FileTime.h"
#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/RawValue.h"

#include <QString>

#include <optional>

namespace corvane {

// The status of a path, a symbolic link being followed.
struct FileStat {
    enum class Kind {
        regular,
        folder,
        // A device, socket or pipe.
        other,
        // A symbolic link whose target does not exist: the other fields describe the link itself and
        // isWritable is false.
        missing,
    };

    Kind kind = Kind::regular;
    // When the path itself is a symbolic link: the target text as stored in the link.
    std::optional<QString> symlinkTarget;
    quint64 inode = 0;
    qint64 size = 0;
    FileTime modified;
    // The low 12 bits of the file mode (set-id, sticky and permission bits), without the type bits.
    quint16 mode = 0;
    qint64 linkCount = 0;
    quint32 uid = 0;
    quint32 gid = 0;
    // The person's account may write the item.
    bool isWritable = false;

    FileStamp stamp() const { return {inode, size, modified}; }
    bool isSymlink() const { return symlinkTarget.has_value(); }

    bool operator==(const FileStat&) const = default;
};

size_t qHash(const FileStat& stat, size_t seed = 0) noexcept;

QString toRaw(FileStat::Kind kind);
template <>
std::optional<FileStat::Kind> fromRaw<FileStat::Kind>(const QString& raw);

QJsonValue toJson(const FileStat& stat);
template <>
FileStat fromJson<FileStat>(const QJsonValue& value);

} // namespace corvane
