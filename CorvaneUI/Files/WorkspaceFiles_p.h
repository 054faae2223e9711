#pragma once

// What the WorkspaceFiles+Topic files share.

#include "CorvaneUI/Files/WorkspaceFiles.h"

#include <QLoggingCategory>
#include <QUrl>

namespace corvane {

// A tab found for a buffer, with its strip.
struct WorkspaceFiles::TabHolding {
    FileKey key;
    QUuid id;
};

struct WorkspaceFiles::Private {
    struct RestoredTabs {
        FileLocation root;
        QStringList files;
        std::optional<QString> front;
        QStringList previews;
    };
    struct RestoredExpansion {
        FileLocation root;
        QStringList folders;
    };
    struct FinderLocation {
        QString query;
        TextLocation location;
    };

    QHash<FileKey, RestoredTabs> restoredFiles;
    QHash<FileKey, RestoredExpansion> restoredExpansion;
    std::optional<FinderLocation> finderLocation;
};

namespace workspacefiles {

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

} // namespace workspacefiles
} // namespace corvane
