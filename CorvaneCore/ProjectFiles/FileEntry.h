#pragma once

#include <QHashFunctions>
#include <QString>

namespace corvane {

// One item of a folder as the system reports it.
struct FileEntry {
    // The folder's path as given, "/", the name; not resolved.
    QString url;
    QString name;
    // For a symbolic link: whether its target is a folder.
    bool isDirectory = false;
    bool isSymbolicLink = false;
    bool isHidden = false;

    const QString& id() const { return url; }

    bool operator==(const FileEntry&) const = default;
};

inline size_t qHash(const FileEntry& e, size_t seed = 0) noexcept {
    return qHashMulti(seed, e.url, e.name, e.isDirectory, e.isSymbolicLink, e.isHidden);
}

} // namespace corvane
