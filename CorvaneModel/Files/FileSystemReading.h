#pragma once

#include "CorvaneModel/Files/FileMetadata.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Read-only access to one computer's files: this computer's, or the copies kept of another's.
// Paths are absolute. Every operation may be called from any thread, caches nothing, and may block
// for the time of the file system call: keep callers off latency-sensitive threads. Failures are
// thrown as exceptions derived from std::exception, whose type each implementation chooses.
class FileSystemReading {
public:
    virtual ~FileSystemReading();

    // Every entry of the folder, hidden ones included, "." and ".." excluded, as paths inside it
    // (a folder written with a trailing "/"), in the order the file system lists them. Throws when the
    // folder cannot be opened or read.
    virtual QStringList contentsOfDirectory(const QString& folder) const = 0;

    // Nothing when no item exists at the path (also when a component of the path is not a folder);
    // throws for every other failure, such as a refused permission.
    virtual std::optional<FileMetadata> metadata(const QString& path) const = 0;

    // The whole file.
    virtual QByteArray read(const QString& path) const = 0;

    // At most `upTo` bytes starting at byte `from`; fewer when the file ends first, none at or past its
    // end. When `upTo` is below 1 the result is empty and the file is not touched. Interrupted reads
    // are retried; any other read failure throws.
    virtual QByteArray read(const QString& path, quint64 from, qint64 upTo) const = 0;

protected:
    FileSystemReading() = default;
    FileSystemReading(const FileSystemReading&) = default;
    FileSystemReading& operator=(const FileSystemReading&) = default;
};

} // namespace corvane
