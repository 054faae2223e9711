/*
 * Picks the base folder from the environment, has `createPrivateFolder` make the program's folder
 * in it, then checks that folder's kind and owner before naming it.
 */
#include "CorvaneCore/Support/RuntimeFolder.h"

#include "CorvaneCore/Support/PrivateFolder.h"

#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

std::optional<QString> runtimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder;
    if (runtime.isEmpty()) {
        const QString support = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                QStringLiteral("/Corvane");
        // Made first in its own right: as a mere missing parent of "runtime" it would get the
        // default mode instead of 0700.
        if (!createPrivateFolder(support).isEmpty()) return std::nullopt;
        folder = support + QStringLiteral("/runtime");
    } else {
        folder = runtime + QStringLiteral("/Corvane");
    }
    if (!createPrivateFolder(folder).isEmpty()) return std::nullopt;
    // What lies here is trusted only in a folder of our own.
    struct stat status {};
    // `lstat` looks at the name itself, so a link to a folder, which `createPrivateFolder`
    // accepts, is turned down here.
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid())
        return std::nullopt;
    return folder;
}

} // namespace corvane
