#include "CorvaneCore/ProjectFiles/OpenedFolder.h"

#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"

#include <QStringList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvane {

namespace {

// Whether an opened descriptor is a folder; anything else is closed and reported as a link (O_PATH with
// O_NOFOLLOW may open a link itself rather than refuse it).
bool isOpenFolder(int descriptor) {
    if (descriptor < 0) return false;
    struct stat status;
    if (::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) return true;
    ::close(descriptor);
    errno = ELOOP;
    return false;
}


constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// One call that refuses every symbolic link on the way (and, from a folder, any way out of it); -1 with
// ENOSYS where the kernel lacks it.
int openWithoutLinks(int from, const QByteArray& native, bool beneath) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = folderFlags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | (beneath ? RESOLVE_BENEATH : 0);
    return int(::syscall(SYS_openat2, from, native.constData(), &how, sizeof how));
#else
    (void)from;
    (void)native;
    (void)beneath;
    errno = ENOSYS;
    return -1;
#endif
}

// The same, one name at a time from `from` ("/" for an absolute path), making what is missing when
// asked; "." and ".." are refused.
int walkWithoutLinks(int from, const QString& path, bool making) {
    int current = from == AT_FDCWD ? ::open("/", folderFlags) : ::openat(from, ".", folderFlags);
    for (const QString& name : path.split(u'/', Qt::SkipEmptyParts)) {
        if (current < 0) return -1;
        const QByteArray native = *localfiles::nativePath(name);
        if (name == u"." || name == u"..") {
            ::close(current);
            errno = EINVAL;
            return -1;
        }
        int next = ::openat(current, native.constData(), folderFlags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT && making) {
            if (::mkdirat(current, native.constData(), 0777) != 0 && errno != EEXIST) {
                const int code = errno;
                ::close(current);
                errno = code;
                return -1;
            }
            next = ::openat(current, native.constData(), folderFlags | O_NOFOLLOW);
        }
        const int code = errno;
        ::close(current);
        errno = code;
        current = next;
    }
    return current;
}

} // namespace

std::optional<OpenedFolder> OpenedFolder::open(const QString& path, bool making) {
    const auto native = localfiles::nativePath(path);
    if (!native || !path.startsWith(u'/')) {
        errno = EINVAL;
        return std::nullopt;
    }
    int descriptor = openWithoutLinks(AT_FDCWD, *native, false);
    // Older kernels, and sandboxes that refuse the call, walk instead.
    if (descriptor < 0 && (errno == ENOSYS || errno == EPERM || (errno == ENOENT && making)))
        descriptor = walkWithoutLinks(AT_FDCWD, path, making);
    if (!isOpenFolder(descriptor)) return std::nullopt;
    return OpenedFolder(descriptor, FilePathText::trimmed(path));
}

std::optional<OpenedFolder> OpenedFolder::below(const QString& relative) const {
    if (relative.isEmpty()) return below(QStringLiteral("."));
    const auto native = localfiles::nativePath(relative);
    if (!native || relative.startsWith(u'/')) {
        errno = EINVAL;
        return std::nullopt;
    }
    int descriptor = openWithoutLinks(m_descriptor, *native, true);
    if (descriptor < 0 && (errno == ENOSYS || errno == EPERM))
        descriptor = relative == u"." ? ::openat(m_descriptor, ".", folderFlags)
                                      : walkWithoutLinks(m_descriptor, relative, false);
    if (!isOpenFolder(descriptor)) return std::nullopt;
    return OpenedFolder(descriptor, FilePathText::joined(m_openedAt, relative));
}

OpenedFolder::OpenedFolder(OpenedFolder&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_openedAt(std::move(other.m_openedAt)) {}

OpenedFolder& OpenedFolder::operator=(OpenedFolder&& other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0) ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_openedAt = std::move(other.m_openedAt);
    }
    return *this;
}

OpenedFolder::~OpenedFolder() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

std::optional<QString> OpenedFolder::path() const {
    char buffer[PATH_MAX];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_descriptor);
    const ssize_t length = ::readlink(link.constData(), buffer, sizeof buffer);
    if (length <= 0 || length == ssize_t(sizeof buffer) || buffer[0] != '/') return m_openedAt;
    const QByteArray found(buffer, length);
    // A folder removed since it was opened; its name might be a new one's.
    if (found.endsWith(" (deleted)")) {
        struct stat status;
        if (::fstat(m_descriptor, &status) == 0 && status.st_nlink == 0) return std::nullopt;
    }
    return localfiles::fromNative(found);
}

std::optional<QString> OpenedFolder::pathOf(const QString& name) const {
    const std::optional<QString> folder = path();
    if (!folder) return std::nullopt;
    return FilePathText::joined(*folder, name);
}

} // namespace corvane
