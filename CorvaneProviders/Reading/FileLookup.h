#pragma once

#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Files/FileSystemReading.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What a look at one path found: its metadata, nothing there, or nothing can be said just now.
struct FileLookup {
    enum class Kind { found, gone, unknown };
    Kind kind = Kind::unknown;
    std::optional<FileMetadata> metadata; // present exactly when found

    static FileLookup foundWith(FileMetadata metadata) { return {Kind::found, metadata}; }
    static FileLookup gone() { return {Kind::gone, std::nullopt}; }
    static FileLookup unknown() { return {Kind::unknown, std::nullopt}; }
    bool operator==(const FileLookup&) const = default;
};

// What a look at one folder found: its entries, nothing there, or it could not be listed although
// something may be there.
struct FolderLookup {
    enum class Kind { found, gone, unknown };
    Kind kind = Kind::unknown;
    QStringList entries; // in the order the file system gave them; only when found

    bool operator==(const FolderLookup&) const = default;
};

// Never throw: a failed metadata request is `unknown`, a missing path `gone`.
FileLookup lookup(const FileSystemReading& fileSystem, const QString& path);
// A folder that cannot be listed is `gone` when nothing is at its path, else `unknown`.
FolderLookup lookupFolder(const FileSystemReading& fileSystem, const QString& folder);

} // namespace corvane
