/*
 * Lists folders and reads metadata and file contents through POSIX calls, encoding each path to
 * the local file name form first. Positioned reads all go through one pread loop, whether the
 * descriptor was opened for a single call or is kept in an open file object. Failures are thrown
 * as SystemError carrying the errno. A missing file is an ordinary answer when asking for
 * metadata, opening or reading beneath a folder, but an error when listing or reading by plain
 * path.
 */
#include "CorvaneCore/Platform/SystemFileSystem.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Platform/SystemError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane {

namespace {

FileMetadata metadataOf(const struct stat& info) {
    FileMetadata metadata;
    metadata.inode = info.st_ino;
    metadata.device = info.st_dev;
    metadata.size = static_cast<quint64>(info.st_size);
    // Seconds and nanoseconds merge into one double: 1700000000 s and 500000000 ns give
    // 1700000000.5. At that size a double resolves about 240 ns, so closer changes can look
    // simultaneous.
    metadata.modifiedAt = Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) +
                                         static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
    return metadata;
}

// At most `upTo` bytes from `from`, retrying interrupted reads.
QByteArray readAt(int fd, const QString& path, quint64 from, qint64 upTo) {
    if (upTo < 1) return {};
    QByteArray bytes(upTo, '\0');
    qint64 done = 0;
    // A short read is not the end of the file; only a count of zero is. With 104 bytes in the
    // file, from 100 and upTo 10, the first pass gets 4 bytes, the second gets 0, and the buffer
    // is cut to 4.
    while (done < upTo) {
        const ssize_t count = ::pread(fd, bytes.data() + done, static_cast<size_t>(upTo - done),
                                      static_cast<off_t>(from + static_cast<quint64>(done)));
        if (count > 0) {
            done += count;
            continue;
        }
        if (count == 0) break;
        if (errno == EINTR) continue;
        throw SystemError::fromErrno(QStringLiteral("pread"), path);
    }
    bytes.truncate(done);
    return bytes;
}

// Keeps the descriptor, so reads stay on the file that was opened even if its path is later
// renamed or replaced. The metadata is a snapshot from opening and does not follow later writes.
class OpenDescriptor final : public FileSystemReading::OpenFile {
public:
    OpenDescriptor(FileDescriptor file, QString path, FileMetadata metadata)
        : m_file(std::move(file))
        , m_path(std::move(path))
        , m_metadata(metadata) {}

    const FileMetadata& metadata() const override { return m_metadata; }
    QByteArray read(quint64 from, qint64 upTo) const override {
        return readAt(m_file.get(), m_path, from, upTo);
    }

private:
    FileDescriptor m_file;
    QString m_path;
    FileMetadata m_metadata;
};

} // namespace

QStringList SystemFileSystem::contentsOfDirectory(const QString& folder) const {
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory) throw SystemError::fromErrno(QStringLiteral("opendir"), folder);
    QStringList entries;
    while (true) {
        // readdir returns null both at the end and on failure, so errno is cleared before each
        // call to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // One string per entry, made in place: a folder may hold thousands, and their names are mostly
        // ASCII, which reads the same as Latin-1.
        const QByteArrayView bytes(name, static_cast<qsizetype>(std::strlen(name)));
        QString path;
        // The 2 leaves room for both possible slashes: folder "/a" with subfolder "b" becomes
        // "/a/b/".
        path.reserve(folder.size() + bytes.size() + 2);
        path += folder;
        if (!folder.endsWith(u'/')) path += u'/';
        if (std::all_of(bytes.begin(), bytes.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
            path += QLatin1StringView(bytes);
        else
            path += QFile::decodeName(name);
        // The trailing slash marks a folder. A link to a folder gets none, nor does an entry whose
        // type the file system does not report.
        if (entry->d_type == DT_DIR) path += u'/';
        entries.append(std::move(path));
    }
    // Saved before closedir, which may change errno. On failure the entries gathered so far are
    // dropped.
    const int code = errno;
    ::closedir(directory);
    if (code != 0) throw SystemError(QStringLiteral("readdir"), folder, code);
    return entries;
}

std::optional<FileMetadata> SystemFileSystem::metadata(const QString& path) const {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        // stat follows links, so a link whose target is gone also counts as missing.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw SystemError::fromErrno(QStringLiteral("stat"), path);
    }
    return metadataOf(info);
}

QByteArray SystemFileSystem::read(const QString& path) const {
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) throw SystemError::fromErrno(QStringLiteral("read"), path);
    QByteArray bytes;
    char chunk[65536];
    // Reads until end of file instead of relying on the reported size, which can be 0 for files
    // under /proc.
    while (true) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count > 0) {
            bytes.append(chunk, count);
            continue;
        }
        if (count == 0) return bytes;
        if (errno == EINTR) continue;
        throw SystemError::fromErrno(QStringLiteral("read"), path);
    }
}

QByteArray SystemFileSystem::read(const QString& path, quint64 from, qint64 upTo) const {
    // Returns before opening, so an empty range gives no error even for a missing file.
    if (upTo < 1) return {};
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isOpen()) throw SystemError::fromErrno(QStringLiteral("open"), path);
    return readAt(file.get(), path, from, upTo);
}

std::unique_ptr<FileSystemReading::OpenFile> SystemFileSystem::open(const QString& path) const {
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang; O_NOCTTY keeps a terminal
    // device from becoming the controlling terminal.
    FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR) return nullptr;
        throw SystemError::fromErrno(QStringLiteral("open"), path);
    }
    struct stat info {};
    // Asks the descriptor, not the path, so the metadata belongs to the file actually opened even
    // if the path changed in between.
    if (::fstat(file.get(), &info) != 0) throw SystemError::fromErrno(QStringLiteral("fstat"), path);
    return std::make_unique<OpenDescriptor>(std::move(file), path, metadataOf(info));
}

FileSystemReading::ContainedFile
SystemFileSystem::readContained(const QString& folder, const QString& relative, qint64 limit) const {
    using Kind = ContainedFile::Kind;
    // O_PATH gives a handle that serves only as the starting point for the lookup below; the
    // folder's own contents are not read through it.
    const FileDescriptor base(
        ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!base.isOpen()) {
        if (errno == ENOENT || errno == ENOTDIR) return {};
        throw SystemError::fromErrno(QStringLiteral("open"), folder);
    }
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // The kernel enforces containment while it resolves the name, so no link can be swapped in
    // between a check and the open. Absolute names, and ".." or links leading outside, fail; links
    // that stay beneath the folder still work.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const QByteArray name = QFile::encodeName(relative);
    // Used only in error texts; the open itself goes by the base descriptor and the relative name.
    const QString path = folder.endsWith(u'/') ? folder + relative : folder + u'/' + relative;
    int opened;
    do {
        opened = int(::syscall(SYS_openat2, base.get(), name.constData(), &how, sizeof how));
    } while (opened < 0 && errno == EINTR);
    const FileDescriptor file(opened);
    if (!file.isOpen()) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR:
            return {};
        case EXDEV:
        case ELOOP:
            return {Kind::refused, {}, QStringLiteral("a link that leaves the folder")};
        // A kernel without openat2 leads to a refusal, not to a plain open that would lose the
        // containment.
        case ENOSYS:
            return {Kind::refused, {}, QStringLiteral("the kernel cannot open it beneath the folder")};
        default:
            throw SystemError::fromErrno(QStringLiteral("openat2"), path);
        }
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) throw SystemError::fromErrno(QStringLiteral("fstat"), path);
    // Checked after opening, on the descriptor itself; the non-blocking open lets a FIFO get this
    // far without waiting.
    if (!S_ISREG(info.st_mode)) return {Kind::refused, {}, QStringLiteral("not a regular file")};
    const QString tooLarge = QStringLiteral("larger than %1 bytes").arg(limit);
    if (info.st_size > limit) return {Kind::refused, {}, tooLarge};
    // One byte more than allowed tells a file that grew since it was looked at.
    QByteArray bytes = readAt(file.get(), path, 0, limit + 1);
    // With a limit of 10, up to 11 bytes are requested: 10 back means the file fits, 11 means it
    // is refused. This also catches files that report a size smaller than their content.
    if (bytes.size() > limit) return {Kind::refused, {}, tooLarge};
    return {Kind::read, std::move(bytes), {}};
}

} // namespace corvane
