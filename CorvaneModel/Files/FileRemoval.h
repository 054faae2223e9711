#pragma once

#include <QHashFunctions>
#include <QString>

namespace corvane {

// A removal that was done.
struct FileRemoval {
    enum class Kind {
        // Moved to the Trash.
        trashed,
        // Removed for good.
        deleted,
    };

    Kind kind = Kind::deleted;
    // The path of the item that was removed.
    QString path;

    bool operator==(const FileRemoval&) const = default;
};

inline size_t qHash(const FileRemoval& r, size_t seed = 0) noexcept {
    return qHashMulti(seed, static_cast<int>(r.kind), r.path);
}

// A move or rename that was done.
struct FileMove {
    QString from;
    QString to;

    bool operator==(const FileMove&) const = default;
};

inline size_t qHash(const FileMove& m, size_t seed = 0) noexcept {
    return qHashMulti(seed, m.from, m.to);
}

} // namespace corvane
