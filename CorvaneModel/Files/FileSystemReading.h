#pragma once

#include "CorvaneModel/Files/FileMetadata.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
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

    // One file held open for reading in pieces: every piece comes from the file that was opened, also
    // when its path is replaced or removed meanwhile. Must not outlive the reader that opened it.
    class OpenFile {
    public:
        virtual ~OpenFile();
        // The file's metadata when it was opened.
        virtual const FileMetadata& metadata() const = 0;
        // As `read(path, from, upTo)`, from the open file.
        virtual QByteArray read(quint64 from, qint64 upTo) const = 0;
    };
    // The file at `path`, opened for reading without waiting for a writer; nothing when no item exists
    // there. Throws every other failure. The default holds nothing open: it takes the metadata now and
    // reads each piece by path.
    virtual std::unique_ptr<OpenFile> open(const QString& path) const;

    // What `readContained` found: nothing there, the file's bytes, or a refusal and why.
    struct ContainedFile {
        enum class Kind { absent, read, refused };
        Kind kind = Kind::absent;
        QByteArray bytes;
        QString reason;
    };
    // The file at `relative` (a path without ".." pieces) inside `folder`, read whole. It is refused,
    // unread, when reaching it leaves `folder` (a symbolic link to elsewhere), when it is not a regular
    // file (a FIFO, a device, a folder: checked on the opened file, and opening never waits), or when
    // it holds more than `limit` bytes. Throws other failures. The default refuses every file that
    // exists: a reader that cannot make these checks must not read such files.
    virtual ContainedFile readContained(const QString& folder, const QString& relative, qint64 limit) const;

protected:
    FileSystemReading() = default;
    FileSystemReading(const FileSystemReading&) = default;
    FileSystemReading& operator=(const FileSystemReading&) = default;
};

} // namespace corvane
