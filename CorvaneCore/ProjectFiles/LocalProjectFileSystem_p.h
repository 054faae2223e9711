#pragma once

#include "CorvaneCore/ProjectFiles/LocalProjectFileSystem.h"

#include "CorvaneCore/Platform/SystemError.h"

#include <QString>

namespace corvane {

struct LocalProjectFileSystemState {
    QString home;
    QStringList protectedRoots;
    std::shared_ptr<FileSystemWatching> watcher;
    LocalProjectFileSystem::Trash trash;
};

namespace localfiles {

// The system's words for a failed call, as `denied` and `failed` carry them.
QString wordsOf(const SystemError& error);

} // namespace localfiles

} // namespace corvane
