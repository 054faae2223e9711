#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <utility>
#include <variant>

namespace corvane {

// Everything a copy of a local file or folder tree will create, found by walking the tree once.
// Symbolic links are never followed: a link in the tree, also at the top, becomes a link.
struct FileCopyPlan {
    // Paths are relative: the name under which the tree arrives, then "/" and the names below it.
    struct Folder {
        QString path;
        // The permission bits it is to have.
        quint16 mode = 0;
        bool operator==(const Folder&) const = default;
    };
    struct File {
        QString path;
        // The absolute local path it is copied from.
        QString source;
        qint64 size = 0;
        quint16 mode = 0;
        bool operator==(const File&) const = default;
    };
    struct Link {
        QString path;
        // The destination as written in the link.
        QString target;
        bool operator==(const Link&) const = default;
    };
    using Item = std::variant<Folder, File, Link>;

    // In creation order: each folder before its contents, depth first, a folder's entries by name.
    QList<Item> items;
    // The sum of the files' sizes.
    qint64 bytes = 0;
    // Entries below the top that are no file, folder or link (sockets, pipes, devices), or whose
    // names are not UTF-8, left out.
    qint64 skipped = 0;

    // Walks the tree at `source` (blocking). Throws ProjectFileError.
    static FileCopyPlan of(const QString& source, const QString& name);
    // The same plan arriving under another name. Throws ProjectFileError when the name is not plain.
    FileCopyPlan arriving(const QString& name) const;
    // The folders and their modes, deepest first (plan order among equals), so that modes applied in
    // this order let a folder that becomes read-only receive its contents first.
    QList<std::pair<QString, quint16>> foldersDeepestFirst() const;

    static const QString& pathOf(const Item& item);

    bool operator==(const FileCopyPlan&) const = default;
};

size_t qHash(const FileCopyPlan::Item& item, size_t seed = 0) noexcept;
size_t qHash(const FileCopyPlan& plan, size_t seed = 0) noexcept;

} // namespace corvane
