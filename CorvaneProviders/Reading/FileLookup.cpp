// Three-way look-ups of a file or folder: found, gone, or unknown for now.

#include "CorvaneProviders/Reading/FileLookup.h"

#include <exception>

namespace corvane {

FileLookup lookup(const FileSystemReading& fileSystem, const QString& path) {
    try {
        const std::optional<FileMetadata> metadata = fileSystem.metadata(path);
        return metadata ? FileLookup::foundWith(*metadata) : FileLookup::gone();
    } catch (const std::exception&) {
        // A failed request proves nothing about the path, so it must not be reported as gone.
        return FileLookup::unknown();
    }
}

FolderLookup lookupFolder(const FileSystemReading& fileSystem, const QString& folder) {
    try {
        return {FolderLookup::Kind::found, fileSystem.contentsOfDirectory(folder)};
    } catch (const std::exception&) {
        // Listing fails alike for a missing and an unreadable folder, so a metadata look tells
        // them apart. If something is there, or that look fails too, the answer stays unknown.
        if (lookup(fileSystem, folder).kind == FileLookup::Kind::gone) return {FolderLookup::Kind::gone, {}};
        return {FolderLookup::Kind::unknown, {}};
    }
}

} // namespace corvane
