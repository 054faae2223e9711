#include "CorvaneModel/Processes/ExecutableSearch.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

QStringList ExecutableSearch::candidates(const QString& name, const QMap<QString, QString>& environment,
                                         const FileSystemReading& fileSystem) {
    QStringList found;
    const QString path = environment.value(QStringLiteral("PATH"));
    for (const QString& piece : path.split(u':', Qt::SkipEmptyParts)) {
        const QString folder = QDir::isAbsolutePath(piece) ? piece : QDir::current().absoluteFilePath(piece);
        const QString candidate = folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
        try {
            if (fileSystem.metadata(candidate)) found.append(candidate);
        } catch (const std::exception&) {
        }
    }
    return found;
}

bool ExecutableSearch::isExecutableFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray local = QFile::encodeName(path);
    struct stat status {};
    if (::stat(local.constData(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    return ::access(local.constData(), X_OK) == 0;
}

std::optional<QString> ExecutableSearch::firstExecutable(const QString& name,
                                                         const QMap<QString, QString>& environment,
                                                         const FileSystemReading& fileSystem) {
    for (const QString& candidate : candidates(name, environment, fileSystem)) {
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

} // namespace corvane
