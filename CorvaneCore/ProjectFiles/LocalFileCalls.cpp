#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"

#include <QFile>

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
    return fromNative(QByteArray(buffer, length));
}

QString errorText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace corvane::localfiles
