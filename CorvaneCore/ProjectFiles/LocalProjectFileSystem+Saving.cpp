#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem_p.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/FileSaver.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneCore/ProjectFiles/OpenedFolder.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

// The path is resolved once: its folder is opened by descriptor, and both the protected-root check and
// every step of the save go through that descriptor. Access lists are carried over with the other
// attributes here, so nothing asks about them.
QCoro::Task<SaveOutcome> LocalProjectFileSystem::save(QByteArray data, QString path,
                                                      SaveExpectation expecting, bool splittingHardLinks,
                                                      bool /*droppingAccessList*/) const {
    return runOnWorker([fs = *this, data = std::move(data), path = std::move(path),
                        expecting = std::move(expecting), splittingHardLinks] {
        const QString resolved = FilePaths::key(FilePaths::resolved(path));
        if (fs.isUnderProtectedRoot(resolved)) throw ProjectFileError::protectedPath();
        const QString name = FilePathText::name(resolved);
        const std::optional<OpenedFolder> folder = OpenedFolder::open(FilePathText::parent(resolved), false);
        if (!folder) {
            const int code = errno;
            // No folder holds no file; a new one cannot be written there.
            if (code == ENOENT || code == ENOTDIR) {
                if (expecting.bytes()) return SaveOutcome::changedOnDisk(std::nullopt);
                throw ProjectFileError::failed(localfiles::errorText(code));
            }
            throw ProjectFileError::failed(QStringLiteral("reading it before the save: ") +
                                           localfiles::errorText(code));
        }
        const std::optional<QString> checked = folder->pathOf(name);
        if (!checked) {
            if (expecting.bytes()) return SaveOutcome::changedOnDisk(std::nullopt);
            throw ProjectFileError::failed(localfiles::errorText(ENOENT));
        }
        if (fs.isUnderProtectedRoot(*checked)) throw ProjectFileError::protectedPath();
        // The save renames a new file over the old one, which needs only the folder's permission: a file
        // this process may not write itself is refused, not replaced.
        const auto nativeName = localfiles::nativePath(name);
        if (nativeName && ::faccessat(folder->descriptor(), nativeName->constData(), W_OK, AT_EACCESS) != 0 &&
            errno != ENOENT)
            throw ProjectFileError::denied(QStringLiteral("This file is read-only on disk."));
        try {
            return FileSaver::save(data, *folder, name, path, expecting, splittingHardLinks);
        } catch (const CorvaneError& error) {
            throw ProjectFileError::failed(error.underlyingDescription().value_or(error.userMessage()));
        }
    });
}

} // namespace corvane
