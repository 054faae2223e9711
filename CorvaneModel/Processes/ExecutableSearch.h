#pragma once

#include "CorvaneModel/Files/FileSystemReading.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// Finding a program along the search path of an environment (the person's captured login
// environment, never this program's own). Keeps no state; nothing here throws.
namespace ExecutableSearch {

// Every file of that name in the folders of the environment's "PATH", in search order, that the file
// system reports (a failing look counts as absent). Empty pieces add nothing; a relative piece is
// taken from the current folder. Whether a candidate is a folder or may be run is not checked: the
// file system may be another computer's.
QStringList candidates(const QString& name, const QMap<QString, QString>& environment,
                       const FileSystemReading& fileSystem);

// On this computer: whether the path names a regular file (links followed) that this user may execute.
bool isExecutableFile(const QString& path);

// The first candidate that isExecutableFile accepts: the program a search on this computer finds, so
// that a folder or a plain file of that name earlier on the path does not shadow it.
std::optional<QString> firstExecutable(const QString& name, const QMap<QString, QString>& environment,
                                       const FileSystemReading& fileSystem);

} // namespace ExecutableSearch

} // namespace corvane
