#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QHashFunctions>
#include <QtGlobal>

namespace corvane {

// What a reader reports about one file; an ingest cursor compares against it to decide whether a
// transcript must be read again from its start.
struct FileMetadata {
    quint64 inode = 0;
    quint64 size = 0;
    // To the nanosecond where the platform gives it.
    Date modifiedAt;

    bool operator==(const FileMetadata&) const = default;
};

inline size_t qHash(const FileMetadata& m, size_t seed = 0) noexcept {
    return qHashMulti(seed, m.inode, m.size, m.modifiedAt);
}

} // namespace corvane
