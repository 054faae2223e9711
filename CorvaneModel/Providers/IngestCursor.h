#pragma once

#include "CorvaneModel/Files/FileMetadata.h"
#include "CorvaneModel/Foundation/Coding.h"
#include "CorvaneModel/Foundation/Date.h"

#include <QByteArray>
#include <QHashFunctions>

#include <optional>

namespace corvane {

// How far one append-only source file has been read. Kept by the index under its source's key.
struct IngestCursor {
    // The file's inode, size and modification time when it was read.
    quint64 inode = 0;
    quint64 size = 0;
    Date modifiedAt;
    // Where the next read starts.
    quint64 byteOffset = 0;
    // The bytes before `byteOffset` that do not yet end a line; empty when the read ended at a line end.
    QByteArray partialLine;
    // The adapter's own state; only the adapter reads it.
    std::optional<QByteArray> providerState;
    // The file's device when it was read; absent in cursors stored before it was kept.
    std::optional<quint64> device;
    // A digest of the bytes just before `byteOffset` (`fingerprintSpan` of them at most), so that a
    // file rewritten in place to at least its old length is told from one that grew. Absent when
    // nothing was read, and in cursors stored before it was kept.
    std::optional<QByteArray> fingerprint;

    static constexpr qint64 fingerprintSpan = 4096;
    // The digest kept in `fingerprint` for the bytes that end at `byteOffset`.
    static QByteArray fingerprintOf(QByteArrayView tail);

    // The same file as the one read: the same inode, and the same device where the cursor knows it.
    bool isSameFile(FileIdentity file) const;
    // True when the file must be read from its start: another file, or shorter than what was read.
    // A file that grew, or was rewritten in place to at least its old size, passes; only the bytes
    // behind the fingerprint tell the second from the first.
    bool requiresFullReparse(const FileMetadata& file) const;
    // Whether a listed file is the one this cursor read to its end: the same file at the same size.
    // What the listing does not know is taken as unchanged.
    bool hasRead(std::optional<quint64> size, std::optional<FileIdentity> identity) const;
    IngestCursor withProviderState(std::optional<QByteArray> providerState) const;

    bool operator==(const IngestCursor&) const = default;
};

size_t qHash(const IngestCursor& cursor, size_t seed = 0) noexcept;

// {"inode", "size", "modifiedAt", "byteOffset", "partialLine", "providerState", "device",
// "fingerprint"}; byte strings in base64; the last three left out when absent, and read as absent
// when missing.
QJsonValue toJson(const IngestCursor& cursor);
// `toJson` of the cursor as compact JSON text, the form the index keeps, written without building the
// object: a pass encodes a cursor for every file it reads.
QByteArray encodedCursor(const IngestCursor& cursor);
template <>
IngestCursor fromJson<IngestCursor>(const QJsonValue& value);

} // namespace corvane
