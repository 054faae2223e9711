#include "CorvaneCore/ProjectFiles/FileSaver.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneCore/ProjectFiles/OpenedFolder.h"
#include "CorvaneCore/Support/WholeFile.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <cerrno>
#include <functional>
#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corvane::FileSaver {

namespace {

using localfiles::errorText;

// A staging file beside the target under the name other computers' clean-ups know, removed on every way out
// unless it was put in place.
StagedFile staging(int folder, mode_t mode) {
    return StagedFile(folder, localfiles::nativePath(localfiles::stagingName()).value_or(QByteArray()), mode);
}

[[noreturn]] void failSaving(const QString& path, const QString& underlying) {
    throw CorvaneError::fileNotSaved(path, underlying);
}

[[noreturn]] void failReading(const QString& path, int code) {
    failSaving(path, QStringLiteral("reading it before the save: ") + errorText(code));
}

// Every byte of an open regular file; none with errno set on a read error.
std::optional<QByteArray> readAll(int descriptor) {
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buffer, count);
    }
    // The comparison needs the bytes once; they need not stay in the cache.
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    return bytes;
}

// What is at the name now: nothing, or a regular file opened for reading with its status and bytes.
struct Current {
    FileDescriptor file;
    struct stat status {};
    QByteArray bytes;
};

std::optional<Current> readCurrent(int folder, const QByteArray& name, const QString& named) {
    struct stat status;
    if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;
        failReading(named, errno);
    }
    // A link here appeared after the path was resolved: it is not followed.
    if (S_ISLNK(status.st_mode)) failReading(named, ELOOP);
    if (S_ISDIR(status.st_mode)) failReading(named, EISDIR);
    // A device or a pipe may never end: it is not read at all.
    if (!S_ISREG(status.st_mode)) failSaving(named, QStringLiteral("it is not a regular file"));
    Current current;
    current.file = FileDescriptor(
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!current.file.isOpen()) {
        if (errno == ENOENT) return std::nullopt;
        failReading(named, errno);
    }
    if (::fstat(current.file.get(), &current.status) != 0) failReading(named, errno);
    if (!S_ISREG(current.status.st_mode)) failSaving(named, QStringLiteral("it is not a regular file"));
    std::optional<QByteArray> bytes = readAll(current.file.get());
    if (!bytes) failReading(named, errno);
    current.bytes = std::move(*bytes);
    return current;
}

// Carries the extended attributes (POSIX access lists among them) of one open file over to another.
bool copyAttributes(int from, int to) {
    ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    QByteArray names(size, Qt::Uninitialized);
    size = ::flistxattr(from, names.data(), size_t(names.size()));
    if (size < 0) return false;
    bool allKept = true;
    for (const QByteArray& name : names.left(size).split('\0')) {
        if (name.isEmpty()) continue;
        const ssize_t valueSize = ::fgetxattr(from, name.constData(), nullptr, 0);
        QByteArray value(std::max<ssize_t>(valueSize, 0), Qt::Uninitialized);
        if (valueSize < 0 || ::fgetxattr(from, name.constData(), value.data(), size_t(value.size())) < 0 ||
            ::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            allKept = false;
    }
    return allKept;
}

std::function<void()>& beforePlacing() {
    static std::function<void()> hook;
    return hook;
}

// Whether the entry at the name is still the file that was compared, by a second look just before the
// rename: a write that landed after the comparison changed its size or time, a replacement its inode.
bool isStill(int folder, const QByteArray& name, const struct stat& compared) {
    struct stat now;
    if (::fstatat(folder, name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return now.st_dev == compared.st_dev && now.st_ino == compared.st_ino && now.st_size == compared.st_size &&
           now.st_mtim.tv_sec == compared.st_mtim.tv_sec && now.st_mtim.tv_nsec == compared.st_mtim.tv_nsec;
}

// Writes the bytes into a staging file that takes the target's metadata, then puts it over the target,
// unless the target changed since it was compared: then none, and nothing is replaced.
std::optional<SaveLoss> replaceThroughStaging(int folder, const QByteArray& name, const QByteArray& data,
                                              const Current& old, const QString& named) {
    StagedFile staged = staging(folder, 0600);
    if (!staged.isOpen() || !staged.fill(data)) failSaving(named, errorText(errno));

    SaveLoss lost;
    // The owner too where the process may set it (as root); where it may not, the file becomes the
    // saver's, and the loss says so.
    const uid_t owner = old.status.st_uid == ::geteuid() ? uid_t(-1) : old.status.st_uid;
    if (::fchown(staged.descriptor(), owner, old.status.st_gid) != 0)
        ::fchown(staged.descriptor(), uid_t(-1), old.status.st_gid);
    // After the owner: changing it clears the set-id bits.
    const mode_t mode = old.status.st_mode & 07777;
    if (::fchmod(staged.descriptor(), mode) != 0) lost |= SaveLoss::attributes;
    if (!copyAttributes(old.file.get(), staged.descriptor())) lost |= SaveLoss::attributes;
    struct stat now;
    if (::fstat(staged.descriptor(), &now) != 0) failSaving(named, errorText(errno));
    if (now.st_uid != old.status.st_uid) lost |= SaveLoss::owner;
    if (now.st_gid != old.status.st_gid) lost |= SaveLoss::group;
    if ((now.st_mode & 07777) != mode) lost |= SaveLoss::attributes;

    if (const auto& hook = beforePlacing()) hook();
    if (!isStill(folder, name, old.status)) return std::nullopt;
    if (!staged.close() || !staged.replace(name)) failSaving(named, errorText(errno));
    // The saved file, not the one it replaced, is what a power cut leaves.
    (void)syncFolder(folder);
    return lost;
}

// A file that must not exist yet: written whole beside it, then moved in without replacing anything.
void writeNewFile(int folder, const QByteArray& name, const QByteArray& data, const QString& named) {
    StagedFile staged = staging(folder, 0666);
    if (!staged.isOpen() || !staged.fill(data) || !staged.close()) failSaving(named, errorText(errno));
    if (localfiles::renameWithoutReplacingAt(folder, staged.name().constData(), folder, name.constData()) != 0)
        failSaving(named, errorText(errno));
    staged.placed();
    (void)syncFolder(folder);
}

} // namespace

void setBeforePlacingForTesting(std::function<void()> hook) {
    beforePlacing() = std::move(hook);
}

std::optional<QByteArray> read(const QString& path) {
    const auto native = localfiles::nativePath(path);
    if (!native) throw SystemError(QStringLiteral("open"), path, EINVAL);
    const FileDescriptor file(::open(native->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.isOpen()) {
        if (errno == ENOENT) return std::nullopt;
        throw SystemError::fromErrno(QStringLiteral("open"), path);
    }
    struct stat status;
    if (::fstat(file.get(), &status) != 0) throw SystemError::fromErrno(QStringLiteral("fstat"), path);
    if (S_ISDIR(status.st_mode)) throw SystemError(QStringLiteral("read"), path, EISDIR);
    if (!S_ISREG(status.st_mode)) throw SystemError(QStringLiteral("read"), path, EINVAL);
    std::optional<QByteArray> bytes = readAll(file.get());
    if (!bytes) throw SystemError::fromErrno(QStringLiteral("read"), path);
    return bytes;
}

SaveOutcome save(const QByteArray& data, const QString& path, const SaveExpectation& expecting,
                 bool splittingHardLinks) {
    const QString resolved = FilePaths::key(FilePaths::resolved(path));
    const std::optional<OpenedFolder> folder = OpenedFolder::open(FilePathText::parent(resolved), false);
    if (!folder) {
        // No folder holds no file; a new one cannot be written there.
        if (errno != ENOENT && errno != ENOTDIR) failReading(path, errno);
        if (expecting.bytes()) return SaveOutcome::changedOnDisk(std::nullopt);
        failSaving(path, errorText(errno));
    }
    return save(data, *folder, FilePathText::name(resolved), path, expecting, splittingHardLinks);
}

SaveOutcome save(const QByteArray& data, const OpenedFolder& folder, const QString& name, const QString& path,
                 const SaveExpectation& expecting, bool splittingHardLinks) {
    const auto nativeName = localfiles::nativePath(name);
    if (!nativeName || !FilePathText::isPlainName(name)) failReading(path, EINVAL);
    // A file touched between the comparison and the rename with the same bytes is compared again; any
    // other change is a question.
    for (int attempt = 0;; ++attempt) {
        const std::optional<Current> current = readCurrent(folder.descriptor(), *nativeName, path);

        const std::optional<QByteArray>& expected = expecting.bytes();
        if (!expected) {
            if (current) return SaveOutcome::changedOnDisk(current->bytes);
            writeNewFile(folder.descriptor(), *nativeName, data, path);
            removeStaleStaging(folder, std::chrono::system_clock::now());
            return SaveOutcome::saved({});
        }
        if (!current) return SaveOutcome::changedOnDisk(std::nullopt);
        if (current->bytes != *expected) return SaveOutcome::changedOnDisk(current->bytes);
        if (current->status.st_nlink >= 2 && !splittingHardLinks)
            return SaveOutcome::splitsHardLink(qint64(current->status.st_nlink));
        const std::optional<SaveLoss> lost =
            replaceThroughStaging(folder.descriptor(), *nativeName, data, *current, path);
        if (lost) {
            removeStaleStaging(folder, std::chrono::system_clock::now());
            return SaveOutcome::saved(*lost);
        }
        if (attempt == 2) {
            const std::optional<Current> now = readCurrent(folder.descriptor(), *nativeName, path);
            return SaveOutcome::changedOnDisk(now ? std::optional(now->bytes) : std::nullopt);
        }
    }
}

void createEmpty(const QString& path) {
    const QString name = FilePathText::name(path);
    const auto nativeName = localfiles::nativePath(name);
    if (!nativeName) throw CorvaneError::fileNotCreated(path, errorText(EINVAL));
    const std::optional<OpenedFolder> folder =
        OpenedFolder::open(FilePaths::key(FilePaths::resolved(FilePathText::parent(path))), true);
    if (!folder) throw CorvaneError::fileNotCreated(path, errorText(errno));
    const FileDescriptor file(::openat(folder->descriptor(), nativeName->constData(),
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.isOpen()) throw CorvaneError::fileNotCreated(path, errorText(errno));
}

void removeStaleStaging(const OpenedFolder& folder, std::chrono::system_clock::time_point now) {
    const int readable = ::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return;
    DIR* directory = ::fdopendir(readable);
    if (!directory) {
        ::close(readable);
        return;
    }
    const auto oldest = std::chrono::system_clock::to_time_t(now - staleStagingAge);
    while (const dirent* item = ::readdir(directory)) {
        if (!localfiles::isStagingName(QByteArrayView(item->d_name))) continue;
        struct stat status;
        if (::fstatat(::dirfd(directory), item->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_mtim.tv_sec < oldest)
            ::unlinkat(::dirfd(directory), item->d_name, 0);
    }
    ::closedir(directory);
}

} // namespace corvane::FileSaver
