#pragma once

#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"

#include "CorvaneCore/Platform/SystemError.h"
#include "CorvaneCore/ProjectFiles/OpenedFolder.h"

#include <QString>

namespace corvane {

struct LocalProjectFileSystemState {
    QString home;
    QStringList protectedRoots;
    std::shared_ptr<FileSystemWatching> watcher;
    LocalProjectFileSystem::Trash trash;
    std::shared_ptr<const ProjectFileLister> lister;
};

namespace localfiles {

// The system's words for a failed call, as `denied` and `failed` carry them.
QString wordsOf(const SystemError& error);

// Whether a copy returns only once what it made is on the disk.
enum class CopyFlush { none, written };

// Creates what the plan describes inside the opened folder: folders and files with their modes (a
// folder's mode once its contents are in), links as links. Nothing is made through a link or outside
// the folder. With `written`, each file and folder it made is flushed to the disk before it returns (the
// links with the folders that hold them). Throws ProjectFileError (denied) at the first failure and leaves
// what was made for the caller to remove.
void copyPlanInto(const FileCopyPlan& plan, const OpenedFolder& folder, CopyFlush flush = CopyFlush::none);

// Moves `source` to `name` in the opened folder of another volume: copied beside it under a staging name, put
// in place without replacing anything, and the source removed once the copy is on the disk. Throws
// ProjectFileError (`exists` for a name taken, else denied); the source is whole after every failure.
void moveAcrossVolumes(const QString& source, const OpenedFolder& folder, const QByteArray& name);

} // namespace localfiles

} // namespace corvane
