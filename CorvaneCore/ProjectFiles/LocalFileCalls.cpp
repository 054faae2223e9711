/*
 * Wraps POSIX file calls for paths held as QString, turning them into the system's bytes first.
 * Most failures are reported through errno, so a caller must read it before making another call
 * that could change it. The renames avoid replacing an existing entry, and the staging names let a
 * copy be built beside its final place before such a rename. Removal and the descriptor-based
 * rename work on names relative to an open folder, and their path versions pass the working folder
 * instead.
 */
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"

#include <QFile>
#include <QRandomGenerator>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace corvane::localfiles {

std::optional<QByteArray> nativePath(const QString& path) {
    if (path.contains(QChar(0))) return std::nullopt;
    return QFile::encodeName(path);
}

QString fromNative(const QByteArray& bytes) {
    return QFile::decodeName(bytes);
}

std::optional<QString> exactText(QByteArrayView bytes) {
    QString text = QFile::decodeName(bytes.toByteArray());
    // Bytes that are not valid in the file name encoding decode to replacement characters, which
    // encode to other bytes; the comparison catches that.
    if (QFile::encodeName(text) != bytes) return std::nullopt;
    return text;
}

// Describes a symbolic link itself, so a link whose destination is missing still counts as there;
// statPath follows the link and fails for it.
bool lstatPath(const QString& path, struct stat& status) {
    const auto native = nativePath(path);
    if (!native) {
        errno = EINVAL;
        return false;
    }
    return ::lstat(native->constData(), &status) == 0;
}

bool statPath(const QString& path, struct stat& status) {
    const auto native = nativePath(path);
    if (!native) {
        errno = EINVAL;
        return false;
    }
    return ::stat(native->constData(), &status) == 0;
}

bool canWrite(const QString& path) {
    const auto native = nativePath(path);
    return native && ::access(native->constData(), W_OK) == 0;
}

std::optional<QString> realPath(const QString& path) {
    const auto native = nativePath(path);
    if (!native || !path.startsWith(u'/')) {
        errno = EINVAL;
        return std::nullopt;
    }
    char buffer[PATH_MAX];
    if (!::realpath(native->constData(), buffer)) return std::nullopt;
    return fromNative(QByteArray(buffer));
}

std::optional<QString> readLink(const QString& path) {
    const auto native = nativePath(path);
    if (!native) {
        errno = EINVAL;
        return std::nullopt;
    }
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(native->constData(), buffer, sizeof buffer);
    if (length < 0) return std::nullopt;
    // A destination as long as the buffer may have been cut.
    if (length == ssize_t(sizeof buffer)) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    // readlink adds no terminating NUL, so the length has to be passed along.
    return fromNative(QByteArray(buffer, length));
}

QString errorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

int renameWithoutReplacing(const QString& from, const QString& to) {
    const auto source = nativePath(from);
    const auto destination = nativePath(to);
    if (!source || !destination) {
        errno = EINVAL;
        return -1;
    }
    return renameWithoutReplacingAt(AT_FDCWD, source->constData(), AT_FDCWD, destination->constData());
}

int renameWithoutReplacingAt(int fromFolder, const char* from, int toFolder, const char* to) {
    if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
    // These errors can mean that the kernel or the file system does not know the call or the flag.
    // Others, such as EEXIST, are the real answer and go back to the caller.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;

    struct stat status;
    if (::fstatat(fromFolder, from, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISDIR(status.st_mode)) {
        // link() refuses an existing destination atomically, and does not follow a symbolic link.
        if (::linkat(fromFolder, from, toFolder, to, 0) == 0) {
            if (::unlinkat(fromFolder, from, 0) == 0) return 0;
            // The source could not be removed, so the new link is taken back and the entry keeps
            // only its old name. The first error is kept, because the second unlinkat may
            // overwrite errno.
            const int code = errno;
            ::unlinkat(toFolder, to, 0);
            errno = code;
            return -1;
        }
        // These errors mean that no hard link can be made here, or that the file has reached its
        // link limit; the move then goes on to the lookup below.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return -1;
    }
    // A plain rename would replace an existing file or an empty folder, so the destination is
    // looked up first. Not following links makes a dangling link count as occupied.
    if (::fstatat(toFolder, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromFolder, from, toFolder, to);
}

QString stagingName() {
    QRandomGenerator* random = QRandomGenerator::system();
    const quint64 high = random->generate64();
    const quint64 low = random->generate64();
    // Each number is padded to 16 digits, so 255 becomes "00000000000000ff" and the name keeps the
    // fixed length of 51 that isStagingName tests.
    return QStringLiteral(".corvane-save-%1%2.part")
        .arg(high, 16, 16, QLatin1Char('0'))
        .arg(low, 16, 16, QLatin1Char('0'));
}

bool isStagingName(QByteArrayView name) {
    static constexpr QByteArrayView prefix = ".corvane-save-";
    static constexpr QByteArrayView suffix = ".part";
    // The length is tested first, so the 32 characters sliced out below are there and the prefix
    // and suffix cannot overlap.
    if (name.size() != prefix.size() + 32 + suffix.size() || !name.startsWith(prefix) ||
        !name.endsWith(suffix))
        return false;
    for (const char c : name.sliced(prefix.size(), 32))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool makeFolders(const QString& path) {
    const auto native = nativePath(path);
    if (!native) {
        errno = EINVAL;
        return false;
    }
    struct stat status;
    if (::stat(native->constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    const qsizetype slash = path.lastIndexOf(u'/');
    // Parents are made first: for "/a/b" with "/a" missing, this call makes "/a", whose only slash
    // is at 0 and ends the recursion. EEXIST below counts as success, as another process may have
    // made the folder since the stat.
    if (slash > 0 && !makeFolders(path.left(slash))) return false;
    if (::mkdir(native->constData(), 0777) == 0 || errno == EEXIST) return true;
    return false;
}

bool writeAll(int descriptor, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than offered, so the loop goes on from where it stopped;
        // empty input makes no call.
        written += count;
    }
    return true;
}

namespace {

// Empties the folder open at `descriptor`, depth first, without following links.
bool removeContents(int descriptor) {
    // On success the stream owns the descriptor and closedir closes it; on failure it is closed
    // here. Either way the caller must not close it.
    DIR* directory = ::fdopendir(descriptor);
    if (!directory) {
        ::close(descriptor);
        return false;
    }
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* item = ::readdir(directory);
        if (!item) {
            if (errno != 0) ok = false;
            break;
        }
        const char* name = item->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::unlinkat(::dirfd(directory), name, 0) == 0) continue;
        // Linux answers EISDIR when unlinkat meets a folder without AT_REMOVEDIR; any other error
        // ends the removal.
        if (errno != EISDIR) {
            ok = false;
            break;
        }
        // If the folder was swapped for a link since the unlinkat, O_NOFOLLOW makes this fail
        // instead of emptying the link's destination.
        const int inner = ::openat(::dirfd(directory), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0 || !removeContents(inner) || ::unlinkat(::dirfd(directory), name, AT_REMOVEDIR) != 0) {
            ok = false;
            break;
        }
    }
    // closedir may change errno, so the error that stopped the loop is saved across it.
    const int code = errno;
    ::closedir(directory);
    errno = code;
    return ok;
}

} // namespace

bool removeTree(const QString& path) {
    const auto native = nativePath(path);
    if (!native) {
        errno = EINVAL;
        return false;
    }
    return removeTreeAt(AT_FDCWD, native->constData());
}

bool removeTreeAt(int folder, const char* name) {
    // Trying a plain unlink first removes a file or a link in one step, and a link to a folder
    // goes without its destination being touched.
    if (::unlinkat(folder, name, 0) == 0) return true;
    if (errno != EISDIR) return false;
    const int descriptor = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0 || !removeContents(descriptor)) return false;
    return ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

} // namespace corvane::localfiles
