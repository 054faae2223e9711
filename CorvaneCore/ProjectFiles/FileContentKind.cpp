/*
 * Sorts files into text, binary or too large from their first bytes, name and size. classifyFileAt
 * collects these three from the disk and leaves the verdict to classify, which does no file access
 * of its own.
 */
#include "CorvaneCore/ProjectFiles/FileContentKind.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace corvane {

namespace {

QString lowerPathExtension(const QString& name) {
    const qsizetype slash = name.lastIndexOf(u'/');
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "v1.2/readme" has no extension, while
    // "a.tar.GZ" gives "gz".
    if (dot < 0 || dot < slash) return {};
    return name.mid(dot + 1).toLower();
}

} // namespace

const QSet<QString>& FileContent::binaryExtensions() {
    static const QSet<QString> extensions{
        "png",   "jpg",     "jpeg", "gif",    "webp", "heic", "heif",  "tif",     "tiff",    "bmp",   "ico",
        "icns",  "pdf",     "psd",  "sketch", "zip",  "gz",   "tgz",   "bz2",     "xz",      "zst",   "7z",
        "rar",   "dmg",     "pkg",  "exe",    "dll",  "so",   "dylib", "a",       "o",       "class", "jar",
        "wasm",  "mp3",     "mp4",  "mov",    "m4a",  "m4v",  "wav",   "aif",     "aiff",    "flac",  "ogg",
        "webm",  "avi",     "mkv",  "ttf",    "otf",  "woff", "woff2", "sqlite",  "sqlite3", "db",    "key",
        "pages", "numbers", "docx", "xlsx",   "pptx", "car",  "nib",   "mlmodel", "bin"};
    return extensions;
}

FileContentKind FileContent::classify(QByteArrayView prefix, const QString& name, qint64 size) {
    const QByteArrayView head = prefix.first(std::min(prefix.size(), sniffLength));
    // UTF-16 text is full of NUL bytes, since plain ASCII characters have one each, so a byte
    // order mark exempts the file from the NUL test. The extension test still applies to it.
    const bool utf16Mark = head.startsWith("\xFE\xFF") || head.startsWith("\xFF\xFE");
    if (!utf16Mark && head.contains('\0')) return FileContentKind::binary;
    if (binaryExtensions().contains(lowerPathExtension(name))) return FileContentKind::binary;
    // Size is judged last, so a huge "png" is binary and not too large.
    return size > openLimit ? FileContentKind::tooLarge : FileContentKind::text;
}

std::optional<FileContentKind> FileContent::classifyFileAt(const QString& path) {
    // The path is resolved once, and the check, the open and the name below use that result: a
    // link "notes" to "photo.png" is judged as "photo.png". realpath allocates the string with
    // malloc, hence std::free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(QFile::encodeName(path).constData(), nullptr), &std::free);
    if (!resolved) return std::nullopt;
    // Devices, sockets and FIFOs are never opened.
    struct stat info {};
    if (::stat(resolved.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // Non-blocking, so that a path swapped for a FIFO after the check cannot hang the reader.
    const FileDescriptor file(::open(resolved.get(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen()) return std::nullopt;

    QByteArray prefix(sniffLength, Qt::Uninitialized);
    qsizetype filled = 0;
    // Short reads are joined until the prefix is full; a smaller file ends the loop early and the
    // unused rest is cut off.
    while (filled < sniffLength) {
        const ssize_t got = ::read(file.get(), prefix.data() + filled, size_t(sniffLength - filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += got;
    }
    prefix.truncate(filled);
    const QString name = QFile::decodeName(resolved.get()).section(u'/', -1);
    return classify(prefix, name, qint64(info.st_size));
}

} // namespace corvane
