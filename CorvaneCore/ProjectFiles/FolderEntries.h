#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

// What one read of a folder gives: its subfolders and the names of everything else.
struct FolderEntries {
    struct Folder {
        Folder(QString name, std::optional<QString> target);

        // The entry's name as listed.
        QString name;
        // For a symbolic link, the path of the folder it leads to.
        std::optional<QString> target;
        // The name as searches compare it.
        QString folded;

        bool isLink() const { return target.has_value(); }
        bool operator==(const Folder& other) const { return name == other.name && target == other.target; }
    };

    FolderEntries(QList<Folder> folders, QStringList others, QString realPath);

    // Subfolders and links that lead to folders, in listing order.
    QList<Folder> folders;
    // The names of every other entry.
    QStringList others;
    // The folder's own resolved path.
    QString realPath;
    // `others` as searches compare them.
    QSet<QString> foldedOthers;

    bool operator==(const FolderEntries& other) const {
        return folders == other.folders && others == other.others && realPath == other.realPath;
    }
};

} // namespace corvane
