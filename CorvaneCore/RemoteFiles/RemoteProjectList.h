#pragma once

#include "CorvaneCore/Machines/RemoteFileDialect.h"
#include "CorvaneCore/Machines/RemoteScript.h"
#include "CorvaneCore/ProjectFiles/ProjectFileLister.h"
#include "CorvaneCore/RemoteFiles/RemoteFileRequest.h"

#include <QString>

namespace corvane::RemoteFileScripts {

// The most paths a walk of a folder that is no repository gives; the script lets one more through, so
// that a cut shows.
inline constexpr qint64 projectWalkLimit = 20000;

// Every file of a project folder for Open File, gzip-compressed: git's list (tracked and untracked files
// not ignored) in a repository, else a walk that prunes bulky folders and stops after the limit; the home
// folder and those above it are never walked. Throws `ProjectFileError::failed` for a relative path.
RemoteFileRequest<ProjectFileLister::Listing> listProject(const QString& folder, bool showingHidden,
                                                          const RemoteFileDialect& dialect);

// Reads the answer of a list whose sections end with `token`; throws `ProjectFileError::failed` when it
// does not read.
ProjectFileLister::Listing parseProjectList(const RemoteRunResult& result, const QString& token, bool showingHidden);

} // namespace corvane::RemoteFileScripts
