#include "CorvaneCore/Support/WholeFile.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

// Links followed before the path counts as a loop, as the system counts them.
constexpr int linkDepth = 40;

// Keeps the staging name within NAME_MAX whatever the file's name.
constexpr qsizetype stagingNameRoom = 200;

// A hidden name beside the file that nothing else takes: ".defaults.json.0123456789abcdef.part".
QByteArray stagingName(const QByteArray& name) {
    return '.' + name.left(stagingNameRoom) + '.' +
           QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, '0') + ".part";
}

QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// The file a chain of links at `path` ends at (the path itself when it is no link); none with errno set.
std::optional<QString> finalPath(const QString& path) {
    QString at = path;
    for (int depth = 0; depth < linkDepth; ++depth) {
        const QByteArray native = QFile::encodeName(at);
        struct stat status {};
        if (::lstat(native.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) return at;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(native.constData(), target, sizeof target);
        if (length < 0) return std::nullopt;
        if (length == ssize_t(sizeof target)) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        const QString next = QFile::decodeName(QByteArray(target, length));
        at = next.startsWith(u'/') ? next : folderOf(at) + u'/' + next;
    }
    errno = ELOOP;
    return std::nullopt;
}

} // namespace

QString FileWriteFailure::description() const {
    return QStringLiteral("could not write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
}

StagedFile::StagedFile(int folder, QByteArray name, mode_t mode)
    : m_folder(folder)
    , m_name(std::move(name)) {
    m_descriptor =
        ::openat(folder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    m_made = m_descriptor >= 0;
}

StagedFile::~StagedFile() {
    const int code = errno;
    if (m_descriptor >= 0) ::close(m_descriptor);
    if (m_made && !m_placed) ::unlinkat(m_folder, m_name.constData(), 0);
    // A failure's errno outlives the clearing up, which callers read after this goes.
    errno = code;
}

bool StagedFile::fill(QByteArrayView bytes) {
    if (m_descriptor < 0) {
        errno = EBADF;
        return false;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count = ::write(m_descriptor, bytes.data() + done, size_t(bytes.size() - done));
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A regular file takes at least one byte or says why not; nothing at all is no progress.
        if (count == 0) {
            errno = EIO;
            return false;
        }
        done += count;
    }
    while (::fsync(m_descriptor) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool StagedFile::close() {
    if (m_descriptor < 0) return true;
    const int result = ::close(std::exchange(m_descriptor, -1));
    // Linux closes the descriptor even when interrupted.
    return result == 0 || errno == EINTR;
}

bool StagedFile::replace(const QByteArray& target) {
    if (!m_made) {
        errno = ENOENT;
        return false;
    }
    if (::renameat(m_folder, m_name.constData(), m_folder, target.constData()) != 0) return false;
    m_placed = true;
    return true;
}

bool syncFolder(int folder) {
    const int flags = ::fcntl(folder, F_GETFL);
    if (flags < 0) return false;
    // A descriptor that holds only a place (O_PATH, as folders opened without following links are) cannot
    // be flushed; the folder opened again through it can.
    FileDescriptor readable;
    if (flags & O_PATH) {
        readable.reset(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!readable.isOpen()) return false;
        folder = readable.get();
    }
    while (::fsync(folder) != 0) {
        // Some network and FUSE file systems have no way to flush a folder; their renames are as safe as
        // they can be made.
        if (errno == EINVAL) return true;
        if (errno != EINTR) return false;
    }
    return true;
}

std::optional<FileWriteFailure> writeWholeFile(const QString& path, QByteArrayView bytes,
                                               const WholeFileOptions& options) {
    const auto failed = [&](const char* step, int code) {
        return FileWriteFailure{QString::fromLatin1(step), path, code};
    };
    if (path.isEmpty() || path.contains(QChar(0))) return failed("open", EINVAL);
    QString target = path;
    if (options.followsLink) {
        const std::optional<QString> followed = finalPath(path);
        if (!followed) return failed("open", errno);
        target = *followed;
    }
    const QByteArray name = QFile::encodeName(target.mid(target.lastIndexOf(u'/') + 1));
    if (name.isEmpty() || name == "." || name == "..") return failed("open", EISDIR);
    const FileDescriptor folder(
        ::open(QFile::encodeName(folderOf(target)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) return failed("open", errno);

    std::optional<mode_t> mode = options.mode;
    struct stat old {};
    if (::fstatat(folder.get(), name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)) {
        // A file the person made read-only is not replaced behind their back, though the folder would allow it.
        if (::faccessat(folder.get(), name.constData(), W_OK, AT_EACCESS) != 0) return failed("open", errno);
        if (!mode) mode = old.st_mode & 07777;
    }
    QByteArray staging = stagingName(name);
    if (options.stagingName) {
        staging = QFile::encodeName(*options.stagingName);
        if (staging.isEmpty() || staging.contains('/') || staging == name) return failed("open", EINVAL);
        // A link there goes, not what it leads to.
        if (::unlinkat(folder.get(), staging.constData(), 0) != 0 && errno != ENOENT)
            return failed("open", errno);
    }
    // Owner-only while it fills whenever it is to have a mode of its own.
    StagedFile staged(folder.get(), staging, mode ? 0600 : 0666);
    if (!staged.isOpen()) return failed("open", errno);
    if (!staged.fill(bytes)) return failed("write", errno);
    if (mode && ::fchmod(staged.descriptor(), *mode) != 0) return failed("chmod", errno);
    if (!staged.close()) return failed("close", errno);
    if (!staged.replace(name)) return failed("rename", errno);
    // The file is whole under its name either way; only which one a power cut would leave is at stake.
    if (options.syncsFolder) (void)syncFolder(folder.get());
    return std::nullopt;
}

} // namespace corvane
