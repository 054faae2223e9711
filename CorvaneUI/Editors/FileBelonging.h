#pragma once

#include "CorvaneModel/Files/FileLocation.h"
#include "CorvaneModel/Lists/SessionSummary.h"
#include "CorvaneUI/Editors/OpenFolder.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

class EditorBuffer;

// Which folders the open sessions work in. The remembered project names are kept for the life of the
// program and used on the main thread only.
namespace FileBelonging {

// The project folder, unless it is missing on this computer; else the working folder; else none.
std::optional<FileLocation> root(const SessionSummary& session);
// The text under which roots are compared: trailing "/" dropped and, on this computer, the folder's real
// path as far as the cache of resolved paths knows it (made standard until its worker answers).
QString resolved(const FileLocation& root);
// Remembers the session's project name for its root, when it has a project that is not missing.
void remember(const SessionSummary& session, const FileLocation& root);
// The remembered project name of the root, else its last path component.
QString name(const FileLocation& root);
// One folder per resolved root, in the order the sessions first name it.
QList<OpenFolder> folders(const QList<SessionSummary>& sessions);
// The paths under which a buffer may lie in a folder: its resolved path here; as opened, then resolved,
// on another computer.
QStringList paths(const EditorBuffer& buffer);

} // namespace FileBelonging

} // namespace corvane
