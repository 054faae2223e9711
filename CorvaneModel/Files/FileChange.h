#pragma once

#include "CorvaneModel/Files/FileChangeFlags.h"
#include "CorvaneModel/Foundation/Date.h"

#include <QHashFunctions>
#include <QString>

namespace corvane {

// One changed path (a file or a folder) below a watched folder.
struct FileChange {
    // Absolute path of what changed.
    QString path;
    // When the watcher received the change.
    Date observedAt;
    FileChangeFlags flags;

    bool operator==(const FileChange&) const = default;
};

inline size_t qHash(const FileChange& c, size_t seed = 0) noexcept {
    return qHashMulti(seed, c.path, c.observedAt, c.flags);
}

} // namespace corvane
