#include "CorvaneCore/Platform/SystemFileSystem.h"

#include "CorvaneCore/Platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

// Closes a descriptor when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

QString joined(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

QStringList SystemFileSystem::contentsOfDirectory(const QString& folder) const {
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory) throw SystemError::fromErrno(QStringLiteral("opendir"), folder);
    QStringList entries;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(directory);
        if (!entry) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        QString path = joined(folder, QFile::decodeName(name));
        if (entry->d_type == DT_DIR) path += u'/';
        entries.append(path);
    }
    const int code = errno;
    ::closedir(directory);
    if (code != 0) throw SystemError(QStringLiteral("readdir"), folder, code);
    return entries;
}

std::optional<FileMetadata> SystemFileSystem::metadata(const QString& path) const {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw SystemError::fromErrno(QStringLiteral("stat"), path);
    }
    FileMetadata metadata;
    metadata.inode = info.st_ino;
    metadata.size = static_cast<quint64>(info.st_size);
    metadata.modifiedAt = Date::fromUnix(static_cast<double>(info.st_mtim.tv_sec) +
                                         static_cast<double>(info.st_mtim.tv_nsec) / 1e9);
    return metadata;
}

QByteArray SystemFileSystem::read(const QString& path) const {
    const Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw SystemError::fromErrno(QStringLiteral("read"), path);
    QByteArray bytes;
    char chunk[65536];
    while (true) {
        const ssize_t count = ::read(file.fd, chunk, sizeof chunk);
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
    if (upTo < 1) return {};
    const Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw SystemError::fromErrno(QStringLiteral("open"), path);
    QByteArray bytes(upTo, '\0');
    qint64 done = 0;
    while (done < upTo) {
        const ssize_t count = ::pread(file.fd, bytes.data() + done, static_cast<size_t>(upTo - done),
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

} // namespace corvane
