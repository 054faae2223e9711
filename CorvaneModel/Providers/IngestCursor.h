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

    // True when the file must be read from its start: another inode, or shorter than what was read.
    // A file that grew, or was rewritten in place to at least `byteOffset` bytes, is read on.
    bool requiresFullReparse(const FileMetadata& file) const;
    IngestCursor withProviderState(std::optional<QByteArray> providerState) const;

    bool operator==(const IngestCursor&) const = default;
};

size_t qHash(const IngestCursor& cursor, size_t seed = 0) noexcept;

// {"inode", "size", "modifiedAt", "byteOffset", "partialLine", "providerState"}; byte strings in
// base64; "providerState" left out when absent.
QJsonValue toJson(const IngestCursor& cursor);
template <>
IngestCursor fromJson<IngestCursor>(const QJsonValue& value);

} // namespace corvane
