#pragma once

#include <QString>

#include <functional>

namespace corvane {

// Shows a folder of this computer in the desktop's file manager.
namespace FolderReveal {

// Asks the file manager over D-Bus to show the folder selected; when no file manager answers (or it fails),
// opens the folder itself. Never waits on the main thread.
void show(const QString& folder);

// The D-Bus call's item: the folder's file URL.
QString itemURL(const QString& folder);

} // namespace FolderReveal

} // namespace corvane
