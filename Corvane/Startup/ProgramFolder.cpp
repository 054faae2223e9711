#include "Corvane/Startup/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace corvane {

namespace {

bool runnable(const QString& path) {
    const QFileInfo file(path);
    return file.isFile() && file.isExecutable();
}

// The file the program was started as, its links kept; empty when it cannot be told.
QString startedFile(const QString& invokedAs, const QString& searchPath, const QString& workingFolder) {
    if (invokedAs.isEmpty()) return {};
    if (invokedAs.contains(u'/')) return QDir::cleanPath(QDir(workingFolder).absoluteFilePath(invokedAs));
    // Found on the path as the shell found it: the first folder that holds it.
    for (const QString& folder : searchPath.split(u':', Qt::SkipEmptyParts)) {
        const QString candidate =
            QDir::cleanPath(QDir(workingFolder).absoluteFilePath(folder + u'/' + invokedAs));
        if (runnable(candidate)) return candidate;
    }
    return {};
}

} // namespace

QString ProgramFolder::of(const QString& invokedAs, const QString& searchPath, const QString& workingFolder,
                          const QString& resolved) {
    const QString started = startedFile(invokedAs, searchPath, workingFolder);
    if (!started.isEmpty()) {
        const QString folder = QFileInfo(started).path();
        if (runnable(folder + u'/' + helperName)) return folder;
    }
    return resolved;
}

QString ProgramFolder::current() {
    return of(QCoreApplication::arguments().value(0), qEnvironmentVariable("PATH"), QDir::currentPath(),
              QCoreApplication::applicationDirPath());
}

} // namespace corvane
