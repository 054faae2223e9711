#pragma once

#include "CorvaneModel/Identity/ProviderID.h"
#include "CorvaneUI/Editors/ResolvedPaths.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::FileMention {

// A file on another computer: its path, and the path with links followed there when known.
struct MachineFile {
    QString path;
    std::optional<QString> resolved;
    bool operator==(const MachineFile&) const = default;
};

// The text typed into an agent's prompt to mention files of this computer: each file relative to the
// working folder where it lies inside it, else by its absolute path, in the agent's syntax and followed by
// one space. A path that holds a control character is left out; the text is empty when none is left.
QString text(const QStringList& files, ProviderID provider, const QString& workingDirectory,
             ResolvedPaths& paths = ResolvedPaths::shared());
// The same for files on another computer, relative to a working folder there.
QString text(const QList<MachineFile>& files, ProviderID provider, const QString& workingDirectory);
// One file on another computer, without the space; none when its path holds a control character.
std::optional<QString> mention(const MachineFile& file, ProviderID provider, const QString& workingDirectory);
// A path in the agent's syntax: quoted when it holds white space, "@" before it for Claude Code.
QString written(const QString& path, ProviderID provider);

} // namespace corvane::FileMention
