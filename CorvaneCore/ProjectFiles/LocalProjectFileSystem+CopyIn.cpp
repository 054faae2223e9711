// Copying a local file or folder into a folder of this computer.
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem_p.h"

#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"

#include <cerrno>
#include <fcntl.h>

namespace corvane {

namespace {

struct CopyRequest {
    QString source;
    QString destination;
    bool replacing = false;
};

// Runs twice in a replacing copy: before the copying, to refuse early, and again just before the
// old entry goes to the trash, since the destination may have changed meanwhile.
void checkReplaceable(const LocalProjectFileSystem& fs, const CopyRequest& copy) {
    if (!copy.replacing) throw ProjectFileError::exists();
    if (fs.holdsProtected(copy.destination)) throw ProjectFileError::protectedPath();
    if (fs.rebased(copy.source, copy.destination, copy.destination))
        throw ProjectFileError::failed(QStringLiteral("it is inside the item it would replace"));
}

// Works in four stages: check both paths, copy under a staging name in the destination folder,
// move an entry in the way to the trash, then rename the copy into place. The old entry therefore
// stays until the new copy is complete, and the target's name never shows a half-made copy.
FileCopy copyInBlocking(const LocalProjectFileSystem& fs, const LocalProjectFileSystem::Trash& trash,
                        const QString& sourcePath, const QString& destinationPath, bool replacing,
                        const FileCopyProgressHandler& progress) {
    const QString name = FilePathText::name(destinationPath);
    if (!FilePathText::isPlainName(name))
        throw ProjectFileError::failed(FilePathText::quoted(name) +
                                       QStringLiteral(" can't be used as a name"));
    // Only the folder parts are resolved, here and for the source; the last name stays as typed,
    // so a symbolic link is treated as the entry itself and not as its destination.
    const QString folder = FilePaths::key(FilePaths::resolved(FilePathText::parent(destinationPath)));
    const CopyRequest copy{
        .source = FilePathText::joined(FilePaths::key(FilePaths::resolved(FilePathText::parent(sourcePath))),
                                       FilePathText::name(sourcePath)),
        .destination = FilePathText::joined(folder, name),
        .replacing = replacing,
    };
    if (fs.isUnderProtectedRoot(copy.destination)) throw ProjectFileError::protectedPath();
    struct stat source;
    if (!localfiles::lstatPath(copy.source, source))
        throw ProjectFileError::failed(QStringLiteral("it is no longer there"));
    // The folder is opened once: the checks read where it is, and the copy is made through it.
    const std::optional<OpenedFolder> opened = OpenedFolder::open(folder, false);
    // errno still comes from the failed open, so nothing that could change it may be put in
    // between.
    if (!opened) {
        if (errno != ENOENT && errno != ENOTDIR) throw ProjectFileError::denied(localfiles::errorText(errno));
        throw ProjectFileError::failed(QStringLiteral("the folder it would go into is not there"));
    }
    const std::optional<QString> checked = opened->pathOf(name);
    if (!checked) throw ProjectFileError::failed(QStringLiteral("the folder it would go into is not there"));
    // The check above used the resolved text; this one uses the place where the opened folder
    // really is, which differs if the folder was moved or swapped in between.
    if (fs.isUnderProtectedRoot(*checked)) throw ProjectFileError::protectedPath();
    // Copying "/a/b" to "/a/b/c" would make the copy part of its own source. Only a folder can
    // contain its destination, so other entries skip this.
    if (S_ISDIR(source.st_mode) && fs.rebased(copy.destination, copy.source, copy.source))
        throw ProjectFileError::failed(QStringLiteral("a folder can't be copied into itself"));
    const QByteArray nativeName = *localfiles::nativePath(name);
    // Looks through the open folder and does not follow links, so a dangling link under the
    // target's name counts as an entry in the way.
    const auto targetIsThere = [&] {
        struct stat status;
        return ::fstatat(opened->descriptor(), nativeName.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    };
    if (targetIsThere()) checkReplaceable(fs, copy);

    // Staging within the destination folder keeps the final rename on one file system, where it
    // needs no second copy.
    const QString stagingName = localfiles::stagingName();
    const QByteArray staging = *localfiles::nativePath(stagingName);
    const auto removeStaging = [&] { localfiles::removeTreeAt(opened->descriptor(), staging.constData()); };
    try {
        localfiles::copyPlanInto(FileCopyPlan::of(copy.source, stagingName), *opened);
    } catch (const ProjectFileError& error) {
        removeStaging();
        throw ProjectFileError::denied(error.text());
    }

    std::optional<FileRemoval> replaced;
    // Looked up afresh, because an entry may have appeared or gone while the copy was being made.
    if (targetIsThere()) {
        try {
            checkReplaceable(fs, copy);
            trash(*checked);
        } catch (const ProjectFileError&) {
            removeStaging();
            throw;
        } catch (const SystemError& error) {
            removeStaging();
            throw ProjectFileError::denied(localfiles::wordsOf(error));
        }
        // Remembered so that both the result and a later failure can tell that the old entry is
        // now in the trash.
        replaced = FileRemoval{FileRemoval::Kind::trashed, copy.destination};
    }

    if (localfiles::renameWithoutReplacingAt(opened->descriptor(), staging.constData(), opened->descriptor(),
                                             nativeName.constData()) != 0) {
        // Saved before the staging copy is removed, as that makes system calls of its own. EEXIST
        // means that another entry took the name after the lookup; it is left alone.
        const int code = errno;
        removeStaging();
        const ProjectFileError error = code == EEXIST ? ProjectFileError::exists()
                                                      : ProjectFileError::denied(localfiles::errorText(code));
        // The old entry is already in the trash although the new one did not arrive, so the
        // failure carries the removal along with the error.
        if (replaced) throw FileCopyFailure(*replaced, error);
        throw error;
    }
    // The size comes from the lstat made before the copy, and folders and links count as 0.
    // Progress is reported once, at the end: a file of 4096 bytes gives 4096 of 4096.
    const qint64 size = S_ISREG(source.st_mode) ? qint64(source.st_size) : 0;
    if (progress) progress(FileCopyProgress{size, size});
    return FileCopy{copy.destination, replaced};
}

} // namespace

QCoro::Task<FileCopy> LocalProjectFileSystem::copyIn(QString source, QString destination, bool replacing,
                                                     FileCopyProgressHandler progress) const {
    // The work holds its own copies of this object and the arguments, so it does not rely on the
    // caller's staying alive.
    return runOnWorker([fs = *this, source, destination, replacing, progress = std::move(progress)] {
        return copyInBlocking(fs, fs.m_state->trash, source, destination, replacing, progress);
    });
}

} // namespace corvane
