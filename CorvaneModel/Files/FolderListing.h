#pragma once

#include "CorvaneModel/Files/FileStat.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// The content of one folder.
struct FolderListing {
    // The most entries one listing carries.
    static constexpr qint64 limit = 20000;
    // The most left-out names one listing carries.
    static constexpr qsizetype namesKept = 20;

    struct Entry {
        // The name within the folder.
        QString name;
        // The folder's path, one "/", the name.
        QString path;
        // For a symbolic link, the path it resolves to.
        std::optional<QString> resolvedPath;
        FileStat stat;
        // The name begins with "." or the file system marks the item hidden.
        bool isHidden = false;

        const QString& id() const { return path; }
        // A link to a folder counts; a dangling link does not.
        bool isFolder() const { return stat.kind == FileStat::Kind::folder; }

        // Joins a folder path and a name with one "/", not doubling one the folder already ends with.
        static QString joinedPath(const QString& folder, const QString& name);

        bool operator==(const Entry&) const = default;
    };

    // In the lister's order.
    QList<Entry> entries;
    // Items found but left out because their names cannot be shown as text.
    qint64 unshowableCount = 0;
    // The first `namesKept` of those names, as `EscapedName::of` writes them, in the lister's order.
    QStringList unshowableNames;
    // False when items may be missing, as when the lister stopped at `limit`.
    bool isComplete = true;
    // The person's account may create items in the folder.
    bool isWritable = false;
    // One line to show with the listing.
    std::optional<QString> notice;

    // Counts a name left out and keeps its escaped form while fewer than `namesKept` are kept.
    void leaveOut(QByteArrayView rawName);

    // The notice of a listing made on another computer: the cut at the limit wins over left-out
    // names; a complete listing without left-out names has none.
    static std::optional<QString> noticeFor(bool cutAtLimit, qint64 unshowableCount,
                                            const QLocale& locale = QLocale());

    bool operator==(const FolderListing&) const = default;
};

size_t qHash(const FolderListing::Entry& entry, size_t seed = 0) noexcept;
size_t qHash(const FolderListing& listing, size_t seed = 0) noexcept;

} // namespace corvane
