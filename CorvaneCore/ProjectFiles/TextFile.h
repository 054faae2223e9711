#pragma once

#include "CorvaneCore/ProjectFiles/TextFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvane {

// A text file's content decoded, with the format to write it back in.
struct TextFile {
    // Without byte-order mark; for CRLF files every carriage return plus line feed is one line feed.
    QString text;
    TextFormat format;

    // Never fails: bytes that are no UTF-8 and carry no byte-order mark are read as ISO Latin-1.
    static TextFile decode(QByteArrayView data);
    // The same, writing UTF-8 text into `storage`'s allocation when it is unshared and holds enough
    // (memory already mapped spares a large file's decode the page faults of a new one).
    static TextFile decode(QByteArrayView data, QString storage);
    // Nothing unless the format is UTF-8: other encodings are never written back.
    static std::optional<QByteArray> encode(const QString& text, const TextFormat& format);

    // Why the file opens read-only; nothing for UTF-8 files.
    std::optional<QString> readOnlyReason() const;

    bool operator==(const TextFile&) const = default;
};

size_t qHash(const TextFile& file, size_t seed = 0) noexcept;

} // namespace corvane
