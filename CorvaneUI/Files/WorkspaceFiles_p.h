#pragma once

// What the WorkspaceFiles+Topic files share.

#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QLoggingCategory>
#include <QUrl>

namespace corvane::workspacefiles {

Q_DECLARE_LOGGING_CATEGORY(logFiles)

// A path as its text, not percent-encoded.
inline QString pathOf(const QUrl& url) {
    return url.path(QUrl::FullyDecoded);
}

// A file of this computer by its path, never a folder URL.
inline QUrl fileURL(const QString& path) {
    return QUrl::fromLocalFile(path);
}

// The path is the root or lies under it, "." and ".." settled without the disk.
bool liesAtOrUnder(const QString& path, const QString& root);

} // namespace corvane::workspacefiles
