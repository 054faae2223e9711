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
    // A change of a text: `removed` units at `location` become `inserted`.
    struct Change {
        qsizetype location = 0;
        qsizetype removed = 0;
        QString inserted;
        bool operator==(const Change&) const = default;
    };
    // How `data` changes the text of `knownData`, whose whole decoding is `knownText` in `knownFormat`,
    // found by decoding only the stretch of bytes that differs: `decode(data)` is `knownText` changed so,
    // in the same format, and the change removes and inserts nothing exactly when the bytes are the same.
    // Nothing when that cannot be told without decoding all of `data`: an encoding other than UTF-8 and
    // UTF-16, a byte-order mark or a kind of line end that changes, bytes that do not decode, a known
    // text that is not the known bytes' at the place of the change.
    static std::optional<Change> changeOf(QByteArrayView knownData, QStringView knownText,
                                          const TextFormat& knownFormat, QByteArrayView data);
    // Nothing unless the format is UTF-8: other encodings are never written back.
    static std::optional<QByteArray> encode(const QString& text, const TextFormat& format);

    // Why the file opens read-only; nothing for UTF-8 files.
    std::optional<QString> readOnlyReason() const;

    bool operator==(const TextFile&) const = default;
};

size_t qHash(const TextFile& file, size_t seed = 0) noexcept;

} // namespace corvane
