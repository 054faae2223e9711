#pragma once

#include "CorvaneCore/Machines/MachineState.h"
#include "CorvaneUI/Files/FileTreeModel.h"
#include "CorvaneUI/Machines/MachineBadge.h"

#include <QIcon>
#include <QString>

#include <optional>

namespace corvane {

// The words of a notice row, for the computer the tree is on: its badge's name, "this computer" for a
// folder here, "another computer" for one elsewhere without a badge. A connected computer whose folder went unread is worded as still connecting.
namespace FileNoticeText {
QString text(const FileNotice& notice, const std::optional<MachineBadge>& badge,
             const std::optional<MachineState>& state, const QLocale& locale = QLocale());
}

// Where a symbolic link of this computer leads, as a row shows it.
namespace SymbolicLink {
// Relative to the root when it lies inside it (also when the root's own path passes through a link),
// "~" and the rest under the home folder, else the full path; none when the entry is not a link.
std::optional<QString> target(const QString& entry, const std::optional<QString>& root, const QString& home);
QString help(const QString& name, const QString& target);
} // namespace SymbolicLink

// The 16-point icons of rows, made once per kind and shared by every row. Main thread only.
namespace FileIcons {
QIcon icon(const FileNode& node);
QIcon icon(bool isDirectory, const QString& pathExtension);
// How many icons were made so far.
int cachedCount();
} // namespace FileIcons

} // namespace corvane
