#include "CorvaneCore/ProjectFiles/FileSaver.h"

#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corvane::FileSaver {

namespace {

using localfiles::errorText;

// A staging file beside the target, removed on every way out unless it was put in place.
class StagingFile {
public:
    StagingFile(const QString& folder, mode_t mode)
        : m_path(FilePathText::joined(folder, localfiles::stagingName())) {
        const auto native = localfiles::nativePath(m_path);
        if (native)
            m_descriptor =
                ::open(native->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        else
            errno = EINVAL;
    }
    ~StagingFile() {
        if (m_descriptor >= 0) ::close(m_descriptor);
        if (m_descriptor >= 0 && !m_placed) {
            if (const auto native = localfiles::nativePath(m_path)) ::unlink(native->constData());
        }
    }
    StagingFile(const StagingFile&) = delete;
    StagingFile& operator=(const StagingFile&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }
    const QString& path() const { return m_path; }
    void placed() { m_placed = true; }

private:
    QString m_path;
    int m_descriptor = -1;
    bool m_placed = false;
};

[[noreturn]] void failSaving(const QString& path, const QString& underlying) {
    throw CorvaneError::fileNotSaved(path, underlying);
}

// Carries the extended attributes (POSIX access lists among them) of `from` over to the open file.
bool copyAttributes(const QByteArray& from, int descriptor) {
    ssize_t size = ::llistxattr(from.constData(), nullptr, 0);
    if (size < 0) return errno == ENOTSUP;
    QByteArray names(size, Qt::Uninitialized);
    size = ::llistxattr(from.constData(), names.data(), size_t(names.size()));
    if (size < 0) return false;
    bool allKept = true;
    for (const QByteArray& name : names.left(size).split('\0')) {
        if (name.isEmpty()) continue;
        const ssize_t valueSize = ::lgetxattr(from.constData(), name.constData(), nullptr, 0);
        QByteArray value(std::max<ssize_t>(valueSize, 0), Qt::Uninitialized);
        if (valueSize < 0 ||
            ::lgetxattr(from.constData(), name.constData(), value.data(), size_t(value.size())) < 0 ||
            ::fsetxattr(descriptor, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            allKept = false;
    }
    return allKept;
}

// Writes the bytes into a staging file that takes the target's metadata, then puts it over the target.
SaveLoss replaceThroughStaging(const QString& target, const QByteArray& data, const struct stat& old,
                               const QString& named) {
    const QByteArray nativeTarget = *localfiles::nativePath(target);
    StagingFile staging(FilePathText::parent(target), 0600);
    if (!staging.isOpen() || !localfiles::writeAll(staging.descriptor(), data) ||
        ::fsync(staging.descriptor()) != 0)
        failSaving(named, errorText(errno));

    SaveLoss lost;
    // The owner too where the process may set it (as root), so that a save keeps the file its owner's.
    const uid_t owner = old.st_uid == ::geteuid() ? uid_t(-1) : old.st_uid;
    if (::fchown(staging.descriptor(), owner, old.st_gid) != 0 &&
        ::fchown(staging.descriptor(), -1, old.st_gid) != 0)
        lost |= SaveLoss::group;
    // After the owner: changing it clears the set-id bits.
    const mode_t mode = old.st_mode & 07777;
    if (::fchmod(staging.descriptor(), mode) != 0) lost |= SaveLoss::attributes;
    if (!copyAttributes(nativeTarget, staging.descriptor())) lost |= SaveLoss::attributes;
    struct stat now;
    if (::fstat(staging.descriptor(), &now) == 0) {
        if (now.st_gid != old.st_gid) lost |= SaveLoss::group;
        if ((now.st_mode & 07777) != mode) lost |= SaveLoss::attributes;
    }

    const QByteArray nativeStaging = *localfiles::nativePath(staging.path());
    if (::rename(nativeStaging.constData(), nativeTarget.constData()) != 0)
        failSaving(named, errorText(errno));
    staging.placed();
    return lost;
}

// A file that must not exist yet: written whole beside it, then moved in without replacing anything.
void writeNewFile(const QString& target, const QByteArray& data, const QString& named) {
    StagingFile staging(FilePathText::parent(target), 0666);
    if (!staging.isOpen() || !localfiles::writeAll(staging.descriptor(), data) ||
        ::fsync(staging.descriptor()) != 0)
        failSaving(named, errorText(errno));
    if (localfiles::renameWithoutReplacing(staging.path(), target) != 0) failSaving(named, errorText(errno));
    staging.placed();
}

} // namespace

std::optional<QByteArray> read(const QString& path) {
    const auto native = localfiles::nativePath(path);
    if (!native) throw SystemError(QStringLiteral("open"), path, EINVAL);
    const int descriptor = ::open(native->constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw SystemError::fromErrno(QStringLiteral("open"), path);
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(descriptor);
            throw SystemError(QStringLiteral("read"), path, code);
        }
        bytes.append(buffer, count);
    }
    // The comparison needs the bytes once; they need not stay in the cache.
    ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED);
    ::close(descriptor);
    return bytes;
}

SaveOutcome save(const QByteArray& data, const QString& path, const SaveExpectation& expecting,
                 bool splittingHardLinks) {
    const QString resolved = FilePaths::resolved(path);
    std::optional<QByteArray> current;
    try {
        current = read(resolved);
    } catch (const SystemError& error) {
        failSaving(path, QStringLiteral("reading it before the save: ") +
                             error.message().value_or(errorText(error.code())));
    }

    const std::optional<QByteArray>& expected = expecting.bytes();
    if (!expected) {
        if (current) return SaveOutcome::changedOnDisk(current);
        writeNewFile(resolved, data, path);
        return SaveOutcome::saved({});
    }
    if (!current) return SaveOutcome::changedOnDisk(std::nullopt);
    if (*current != *expected) return SaveOutcome::changedOnDisk(current);

    struct stat status;
    if (localfiles::statPath(resolved, status) && !S_ISREG(status.st_mode))
        failSaving(path, QStringLiteral("it is not a regular file"));
    if (!localfiles::lstatPath(resolved, status)) failSaving(path, errorText(errno));
    if (status.st_nlink >= 2 && !splittingHardLinks)
        return SaveOutcome::splitsHardLink(qint64(status.st_nlink));
    return SaveOutcome::saved(replaceThroughStaging(resolved, data, status, path));
}

void createEmpty(const QString& path) {
    if (!localfiles::makeFolders(FilePathText::parent(path)))
        throw CorvaneError::fileNotCreated(path, errorText(errno));
    const auto native = localfiles::nativePath(path);
    const int descriptor =
        native ? ::open(native->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666) : -1;
    if (descriptor < 0) throw CorvaneError::fileNotCreated(path, errorText(native ? errno : EINVAL));
    ::close(descriptor);
}

} // namespace corvane::FileSaver
