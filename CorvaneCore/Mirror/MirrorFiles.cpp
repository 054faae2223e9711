#include "CorvaneCore/Mirror/MirrorFiles.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/Platform/SystemFileSystem.h"
#include "CorvaneCore/Support/WholeFile.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::MirrorFiles {

namespace {

// The path's bytes for the system calls; a NUL inside would make them reach another file.
QByteArray systemPath(const QString& operation, const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.contains('\0')) throw SystemError(operation, path, EINVAL);
    return bytes;
}

// The times `utimensat` and `futimens` take to set the modification time alone; none for a time that is not
// finite.
std::optional<std::array<struct timespec, 2>> modificationTimes(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    double whole = std::floor(seconds);
    long long nanoseconds = std::llround((seconds - whole) * 1e9);
    if (nanoseconds >= 1000000000) {
        whole += 1;
        nanoseconds -= 1000000000;
    }
    return std::array<struct timespec, 2>{
        {{0, UTIME_OMIT}, {static_cast<time_t>(whole), static_cast<long>(nanoseconds)}}};
}

QString parentOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0) return QStringLiteral("/");
    return path.left(slash);
}

} // namespace

void makeFolders(const QString& folder) {
    const QByteArray bytes = systemPath(QStringLiteral("mkdir"), folder);
    struct stat status {};
    if (::stat(bytes.constData(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) return;
        throw SystemError(QStringLiteral("mkdir"), folder, ENOTDIR);
    }
    const QString parent = parentOf(folder);
    if (parent != folder) makeFolders(parent);
    if (::mkdir(bytes.constData(), folderMode) != 0 && errno != EEXIST)
        throw SystemError::fromErrno(QStringLiteral("mkdir"), folder);
}

void write(const QByteArray& bytes, const QString& path, qint64 offset, bool creating,
           std::optional<double> modified) {
    const QByteArray file = systemPath(QStringLiteral("open"), path);
    if (creating) makeFolders(parentOf(path));
    const int flags = O_WRONLY | O_CLOEXEC | (creating ? O_CREAT : 0);
    FileDescriptor fd(::open(file.constData(), flags, fileMode));
    if (fd.get() < 0) throw SystemError::fromErrno(QStringLiteral("open"), path);
    // Cut only what lies past the offset: ext4 writes out at its close, at once, a file cut to nothing, so an
    // ftruncate to the size the file already has (0 for a new one) would send every fetched file to the
    // disk while it is written.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) throw SystemError::fromErrno(QStringLiteral("fstat"), path);
    if (status.st_size != offset && ::ftruncate(fd.get(), offset) != 0)
        throw SystemError::fromErrno(QStringLiteral("ftruncate"), path);
    qint64 written = 0;
    while (written < bytes.size()) {
        const ssize_t result = ::pwrite(fd.get(), bytes.constData() + written,
                                        static_cast<size_t>(bytes.size() - written), offset + written);
        if (result < 0) {
            if (errno == EINTR) continue;
            throw SystemError::fromErrno(QStringLiteral("pwrite"), path);
        }
        written += result;
    }
    // On the open file: the path is not walked again.
    if (const auto times = modified ? modificationTimes(*modified) : std::nullopt)
        (void)::futimens(fd.get(), times->data());
}

void replace(const QString& path, const QByteArray& contents) {
    makeFolders(parentOf(path));
    // A copy can be fetched again: its folder need not reach the disk before the state names it.
    if (const auto failure = writeWholeFile(path, contents, {.mode = fileMode, .syncsFolder = false}))
        throw SystemError(failure->step, path, failure->code);
}

void move(const QString& source, const QString& destination) {
    const QByteArray from = systemPath(QStringLiteral("rename"), source);
    const QByteArray to = systemPath(QStringLiteral("rename"), destination);
    makeFolders(parentOf(destination));
    if (::rename(from.constData(), to.constData()) != 0)
        throw SystemError::fromErrno(QStringLiteral("rename"), destination);
}

void setModified(const QString& path, double seconds) {
    const QByteArray file = QFile::encodeName(path);
    const auto times = modificationTimes(seconds);
    if (file.contains('\0') || !times) return;
    (void)::utimensat(AT_FDCWD, file.constData(), times->data(), 0);
}

std::optional<QByteArray> tail(const QString& path, qint64 size, qint64 count) {
    const qint64 n = std::min(size, count);
    if (n <= 0) return QByteArray();
    try {
        QByteArray bytes = SystemFileSystem().read(path, static_cast<quint64>(size - n), n);
        if (bytes.size() < n) return std::nullopt;
        return bytes;
    } catch (const SystemError&) {
        return std::nullopt;
    }
}

Check check(const QString& path, qint64 length, std::optional<quint64> inode) {
    const Check unusable{Check::Kind::unusable, 0};
    const QByteArray file = QFile::encodeName(path);
    if (file.contains('\0')) return unusable;
    // O_NONBLOCK: a FIFO planted there must not hold the load.
    FileDescriptor fd(::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return unusable;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return unusable;
    if (inode && *inode != static_cast<quint64>(status.st_ino)) return unusable;
    if (status.st_size < length) return unusable;
    if (status.st_size == length) return {Check::Kind::holds, 0};
    // Reopened through the descriptor, so the cut reaches this very file whatever the path holds by now.
    const QByteArray reopen = "/proc/self/fd/" + QByteArray::number(fd.get());
    FileDescriptor writable(::open(reopen.constData(), O_WRONLY | O_CLOEXEC));
    struct stat reopened {};
    if (writable.get() < 0 || ::fstat(writable.get(), &reopened) != 0 || reopened.st_ino != status.st_ino ||
        reopened.st_dev != status.st_dev)
        return unusable;
    if (::ftruncate(writable.get(), length) != 0) return unusable;
    return {Check::Kind::trimmed, static_cast<quint64>(status.st_ino)};
}

void removeEverything(const QString& folder, const QSet<QString>& keep) {
    struct Item {
        QString path;
        QByteArray native;
        bool isRegular;
        bool isLink;
    };
    std::vector<Item> items;
    const std::function<void(const QString&)> walk = [&](const QString& at) {
        DIR* directory = ::opendir(QFile::encodeName(at).constData());
        if (!directory) return;
        std::vector<QByteArray> names;
        while (const dirent* entry = ::readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..") continue;
            names.push_back(name);
        }
        ::closedir(directory);
        const QByteArray base = QFile::encodeName(at);
        for (const QByteArray& name : names) {
            const QByteArray native = base + '/' + name;
            struct stat status {};
            const bool known = ::lstat(native.constData(), &status) == 0;
            Item item{at + u'/' + QFile::decodeName(name), native, known && S_ISREG(status.st_mode),
                      known && S_ISLNK(status.st_mode)};
            items.push_back(item);
            if (known && S_ISDIR(status.st_mode)) walk(item.path);
        }
    };
    struct stat root {};
    if (::stat(QFile::encodeName(folder).constData(), &root) != 0 || !S_ISDIR(root.st_mode)) return;
    walk(folder);

    const auto kept = [&](const Item& item) {
        if (keep.contains(item.path)) return true;
        char* resolved = ::realpath(item.native.constData(), nullptr);
        if (!resolved) return false;
        const bool found = keep.contains(QFile::decodeName(resolved));
        ::free(resolved);
        return found;
    };
    std::vector<const Item*> candidates;
    for (const Item& item : items) {
        if (item.isRegular || item.isLink) {
            if (!kept(item)) (void)::unlink(item.native.constData());
        } else {
            candidates.push_back(&item);
        }
    }
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        (void)::rmdir((*it)->native.constData());
}

} // namespace corvane::MirrorFiles
