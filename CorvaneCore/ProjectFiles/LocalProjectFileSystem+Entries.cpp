// Creating, moving, renaming and removing entries on this computer. The folder part of each path is
// canonicalized and the entry's own name is not, so a symbolic link is itself made, moved or removed.
#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem_p.h"

#include "CorvaneCore/Concurrency/FileDescriptor.h"
#include "CorvaneCore/Concurrency/RunOnWorker.h"
#include "CorvaneCore/ProjectFiles/CopySource.h"
#include "CorvaneCore/ProjectFiles/FilePathText.h"
#include "CorvaneCore/ProjectFiles/FilePaths.h"
#include "CorvaneCore/ProjectFiles/LocalFileCalls.h"
#include "CorvaneCore/ProjectFiles/OpenedFolder.h"
#include "CorvaneCore/Support/WholeFile.h"
#include "CorvaneModel/Identity/CorvaneError.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <unistd.h>

namespace corvane {

namespace {

using localfiles::errorText;

struct PhysicalEntry {
    QString entry;
    QString folder;
};

PhysicalEntry physical(const LocalProjectFileSystem& fs, const QString& path) {
    const QString name = FilePathText::name(path);
    if (!FilePathText::isPlainName(name))
        throw ProjectFileError::failed(FilePathText::quoted(path) +
                                       QStringLiteral(" is not an entry of a folder"));
    const QString folder = FilePaths::key(FilePaths::resolved(FilePathText::parent(path)));
    const QString entry = FilePathText::joined(folder, name);
    if (fs.isUnderProtectedRoot(entry) || fs.holdsProtected(entry)) throw ProjectFileError::protectedPath();
    return {entry, folder};
}

// fsync, asked again when interrupted; true as well where the file system cannot flush (EINVAL): what it
// holds is as safe as it can be made.
bool flushed(int descriptor) {
    while (::fsync(descriptor) != 0) {
        if (errno == EINVAL) return true;
        if (errno != EINTR) return false;
    }
    return true;
}

bool entryIsThere(const QString& path) {
    struct stat status;
    return localfiles::lstatPath(path, status);
}

FileStat statAfterMaking(const QString& path) {
    std::optional<FileStat> stat = LocalProjectFileSystem::fileStat(path);
    if (!stat) throw ProjectFileError::failed(QStringLiteral("it was not there after it was made"));
    return *stat;
}

enum class Made { file, folder };

// The path's folder is resolved once and opened by descriptor; the protected-root check and the
// creation both go through it, so a folder swapped for a link in between cannot lead elsewhere.
FileStat createBlocking(const LocalProjectFileSystem& fs, const QString& path, Made made) {
    // Refused as the system would refuse them, where the texts name no error of their own.
    const auto refuse = [made](int code) -> ProjectFileError {
        if (made == Made::file) return ProjectFileError::failed(errorText(code));
        return ProjectFileError::denied(errorText(code));
    };
    const QString name = FilePathText::name(path);
    const QString folderPath = FilePaths::key(FilePaths::resolved(FilePathText::parent(path)));
    if (fs.isUnderProtectedRoot(FilePathText::joined(folderPath, name)))
        throw ProjectFileError::protectedPath();
    // "." and ".." are always there; the root has no name.
    if (!FilePathText::isPlainName(name)) {
        if (name.contains(QChar(0))) throw refuse(EINVAL);
        throw ProjectFileError::exists();
    }
    const QByteArray nativeName = *localfiles::nativePath(name);
    const std::optional<OpenedFolder> folder = OpenedFolder::open(folderPath, true);
    if (!folder) throw refuse(errno);
    const std::optional<QString> checked = folder->pathOf(name);
    if (!checked) throw refuse(ENOENT);
    if (fs.isUnderProtectedRoot(*checked)) throw ProjectFileError::protectedPath();

    struct stat status;
    if (::fstatat(folder->descriptor(), nativeName.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        throw ProjectFileError::exists();
    if (made == Made::file) {
        const FileDescriptor file(::openat(folder->descriptor(), nativeName.constData(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!file.isOpen()) throw errno == EEXIST ? ProjectFileError::exists() : refuse(errno);
    } else if (::mkdirat(folder->descriptor(), nativeName.constData(), 0777) != 0) {
        throw errno == EEXIST ? ProjectFileError::exists() : refuse(errno);
    }
    return statAfterMaking(*checked);
}

// Both folders are opened once by descriptor: the protected-root checks read where they are, and the
// rename goes through them, so a folder swapped for a link meanwhile cannot lead the move elsewhere.
FileMove moveBlocking(const LocalProjectFileSystem& fs, const QString& path, const QString& destinationPath) {
    const QString name = FilePathText::name(destinationPath);
    if (!FilePathText::isPlainName(name))
        throw ProjectFileError::failed(FilePathText::quoted(name) +
                                       QStringLiteral(" can't be used as a name"));
    const PhysicalEntry physicalSource = physical(fs, path);
    const QString source = physicalSource.entry;
    const QString folder = FilePaths::key(FilePaths::resolved(FilePathText::parent(destinationPath)));
    const QString destination = FilePathText::joined(folder, name);
    if (fs.isUnderProtectedRoot(destination)) throw ProjectFileError::protectedPath();

    const ProjectFileError gone = ProjectFileError::failed(QStringLiteral("it is no longer there"));
    const QByteArray sourceName = *localfiles::nativePath(FilePathText::name(source));
    // A folder that is missing is no failure of the system's; any other refusal is told in its words.
    const auto unopened = [](const ProjectFileError& missing) {
        if (errno == ENOENT || errno == ENOTDIR) return missing;
        return ProjectFileError::denied(errorText(errno));
    };
    const std::optional<OpenedFolder> sourceFolder = OpenedFolder::open(physicalSource.folder, false);
    if (!sourceFolder) throw unopened(gone);
    const std::optional<QString> sourceChecked = sourceFolder->pathOf(FilePathText::name(source));
    if (!sourceChecked) throw gone;
    if (fs.isUnderProtectedRoot(*sourceChecked) || fs.holdsProtected(*sourceChecked))
        throw ProjectFileError::protectedPath();
    struct stat sourceStatus;
    if (::fstatat(sourceFolder->descriptor(), sourceName.constData(), &sourceStatus, AT_SYMLINK_NOFOLLOW) !=
        0)
        throw gone;
    if (source == destination) return FileMove{source, destination};

    const ProjectFileError noFolder =
        ProjectFileError::failed(QStringLiteral("the folder it would go into is not there"));
    const QByteArray destinationName = *localfiles::nativePath(name);
    const std::optional<OpenedFolder> destinationFolder = OpenedFolder::open(folder, false);
    if (!destinationFolder) throw unopened(noFolder);
    const std::optional<QString> destinationChecked = destinationFolder->pathOf(name);
    if (!destinationChecked) throw noFolder;
    if (fs.isUnderProtectedRoot(*destinationChecked)) throw ProjectFileError::protectedPath();
    if (fs.matchKey(source) != fs.matchKey(destination) && fs.rebased(destination, source, source))
        throw ProjectFileError::failed(QStringLiteral("a folder can't be moved into itself"));

    int result;
    struct stat there;
    if (::fstatat(destinationFolder->descriptor(), destinationName.constData(), &there,
                  AT_SYMLINK_NOFOLLOW) == 0) {
        // Another entry, or another hard link of the same file.
        if (there.st_dev != sourceStatus.st_dev || there.st_ino != sourceStatus.st_ino ||
            fs.matchKey(source) != fs.matchKey(destination))
            throw ProjectFileError::exists();
        // Only letter case changes, on a file system that ignores it.
        result = ::renameat(sourceFolder->descriptor(), sourceName.constData(),
                            destinationFolder->descriptor(), destinationName.constData());
    } else {
        result = localfiles::renameWithoutReplacingAt(sourceFolder->descriptor(), sourceName.constData(),
                                                      destinationFolder->descriptor(),
                                                      destinationName.constData());
    }
    if (result != 0) {
        if (errno == EXDEV)
            localfiles::moveAcrossVolumes(*sourceChecked, *destinationFolder, destinationName);
        else if (errno == EEXIST)
            throw ProjectFileError::exists();
        else
            throw ProjectFileError::denied(errorText(errno));
    }
    return FileMove{source, destination};
}

} // namespace

// The source goes only once its copy is on the other volume's disk under its new name: a power cut at any
// moment leaves the source whole.
void localfiles::moveAcrossVolumes(const QString& source, const OpenedFolder& folder,
                                   const QByteArray& name) {
    const QString stagingName = localfiles::stagingName();
    const QByteArray staging = *localfiles::nativePath(stagingName);
    try {
        // Only what the move wrote is waited for, not whatever else that disk has to write.
        localfiles::copyPlanInto(FileCopyPlan::of(source, stagingName), folder,
                                 localfiles::CopyFlush::written);
    } catch (const ProjectFileError& error) {
        localfiles::removeTreeAt(folder.descriptor(), staging.constData());
        throw ProjectFileError::denied(error.text());
    }
    if (localfiles::renameWithoutReplacingAt(folder.descriptor(), staging.constData(), folder.descriptor(),
                                             name.constData()) != 0) {
        const int code = errno;
        localfiles::removeTreeAt(folder.descriptor(), staging.constData());
        if (code == EEXIST) throw ProjectFileError::exists();
        throw ProjectFileError::denied(errorText(code));
    }
    // Until the new name is on the disk too, the copy is taken back: the item stays where it was.
    if (!syncFolder(folder.descriptor())) {
        const int code = errno;
        localfiles::removeTreeAt(folder.descriptor(), name.constData());
        throw ProjectFileError::denied(errorText(code));
    }
    // Both copies are kept when the source cannot be removed whole: nothing is lost.
    if (!localfiles::removeTree(source)) throw ProjectFileError::denied(errorText(errno));
}

void localfiles::copyPlanInto(const FileCopyPlan& plan, const OpenedFolder& folder, CopyFlush flush) {
    constexpr qint64 chunk = 1 << 20;
    const auto refuse = [](int code) { throw ProjectFileError::denied(errorText(code)); };
    const bool flushing = flush == CopyFlush::written;
    // Files written whose way to the disk has begun, each waited for some files later: the disk writes many
    // at once, where a flush right after each write would wait for each in turn.
    constexpr size_t flushedTogether = 32;
    std::deque<FileDescriptor> writing;
    const auto finish = [&](FileDescriptor file) {
        if (flushing && !flushed(file.get())) refuse(errno);
        // NFS among others reports a write that did not land only when the file is closed.
        if (::close(file.release()) != 0 && errno != EINTR) refuse(errno);
    };
    const auto finishOldest = [&] {
        FileDescriptor oldest = std::move(writing.front());
        writing.pop_front();
        finish(std::move(oldest));
    };
    // The folder that holds an item of the plan, and the item's own name there.
    const auto place = [&](const QString& relative) {
        const QString parent = FilePathText::parent(relative);
        std::optional<OpenedFolder> holder = folder.below(parent == u"." ? QString() : parent);
        if (!holder) refuse(errno);
        const auto name = localfiles::nativePath(FilePathText::name(relative));
        if (!name) refuse(EINVAL);
        return std::pair(std::move(*holder), *name);
    };
    for (const FileCopyPlan::Item& item : plan.items) {
        const auto [holder, name] = place(FileCopyPlan::pathOf(item));
        if (std::holds_alternative<FileCopyPlan::Folder>(item)) {
            if (::mkdirat(holder.descriptor(), name.constData(), 0700) != 0) refuse(errno);
        } else if (const auto* file = std::get_if<FileCopyPlan::File>(&item)) {
            CopySource source(file->source);
            FileDescriptor copy(::openat(holder.descriptor(), name.constData(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!copy.isOpen()) refuse(errno);
            bool ok = true;
            for (QByteArray bytes; ok && !(bytes = source.read(chunk)).isEmpty();)
                ok = localfiles::writeAll(copy.get(), bytes);
            if (!ok || ::fchmod(copy.get(), file->mode) != 0) refuse(errno);
            if (!flushing) {
                finish(std::move(copy));
                continue;
            }
            // Only a start: where the system cannot, the flush below writes it all.
            ::sync_file_range(copy.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
            writing.push_back(std::move(copy));
            if (writing.size() > flushedTogether) finishOldest();
        } else {
            const auto& link = std::get<FileCopyPlan::Link>(item);
            const auto destination = localfiles::nativePath(link.target);
            if (!destination ||
                ::symlinkat(destination->constData(), holder.descriptor(), name.constData()) != 0)
                refuse(destination ? errno : EINVAL);
        }
    }
    while (!writing.empty())
        finishOldest();
    for (const auto& [path, mode] : plan.foldersDeepestFirst()) {
        // The folder itself, opened without following a link, is changed through its descriptor.
        const std::optional<OpenedFolder> made = folder.below(path);
        if (!made) refuse(errno);
        // Its entries are all there by now; a mode that takes its reading away comes after.
        if (flushing && !syncFolder(made->descriptor())) refuse(errno);
        const QByteArray byDescriptor = "/proc/self/fd/" + QByteArray::number(made->descriptor());
        if (::chmod(byDescriptor.constData(), mode) != 0) refuse(errno);
    }
}

int LocalProjectFileSystem::renameExclusively(const QString& from, const QString& to) {
    return localfiles::renameWithoutReplacing(from, to);
}

QCoro::Task<FileStat> LocalProjectFileSystem::createEmpty(QString path) const {
    return runOnWorker([fs = *this, path] { return createBlocking(fs, path, Made::file); });
}

QCoro::Task<FileStat> LocalProjectFileSystem::createFolder(QString path) const {
    return runOnWorker([fs = *this, path] { return createBlocking(fs, path, Made::folder); });
}

QCoro::Task<FileMove> LocalProjectFileSystem::moveEntry(QString path, QString destination) const {
    return runOnWorker([fs = *this, path, destination] { return moveBlocking(fs, path, destination); });
}

QCoro::Task<FileRemoval> LocalProjectFileSystem::removeEntry(QString path) const {
    return runOnWorker([fs = *this, path] {
        const QString entry = physical(fs, path).entry;
        if (!entryIsThere(entry)) throw ProjectFileError::failed(QStringLiteral("it is no longer there"));
        try {
            fs.m_state->trash(entry);
        } catch (const SystemError& error) {
            throw ProjectFileError::denied(localfiles::wordsOf(error));
        }
        return FileRemoval{FileRemoval::Kind::trashed, entry};
    });
}

} // namespace corvane
