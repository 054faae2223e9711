#pragma once

#include <QByteArrayView>
#include <QSet>
#include <QString>

#include <optional>

namespace corvane {

// Whether a file may open as text.
enum class FileContentKind {
    text,
    // A NUL byte among the first bytes, or a name with one of the binary extensions.
    binary,
    // Text by its bytes and name, but larger than `FileContent::openLimit`.
    tooLarge,
};

namespace FileContent {

// A file of more bytes than this is too large to open; exactly this many is still text.
inline constexpr qint64 openLimit = 8388608;
// How many leading bytes are examined.
inline constexpr qsizetype sniffLength = 8000;

// Lower-case file name extensions of files that are never text.
const QSet<QString>& binaryExtensions();

// Judges a file by its first bytes (only `sniffLength` of them are looked at), its name and its size.
FileContentKind classify(QByteArrayView prefix, const QString& name, qint64 size);

// Judges a file on this computer, following symbolic links (the name judged is the target's). Nothing
// when the path is no readable regular file. Blocks on the file system: never on the main thread.
std::optional<FileContentKind> classifyFileAt(const QString& path);

} // namespace FileContent

} // namespace corvane
