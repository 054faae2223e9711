/*
 * Makes or tightens a folder through the POSIX calls and reports a failure as text, with the
 * system's own reason where one of those calls failed.
 */
#include "CorvaneCore/Support/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace corvane {

namespace {

QString failure(const char* what, const QString& path, int code) {
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1StringView(what), path, QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

QString createPrivateFolder(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("no folder was named");
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) return QStringLiteral("could not create the folder %1").arg(parent);
    const QByteArray native = QFile::encodeName(path);
    // Made 0700 from the start, so there is no moment in which others could enter it.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return failure("could not create the folder", path, errno);
    // `mkdir` answers EEXIST for a plain file too, so the kind is checked here; `stat` follows a
    // link to the folder behind it.
    struct stat info {};
    if (::stat(native.constData(), &info) != 0) return failure("could not read the folder", path, errno);
    if (!S_ISDIR(info.st_mode)) return QStringLiteral("%1 is not a folder").arg(path);
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is reset as well as 0755.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return failure("could not restrict the folder", path, errno);
    return {};
}

} // namespace corvane
