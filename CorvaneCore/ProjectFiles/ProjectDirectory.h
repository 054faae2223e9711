#pragma once

#include "CorvaneCore/ProjectFiles/FileEntry.h"
#include "CorvaneModel/Files/FolderListing.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace corvane {

// Reads one folder of this computer for listings, and the name rules that every listing of the
// system applies.
namespace ProjectDirectory {

// The folder's entries, folders (and links to folders) first, each group in the person's locale's
// order of names (letter case ignored, runs of digits by value). Names that are always hidden or
// transient are left out; so are hidden ones unless `showingHidden`. Blocking. Throws SystemError
// when the folder cannot be read. A name that text cannot hold exactly (not UTF-8) is left out too:
// its text would name another entry.
QList<FileEntry> entries(const QString& folder, bool showingHidden);
// The same, counting in `leftOut` the names left out because text cannot hold them
// (`FolderListing::leaveOut`).
QList<FileEntry> entries(const QString& folder, bool showingHidden, FolderListing& leftOut);

// ".git" and ".DS_Store", left out of every listing.
bool isAlwaysHidden(QStringView name);
// The staging entries of the system's own copies and saves, and the two temporary forms that carry
// ".tmp."; left out of every listing.
bool isTransient(QStringView name);

} // namespace ProjectDirectory

} // namespace corvane
