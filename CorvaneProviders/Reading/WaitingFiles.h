#pragma once

#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Foundation/Coding.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace corvane {

// The files a later discovery pass must still look at: names (identifiers) of files that could
// not be examined, and the folders that could not be listed at the last note.
struct WaitingFiles {
    // A file as a listing saw it when its read failed.
    struct Failure {
        std::optional<quint64> size;
        std::optional<FileIdentity> identity;
        bool operator==(const Failure&) const = default;
    };

    QSet<QString> names;
    QSet<QString> folders;
    // Files whose last read failed, by name: one that differs from what its cursor read is not read
    // again at every pass while it stays as it was when it failed.
    QHash<QString, Failure> failed;

    // Whether the file's last read failed with the file as it is listed now.
    bool failedAsListed(const QString& name, std::optional<quint64> size,
                        std::optional<FileIdentity> identity) const;

    // A listed file: its name and the folder it lies in.
    using Listed = QList<std::pair<QString, QString>>;

    // Adds the unsure names; for each folder that could not be listed before but can be now, adds
    // the listed files in or below it (`listed` is called at most once, only then); the folders
    // become this pass's unlisted ones. Never removes a name.
    void note(const QStringList& unsure, const QStringList& unlisted, const std::function<Listed()>& listed);

    bool operator==(const WaitingFiles&) const = default;
};

// {"names": [...], "folders": [...], "failed": {name: {"size", "device", "inode"}}}; the first two
// required, "failed" left out when empty and read as empty when missing or malformed.
QJsonValue toJson(const WaitingFiles& waiting);
template <>
WaitingFiles fromJson<WaitingFiles>(const QJsonValue& value);

} // namespace corvane
