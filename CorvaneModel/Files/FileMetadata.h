#pragma once

#include "CorvaneModel/Foundation/Date.h"

#include <QHashFunctions>
#include <QtGlobal>

namespace corvane {

// Which file a path led to: a file replaced by another (a rename over it) has another identity.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileIdentity&) const = default;
};

// What a reader reports about one file; an ingest cursor compares against it to decide whether a
// transcript must be read again from its start.
struct FileMetadata {
    quint64 inode = 0;
    quint64 size = 0;
    // To the nanosecond where the platform gives it.
    Date modifiedAt;
    quint64 device = 0;

    FileIdentity identity() const { return {device, inode}; }
    bool operator==(const FileMetadata&) const = default;
};

inline size_t qHash(const FileMetadata& m, size_t seed = 0) noexcept {
    return qHashMulti(seed, m.inode, m.size, m.modifiedAt, m.device);
}

} // namespace corvane
